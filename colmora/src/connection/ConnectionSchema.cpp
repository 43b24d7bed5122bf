// Schema operations: keyspaces and column families listed, created, updated
// and dropped. Definitions come from Lua tables, read whole (metamethods run
// under protection) before the library call, so a refused table sends
// nothing; the connection switches keyspace only after the cluster took the
// change.
#include "CassandraConnection.h"

#include "common/ColmoraException.h"
#include "common/Conversion.h"
#include "common/TableFields.h"
#include "schema/Definitions.h"

#include <functional>
#include <map>

namespace Colmora {

namespace {

// The readers of the column family table; each pops its field and sets it
// only when it has the expected form.
void PopText(lua_State* L, const std::function<void(const std::string&)>& set) {
  // Another type, nil included, skips the setter, so an absent field keeps the definition's own
  // default. A number is set as its text, 100 as "100", not as eight bytes.
  const int type = lua_type(L, -1);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) set(BytesAt(L, -1));
  lua_pop(L, 1);
}

// lua_isnumber also accepts numeric text, so "0.5" is set as 0.5.
void PopNumber(lua_State* L, const std::function<void(lua_Number)>& set) {
  if (lua_isnumber(L, -1)) set(lua_tonumber(L, -1));
  lua_pop(L, 1);
}

void PopBoolean(lua_State* L, const std::function<void(bool)>& set) {
  // The type is tested first because lua_toboolean turns nil into false, which would set an absent
  // field to false.
  if (lua_type(L, -1) == LUA_TBOOLEAN) set(lua_toboolean(L, -1) != 0);
  lua_pop(L, 1);
}

// Pops the "column_metadata" table: each value a table of one column definition.
void PopColumnMetadata(lua_State* L, libcassandra::ColumnFamilyDefinition& definition) {
  // An absent table leaves the metadata unset, while an empty one goes on and sets an empty list.
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  // Absolute positions of the field and of its copy, which stay right while entries and their
  // fields are pushed above them.
  const int metadata = lua_gettop(L);
  const int count = PushValues(L, metadata);
  const int entries = lua_gettop(L);
  std::vector<libcassandra::ColumnDefinition> columns;
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, entries, i);
    // Thrown before setColumnMetadata is reached, so the definition never gets a partial list.
    if (!lua_istable(L, -1)) throw ColmoraException("column_metadata must be a table of tables");
    PushFields(L, -1, {"name", "validation_class", "index_name"});
    libcassandra::ColumnDefinition column;
    // The last name read is on top, so the pops run index_name, validation_class, name. An index
    // type is set only together with an index name, so a column without one asks for no index.
    PopText(L, [&](const std::string& text) {
      column.setIndexName(text);
      column.setIndexType(0);  // KEYS
    });
    PopText(L, [&](const std::string& text) { column.setValidationClass(text); });
    PopText(L, [&](const std::string& text) { column.setName(text); });
    // Removes the entry itself, which lay below its three fields.
    lua_pop(L, 1);
    columns.push_back(std::move(column));
  }
  // Drops both the copy and the metadata field, so this reader, like the others, leaves the next
  // field on top.
  lua_settop(L, metadata - 1);
  definition.setColumnMetadata(columns);
}

}  // namespace

void CCassandraConnection::ParseKeyspaceDefinition(lua_State* L, int position,
                                                   libcassandra::KeyspaceDefinition& definition) {
  const int top = lua_gettop(L);
  PushFields(L, position, {"strategy_class", "strategy_options"});
  // After the two reads the class is at -2 and the options at -1.
  const int classType = lua_type(L, -2);
  const bool hasClass = classType == LUA_TSTRING || classType == LUA_TNUMBER;
  if (hasClass) definition.setStrategyClass(BytesAt(L, -2));
  if (lua_istable(L, -1)) {
    // Options are refused without a class, but a class without options is accepted.
    if (!hasClass) throw ColmoraException("strategy options without strategy class!");
    const int options = lua_gettop(L);
    std::map<std::string, std::string> values;
    // Walked in place without a copy, since lua_next is raw and nothing in the loop runs a
    // metamethod that could change the table.
    lua_pushnil(L);
    while (lua_next(L, options)) {
      const int keyType = lua_type(L, -2);
      const int valueType = lua_type(L, -1);
      if ((keyType != LUA_TSTRING && keyType != LUA_TNUMBER) || (valueType != LUA_TSTRING && valueType != LUA_TNUMBER))
        throw ColmoraException("strategy_options must be string = string pairs");
      // Converted, so a number goes as eight bytes: give replication factors as texts.
      values[CastLuaType(L, lua_gettop(L) - 1)] = CastLuaType(L, lua_gettop(L));
      // Only the value goes; the key must stay on top for the next lua_next.
      lua_pop(L, 1);
    }
    definition.setStrategyOptions(values);
  }
  // Removes the two fields, so the caller's argument positions are unchanged.
  lua_settop(L, top);
}

void CCassandraConnection::ParseColumnFamilyDefinition(lua_State* L, int position,
                                                       libcassandra::ColumnFamilyDefinition& definition) {
  const int top = lua_gettop(L);
  auto& d = definition;
  // The pops below must mirror this list exactly in reverse, since the readers take whatever is on
  // top and know no field names. A new name put in the list needs its pop at the matching place,
  // or the later values go to the wrong setters.
  PushFields(L, position,
             {"column_type", "comparator_type", "subcomparator_type", "comment", "read_repair_chance",
              "gc_grace_seconds", "default_validation_class", "min_compaction_threshold", "max_compaction_threshold",
              "replicate_on_write", "key_validation_class", "key_alias", "column_metadata"});
  // Popped from the last field read to the first.
  PopColumnMetadata(L, d);
  PopText(L, [&](const std::string& text) { d.setKeyAlias(text); });
  PopText(L, [&](const std::string& text) { d.setKeyValidationClass(text); });
  PopBoolean(L, [&](bool value) { d.setReplicateOnWrite(value); });
  // Truncated toward zero, so 32.9 becomes 32; a value beyond 32 bits, such as 1e10, throws and
  // ends the whole parse.
  PopNumber(L, [&](lua_Number value) { d.setMaxCompactionThreshold(ToInt32(value)); });
  PopNumber(L, [&](lua_Number value) { d.setMinCompactionThreshold(ToInt32(value)); });
  PopText(L, [&](const std::string& text) { d.setDefaultValidationClass(text); });
  PopNumber(L, [&](lua_Number value) { d.setGcGraceSeconds(ToInt32(value)); });
  // Passed on without truncation because it may be a fraction: 0.1 would become 0.
  PopNumber(L, [&](lua_Number value) { d.setReadRepairChance(value); });
  PopText(L, [&](const std::string& text) { d.setComment(text); });
  PopText(L, [&](const std::string& text) { d.setSubComparatorType(text); });
  PopText(L, [&](const std::string& text) { d.setComparatorType(text); });
  PopText(L, [&](const std::string& text) { d.setColumnType(text); });
  lua_settop(L, top);
}

// Fetches the list before it touches the stack. Construct leaves the new object on top and
// lua_rawseti pops it into the array below, so the array alone remains. With no keyspaces the
// result is an empty table, not nil.
int CCassandraConnection::DescribeKeyspaces(lua_State* L) {
  const std::vector<libcassandra::KeyspaceDefinition> keyspaces = m_client->getKeyspaces();
  lua_createtable(L, static_cast<int>(keyspaces.size()), 0);
  int next = 0;
  for (const auto& keyspace : keyspaces) {
    KeyspaceDefinition::Construct(L, true)->SetNativeKeyspaceDefinition(keyspace);
    lua_rawseti(L, -2, ++next);
  }
  return 1;
}

int CCassandraConnection::CreateKeyspace(lua_State* L) {
  const std::string name = BytesAt(L, 2);
  libcassandra::KeyspaceDefinition definition(name);
  if (lua_isnoneornil(L, 3)) {
    // Applies only when no table is given; a table without strategy_options does not get this
    // factor. It is written as text because a Lua number in a table would go as eight bytes.
    definition.setStrategyOptions({{"replication_factor", "1"}});
  } else {
    LuaGate::checktype(L, 3, LUA_TTABLE);
    ParseKeyspaceDefinition(L, 3, definition);
  }
  const std::string result = m_client->createKeyspace(definition);
  // m_keyspace changes last, so if the create or the switch throws it still holds the old name.
  // CreateColumnFamily and UpdateColumnFamily take their keyspace from it.
  m_client->setKeyspace(name);
  m_keyspace = name;
  lua_pushstring(L, result.c_str());
  return 1;
}

int CCassandraConnection::UpdateKeyspace(lua_State* L) {
  const std::string name = BytesAt(L, 2);
  // The table is required here, unlike in CreateKeyspace.
  LuaGate::checktype(L, 3, LUA_TTABLE);
  libcassandra::KeyspaceDefinition definition(name);
  ParseKeyspaceDefinition(L, 3, definition);
  const std::string result = m_client->updateKeyspace(definition);
  // An update also moves the connection: after updating "B" from a connection on "A", new column
  // families go to "B".
  m_client->setKeyspace(name);
  m_keyspace = name;
  lua_pushstring(L, result.c_str());
  return 1;
}

int CCassandraConnection::DropKeyspace(lua_State* L) {
  // m_keyspace is left as it is, whichever keyspace is dropped.
  const std::string result = m_client->dropKeyspace(BytesAt(L, 2));
  lua_pushstring(L, result.c_str());
  return 1;
}

// The family goes into the keyspace named by m_keyspace. Without a table only the two names are
// set, and the rest keeps the definition's defaults.
int CCassandraConnection::CreateColumnFamily(lua_State* L) {
  libcassandra::ColumnFamilyDefinition definition;
  definition.setKeyspaceName(m_keyspace);
  definition.setName(BytesAt(L, 2));
  if (!lua_isnoneornil(L, 3)) {
    LuaGate::checktype(L, 3, LUA_TTABLE);
    ParseColumnFamilyDefinition(L, 3, definition);
  }
  const std::string result = m_client->createColumnFamily(definition);
  lua_pushstring(L, result.c_str());
  return 1;
}

int CCassandraConnection::UpdateColumnFamily(lua_State* L) {
  // Starts from a fresh definition and does not fetch the present one, so fields left out of the
  // table carry the definition's defaults, not the family's current settings.
  libcassandra::ColumnFamilyDefinition definition;
  definition.setKeyspaceName(m_keyspace);
  definition.setName(BytesAt(L, 2));
  LuaGate::checktype(L, 3, LUA_TTABLE);
  ParseColumnFamilyDefinition(L, 3, definition);
  const std::string result = m_client->updateColumnFamily(definition);
  lua_pushstring(L, result.c_str());
  return 1;
}

int CCassandraConnection::DropColumnFamily(lua_State* L) {
  // Only the family name is passed; unlike create and update, this does not hand over m_keyspace.
  const std::string result = m_client->dropColumnFamily(BytesAt(L, 2));
  lua_pushstring(L, result.c_str());
  return 1;
}

}  // namespace Colmora
