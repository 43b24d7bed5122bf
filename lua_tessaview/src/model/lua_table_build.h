// Shared by the code that builds agent and campaign rows as Lua tables. Rows
// are built by the thousand per request, so fields are set straight from C
// strings and times are written without going through the C library.
#pragma once

#include <lua.hpp>
#include <stdexcept>
#include <string>

namespace NTessaview {

// Runs `build`, which pushes one table, with room for `slots` values on the
// stack. A full stack or a failure inside `build` leaves the stack as it was
// and surfaces as a C++ exception: a Lua error here would longjmp over the
// C++ objects of the callers.
template <typename Build>
void BuildLuaTable(lua_State* L, int slots, Build build) {
  if (!lua_checkstack(L, slots)) throw std::runtime_error("no Lua stack space for a table");
  const int base = lua_gettop(L);
  try {
    build();
  } catch (...) {
    lua_settop(L, base);
    throw;
  }
}

// Pushes the time text shown to people, as GlobalTime::HumanReadable writes
// it ("2024-01-31 23:59:59.250"); a time that is not a number shows empty.
void PushTimeText(lua_State* L, double t);

// table[key] = value, `table` an absolute index. Texts end at their first
// zero byte, as AddFieldToLuaTable writes them.
inline void SetLuaField(lua_State* L, int table, const char* key, const std::string& value) {
  lua_pushstring(L, value.c_str());
  lua_setfield(L, table, key);
}
inline void SetLuaField(lua_State* L, int table, const char* key, const char* value) {
  lua_pushstring(L, value);
  lua_setfield(L, table, key);
}
inline void SetLuaField(lua_State* L, int table, const char* key, bool value) {
  lua_pushboolean(L, value ? 1 : 0);
  lua_setfield(L, table, key);
}
inline void SetLuaField(lua_State* L, int table, const char* key, int value) {
  lua_pushinteger(L, value);
  lua_setfield(L, table, key);
}
inline void SetLuaField(lua_State* L, int table, const char* key, double value) {
  lua_pushnumber(L, value);
  lua_setfield(L, table, key);
}
// A time as its text under `textKey` and as its number under `numberKey`.
inline void SetLuaTimeFields(lua_State* L, int table, const char* textKey, const char* numberKey,
                             double t) {
  PushTimeText(L, t);
  lua_setfield(L, table, textKey);
  SetLuaField(L, table, numberKey, t);
}

}  // namespace NTessaview
