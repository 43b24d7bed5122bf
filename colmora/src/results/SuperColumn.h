// The Lua class "CassandraSuperColumn": one super column with its columns.
// Read-only properties: "name" (all its bytes), "name_as_number", "columns"
// (a table from each column's name to a "Column"; a later column with the
// same name replaces an earlier one).
#pragma once

#include <cassandra_thrift/cassandra_types.h>
#include <luagate.h>

#include <vector>

namespace Colmora {

class SuperColumn : public LuaGate::RawObjectWithProperties<SuperColumn, false> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  explicit SuperColumn(lua_State* L) {}

  void SetNativeSuperColumn(const org::apache::cassandra::SuperColumn& column) { m_column = column; }
  void SetNativeSuperColumn(org::apache::cassandra::SuperColumn&& column) { m_column = std::move(column); }

  // Pushes a new collectable "CassandraSuperColumn" holding the super column.
  template <class Column>
  static void PushNew(lua_State* L, Column&& column) {
    Construct(L, true)->SetNativeSuperColumn(std::forward<Column>(column));
  }

  int get_name(lua_State* L);
  int get_name_as_number(lua_State* L);
  int get_columns(lua_State* L);

private:
  org::apache::cassandra::SuperColumn m_column;
};

// A new table of "CassandraSuperColumn" objects, keys 1..n in the given order;
// super columns with an empty name are skipped without leaving a gap.
void PushSuperColumnsInStack(lua_State* L, const std::vector<org::apache::cassandra::SuperColumn>& columns);

}  // namespace Colmora
