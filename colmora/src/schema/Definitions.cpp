/*
 * Gives Lua scripts a read-only view of a Cassandra schema as three nested classes: a keyspace
 * lists its column families, and a family lists its column definitions. An object is filled
 * through its SetNative method. A Describe method then builds a new object for each child, hands
 * it its definition in the same way and returns the children as an array. The getters push one
 * field each from the held definition.
 */
#include "Definitions.h"

#include "common/ColmoraException.h"

#include <string>

// The failure of a Describe method on an object that holds no definition. The
// file's name alone: __FILE__ would carry the build machine's source path.
#define COLMORA_NOT_INITIALIZED()                                                                      \
  ColmoraException(std::string(__FILE_NAME__) + ":" + std::to_string(__LINE__) + " not properly initializated!!")

namespace Colmora {

namespace {

// The length is passed along, so text with zero bytes inside arrives whole. The return value is
// the number of results on the Lua stack, which lets a getter return this call directly.
int PushText(lua_State* L, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// The parameter type turns integers and fractions alike into lua_Number, a double by default, in
// which integers up to 2^53 stay exact.
int PushNumber(lua_State* L, lua_Number number) {
  lua_pushnumber(L, number);
  return 1;
}

}  // namespace

const char KeyspaceDefinition::className[] = "KeyspaceDefinition";
// The string is the name that scripts use, so a C++ method can be renamed without breaking them.
// The pair of nulls ends the table, so new entries go before it.
const KeyspaceDefinition::RegType KeyspaceDefinition::methods[] = {
    {"DescribeColumnFamilies", &KeyspaceDefinition::DescribeColumnFamilies}, {nullptr, nullptr}};
const KeyspaceDefinition::RegType KeyspaceDefinition::getters[] = {
    {"name", &KeyspaceDefinition::get_name},
    {"strategy_class", &KeyspaceDefinition::get_strategy_class},
    {nullptr, nullptr}};
const KeyspaceDefinition::RegType KeyspaceDefinition::setters[] = {{nullptr, nullptr}};

void KeyspaceDefinition::SetNativeKeyspaceDefinition(const libcassandra::KeyspaceDefinition& definition) {
  m_native_definition = definition;
  // The flag goes up only after the definition is stored, so an assignment that throws does not
  // mark a new object as set.
  is_set_native_definition = true;
}

int KeyspaceDefinition::DescribeColumnFamilies(lua_State* L) {
  // Without this check an object that was never given a definition could pass for a keyspace with
  // no families. The macro takes __LINE__ from here, so the message points at this check.
  if (!is_set_native_definition) throw COLMORA_NOT_INITIALIZED();
  const auto& families = m_native_definition.getColumnFamilies();
  // A keyspace without families gives an empty table and not nil, so a script can loop over the
  // result without testing it first.
  lua_createtable(L, static_cast<int>(families.size()), 0);
  int next = 0;
  for (const auto& family : families) {
    CColumnFamilyDefinition::Construct(L, true)->SetNativeColumnFamilyDefinition(family);
    // The new object is on top, which puts the table at -2. Storing pops the object, so the table
    // is on top again for the next round and for the return.
    lua_rawseti(L, -2, ++next);
  }
  return 1;
}

int KeyspaceDefinition::get_name(lua_State* L) { return PushText(L, m_native_definition.getName()); }
int KeyspaceDefinition::get_strategy_class(lua_State* L) {
  return PushText(L, m_native_definition.getStrategyClass());
}

const char CColumnFamilyDefinition::className[] = "ColumnFamilyDefinition";
const CColumnFamilyDefinition::RegType CColumnFamilyDefinition::methods[] = {
    {"DescribeColumns", &CColumnFamilyDefinition::DescribeColumns}, {nullptr, nullptr}};
// Scripts see a property only if it is listed here, so a new getter needs both its method and an
// entry.
const CColumnFamilyDefinition::RegType CColumnFamilyDefinition::getters[] = {
    {"name", &CColumnFamilyDefinition::get_name},
    {"keyspace_name", &CColumnFamilyDefinition::get_keyspace_name},
    {"column_type", &CColumnFamilyDefinition::get_column_type},
    {"comparator_type", &CColumnFamilyDefinition::get_comparator_type},
    {"subcomparator_type", &CColumnFamilyDefinition::get_subcomparator_type},
    {"comment", &CColumnFamilyDefinition::get_comment},
    {"read_repair_chance", &CColumnFamilyDefinition::get_read_repair_chance},
    {"gc_grace_seconds", &CColumnFamilyDefinition::get_gc_grace_seconds},
    {"default_validation_class", &CColumnFamilyDefinition::get_default_validation_class},
    {"min_compaction_threshold", &CColumnFamilyDefinition::get_min_compaction_threshold},
    {"max_compaction_threshold", &CColumnFamilyDefinition::get_max_compaction_threshold},
    {"replicate_on_write", &CColumnFamilyDefinition::get_replicate_on_write},
    {"key_validation_class", &CColumnFamilyDefinition::get_key_validation_class},
    {"key_alias", &CColumnFamilyDefinition::get_key_alias},
    {nullptr, nullptr}};
const CColumnFamilyDefinition::RegType CColumnFamilyDefinition::setters[] = {{nullptr, nullptr}};

// DescribeColumnFamilies calls this on each new family object; until it has run, DescribeColumns
// throws.
void CColumnFamilyDefinition::SetNativeColumnFamilyDefinition(const libcassandra::ColumnFamilyDefinition& definition) {
  m_native_definition = definition;
  is_set_native_definition = true;
}

// Works like DescribeColumnFamilies, one level down: keys follow the order of getColumnMetadata,
// so three columns get keys 1, 2 and 3.
int CColumnFamilyDefinition::DescribeColumns(lua_State* L) {
  if (!is_set_native_definition) throw COLMORA_NOT_INITIALIZED();
  const auto& columns = m_native_definition.getColumnMetadata();
  lua_createtable(L, static_cast<int>(columns.size()), 0);
  int next = 0;
  for (const auto& column : columns) {
    CColumnDefinition::Construct(L, true)->SetNativeColumnDefinition(column);
    lua_rawseti(L, -2, ++next);
  }
  return 1;
}

int CColumnFamilyDefinition::get_name(lua_State* L) { return PushText(L, m_native_definition.getName()); }
int CColumnFamilyDefinition::get_keyspace_name(lua_State* L) {
  return PushText(L, m_native_definition.getKeyspaceName());
}
int CColumnFamilyDefinition::get_column_type(lua_State* L) {
  return PushText(L, m_native_definition.getColumnType());
}
int CColumnFamilyDefinition::get_comparator_type(lua_State* L) {
  return PushText(L, m_native_definition.getComparatorType());
}
// Matters for families of super columns, where it orders the columns inside each super column;
// column_type tells which kind a family is.
int CColumnFamilyDefinition::get_subcomparator_type(lua_State* L) {
  return PushText(L, m_native_definition.getSubComparatorType());
}
int CColumnFamilyDefinition::get_comment(lua_State* L) { return PushText(L, m_native_definition.getComment()); }
int CColumnFamilyDefinition::get_read_repair_chance(lua_State* L) {
  return PushNumber(L, m_native_definition.getReadRepairChance());
}
int CColumnFamilyDefinition::get_gc_grace_seconds(lua_State* L) {
  return PushNumber(L, m_native_definition.getGcGraceSeconds());
}
// Applies to columns that have no definition of their own, which are those that DescribeColumns
// does not list.
int CColumnFamilyDefinition::get_default_validation_class(lua_State* L) {
  return PushText(L, m_native_definition.getDefaultValidationClass());
}
int CColumnFamilyDefinition::get_min_compaction_threshold(lua_State* L) {
  return PushNumber(L, m_native_definition.getMinCompactionThreshold());
}
int CColumnFamilyDefinition::get_max_compaction_threshold(lua_State* L) {
  return PushNumber(L, m_native_definition.getMaxCompactionThreshold());
}
// Pushed as a boolean and not through PushNumber: in Lua the number 0 is true, so a false flag
// sent as 0 would pass an if.
int CColumnFamilyDefinition::get_replicate_on_write(lua_State* L) {
  lua_pushboolean(L, m_native_definition.getReplicateOnWrite());
  return 1;
}
int CColumnFamilyDefinition::get_key_validation_class(lua_State* L) {
  return PushText(L, m_native_definition.getKeyValidationClass());
}
int CColumnFamilyDefinition::get_key_alias(lua_State* L) { return PushText(L, m_native_definition.getKeyAlias()); }

const char CColumnDefinition::className[] = "ColumnDefinition";
const CColumnDefinition::RegType CColumnDefinition::methods[] = {{nullptr, nullptr}};
const CColumnDefinition::RegType CColumnDefinition::getters[] = {
    {"name", &CColumnDefinition::get_name},
    {"validation_class", &CColumnDefinition::get_validation_class},
    {"index_type", &CColumnDefinition::get_index_type},
    {"index_name", &CColumnDefinition::get_index_name},
    {nullptr, nullptr}};
const CColumnDefinition::RegType CColumnDefinition::setters[] = {{nullptr, nullptr}};

// DescribeColumns calls this for each column it lists. This is the lowest level, so no further
// objects are built from the definition.
void CColumnDefinition::SetNativeColumnDefinition(const libcassandra::ColumnDefinition& definition) {
  m_native_definition = definition;
  is_set_native_definition = true;
}

int CColumnDefinition::get_name(lua_State* L) { return PushText(L, m_native_definition.getName()); }
int CColumnDefinition::get_validation_class(lua_State* L) {
  return PushText(L, m_native_definition.getValidationClass());
}
// Gives the index type as a number and not as a name. A script must compare it with a value and
// not just test it, since 0 also counts as true in Lua.
int CColumnDefinition::get_index_type(lua_State* L) {
  lua_pushinteger(L, m_native_definition.getIndexType());
  return 1;
}
int CColumnDefinition::get_index_name(lua_State* L) { return PushText(L, m_native_definition.getIndexName()); }

}  // namespace Colmora
