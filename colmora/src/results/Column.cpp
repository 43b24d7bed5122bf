/*
 * Hands a Cassandra column to Lua scripts: the getters push the stored name, value or timestamp as
 * bytes, a number or a new Composite, and PushColumnsInStack wraps a whole list of columns. Its
 * two overloads share one template, which copies or moves the columns depending on how the caller
 * passed the list.
 */
#include "Column.h"

#include "Composite.h"
#include "common/Conversion.h"

#include <type_traits>

namespace Colmora {

const char CColumn::className[] = "Column";
const CColumn::RegType CColumn::methods[] = {{nullptr, nullptr}};
const CColumn::RegType CColumn::getters[] = {
    {"name", &CColumn::get_name},
    {"name_as_number", &CColumn::get_name_as_number},
    {"value", &CColumn::get_value},
    {"value_as_number", &CColumn::get_value_as_number},
    {"timestamp", &CColumn::get_timestamp},
    {"name_as_composite", &CColumn::get_name_as_composite},
    {"value_as_composite", &CColumn::get_value_as_composite},
    {nullptr, nullptr}};
const CColumn::RegType CColumn::setters[] = {{nullptr, nullptr}};

int CColumn::get_name(lua_State* L) {
  lua_pushlstring(L, m_column.name.data(), m_column.name.size());
  return 1;
}

int CColumn::get_name_as_number(lua_State* L) {
  // lua_Number is a double by default, so integers beyond 2^53 may be rounded: 9007199254740993
  // arrives as 9007199254740992.
  lua_pushnumber(L, static_cast<lua_Number>(stringToInt64(m_column.name)));
  return 1;
}

int CColumn::get_value(lua_State* L) {
  lua_pushlstring(L, m_column.value.data(), m_column.value.size());
  return 1;
}

int CColumn::get_value_as_number(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(stringToInt64(m_column.value)));
  return 1;
}

int CColumn::get_timestamp(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(m_column.timestamp));
  return 1;
}

// Each read builds a new Composite, so its cursor starts at the first component and is not shared
// with an earlier read.
int CColumn::get_name_as_composite(lua_State* L) {
  CComposite::PushNew(L, m_column.name);
  return 1;
}

int CColumn::get_value_as_composite(lua_State* L) {
  CComposite::PushNew(L, m_column.value);
  return 1;
}

namespace {

template <class Columns>
void PushColumns(lua_State* L, Columns&& columns) {
  lua_createtable(L, static_cast<int>(columns.size()), 0);
  const int table = lua_gettop(L);
  int next = 0;
  for (auto& column : columns) {
    if (column.name.empty()) continue;
    // The constness of the element picks between copy and move, so a const list stays whole for
    // its owner.
    if constexpr (std::is_const_v<std::remove_reference_t<decltype(column)>>)
      CColumn::PushNew(L, column);
    else
      CColumn::PushNew(L, std::move(column));
    // next counts pushed columns, not loop steps: the names "a", "", "b" give keys 1 and 2.
    lua_rawseti(L, table, ++next);
  }
}

}  // namespace

void PushColumnsInStack(lua_State* L, const std::vector<org::apache::cassandra::Column>& columns) {
  PushColumns(L, columns);
}

void PushColumnsInStack(lua_State* L, std::vector<org::apache::cassandra::Column>&& columns) {
  // A named rvalue reference is an lvalue, so the template sees a non-const vector and leaves its
  // elements moved-from.
  PushColumns(L, columns);
}

}  // namespace Colmora
