/*
 * Shows a Cassandra super column to Lua as a name and a table of its columns, and wraps a list of
 * super columns for the walk over rows. The inner columns are keyed by name, while the list of
 * super columns is an array that keeps their order.
 */
#include "SuperColumn.h"

#include "Column.h"
#include "common/Conversion.h"

namespace Colmora {

const char SuperColumn::className[] = "CassandraSuperColumn";
const SuperColumn::RegType SuperColumn::methods[] = {{nullptr, nullptr}};
const SuperColumn::RegType SuperColumn::getters[] = {
    {"name", &SuperColumn::get_name},
    {"name_as_number", &SuperColumn::get_name_as_number},
    {"columns", &SuperColumn::get_columns},
    {nullptr, nullptr}};
const SuperColumn::RegType SuperColumn::setters[] = {{nullptr, nullptr}};

int SuperColumn::get_name(lua_State* L) {
  lua_pushlstring(L, m_column.name.data(), m_column.name.size());
  return 1;
}

int SuperColumn::get_name_as_number(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(stringToInt64(m_column.name)));
  return 1;
}

// Each read of the property copies the columns into a new table, so a script that loops should
// read it once and keep it. A column with an empty name is kept here, under the empty string.
int SuperColumn::get_columns(lua_State* L) {
  lua_createtable(L, 0, static_cast<int>(m_column.columns.size()));
  const int table = lua_gettop(L);
  for (const org::apache::cassandra::Column& column : m_column.columns) {
    lua_pushlstring(L, column.name.data(), column.name.size());
    CColumn::PushNew(L, column);
    // lua_rawset takes the value from the top and the key from below it, so the name must be
    // pushed before the column.
    lua_rawset(L, table);
  }
  return 1;
}

void PushSuperColumnsInStack(lua_State* L, const std::vector<org::apache::cassandra::SuperColumn>& columns) {
  lua_createtable(L, static_cast<int>(columns.size()), 0);
  const int table = lua_gettop(L);
  int next = 0;
  for (const org::apache::cassandra::SuperColumn& column : columns) {
    if (column.name.empty()) continue;
    SuperColumn::PushNew(L, column);
    lua_rawseti(L, table, ++next);
  }
}

}  // namespace Colmora
