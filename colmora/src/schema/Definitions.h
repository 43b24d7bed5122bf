// The read-only Lua classes over schema definitions: "KeyspaceDefinition"
// ("name", "strategy_class", DescribeColumnFamilies), "ColumnFamilyDefinition"
// (fourteen properties, DescribeColumns) and "ColumnDefinition" ("name",
// "validation_class", "index_type", "index_name"). Each holds a copy of the
// library's record. One created from Lua holds none: its properties show the
// record's defaults and its Describe method fails.
#pragma once

#include <libcassandra/definitions.h>
#include <luagate.h>

namespace Colmora {

// Shares its name with the libcassandra record it wraps, so inside Colmora the record must be
// written with its libcassandra:: qualifier.
class KeyspaceDefinition : public LuaGate::RawObjectWithProperties<KeyspaceDefinition, false> {
public:
  static const char className[];
  // Declared without a bound: the length is fixed where the array is defined, and sizeof does not
  // compile for code that sees only this header.
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  // Reads nothing from the Lua state, so arguments given in Lua are ignored and the flag below
  // stays false.
  explicit KeyspaceDefinition(lua_State* L) {}

  void SetNativeKeyspaceDefinition(const libcassandra::KeyspaceDefinition& definition);

  // The int is the number of results left on the Lua stack, not a status.
  int DescribeColumnFamilies(lua_State* L);
  int get_name(lua_State* L);
  int get_strategy_class(lua_State* L);

private:
  libcassandra::KeyspaceDefinition m_native_definition;
  // Needed beside the record, because a default-constructed record cannot be told from a filled
  // one by its type.
  bool is_set_native_definition = false;
};

class CColumnFamilyDefinition : public LuaGate::RawObjectWithProperties<CColumnFamilyDefinition, false> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  // Sets nothing itself; the member initializers below give the unset state, and
  // SetNativeColumnFamilyDefinition supplies a record afterwards.
  explicit CColumnFamilyDefinition(lua_State* L) {}

  void SetNativeColumnFamilyDefinition(const libcassandra::ColumnFamilyDefinition& definition);

  int DescribeColumns(lua_State* L);
  int get_name(lua_State* L);
  int get_keyspace_name(lua_State* L);
  int get_column_type(lua_State* L);
  int get_comparator_type(lua_State* L);
  int get_subcomparator_type(lua_State* L);
  int get_comment(lua_State* L);
  int get_read_repair_chance(lua_State* L);
  int get_gc_grace_seconds(lua_State* L);
  int get_default_validation_class(lua_State* L);
  int get_min_compaction_threshold(lua_State* L);
  int get_max_compaction_threshold(lua_State* L);
  int get_replicate_on_write(lua_State* L);
  int get_key_validation_class(lua_State* L);
  int get_key_alias(lua_State* L);

private:
  // Held by value, so the object does not depend on the lifetime of the record it was given.
  libcassandra::ColumnFamilyDefinition m_native_definition;
  bool is_set_native_definition = false;
};

// The innermost level of the schema, so it declares no Describe method of its own.
class CColumnDefinition : public LuaGate::RawObjectWithProperties<CColumnDefinition, false> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  explicit CColumnDefinition(lua_State* L) {}

  void SetNativeColumnDefinition(const libcassandra::ColumnDefinition& definition);

  int get_name(lua_State* L);
  int get_validation_class(lua_State* L);
  int get_index_type(lua_State* L);
  int get_index_name(lua_State* L);

private:
  libcassandra::ColumnDefinition m_native_definition;
  bool is_set_native_definition = false;
};

}  // namespace Colmora
