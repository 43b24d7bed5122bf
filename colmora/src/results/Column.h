// The Lua class "Column": one column read from Cassandra, as raw bytes and
// decoded on demand. Read-only properties: "name", "name_as_number", "value",
// "value_as_number", "timestamp", "name_as_composite", "value_as_composite".
#pragma once

#include <cassandra_thrift/cassandra_types.h>
#include <luagate.h>

#include <vector>

namespace Colmora {

class CColumn : public LuaGate::RawObjectWithProperties<CColumn, false> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  explicit CColumn(lua_State* L) {}

  void SetNativeColumn(const org::apache::cassandra::Column& column) { m_column = column; }
  void SetNativeColumn(org::apache::cassandra::Column&& column) { m_column = std::move(column); }

  // Pushes a new collectable "Column" holding the column.
  template <class Column>
  static void PushNew(lua_State* L, Column&& column) {
    Construct(L, true)->SetNativeColumn(std::forward<Column>(column));
  }

  int get_name(lua_State* L);
  int get_name_as_number(lua_State* L);
  int get_value(lua_State* L);
  int get_value_as_number(lua_State* L);
  int get_timestamp(lua_State* L);
  int get_name_as_composite(lua_State* L);
  int get_value_as_composite(lua_State* L);

private:
  org::apache::cassandra::Column m_column;
};

// A new table of "Column" objects, keys 1..n in the given order; columns with
// an empty name are skipped without leaving a gap.
void PushColumnsInStack(lua_State* L, const std::vector<org::apache::cassandra::Column>& columns);
void PushColumnsInStack(lua_State* L, std::vector<org::apache::cassandra::Column>&& columns);

}  // namespace Colmora
