/*
 * Builds the empty proxy tables, whose metatable functions carry the value at stack index 1 as
 * their first upvalue, and the three values a generic for needs.
 */
#include "ProxyTables.h"

#include "ParlonaLua.h"

namespace Parlona {

void PushProxy(lua_State* L, const luaL_Reg* functions) {
  lua_newtable(L);
  lua_newtable(L);
  for (const luaL_Reg* entry = functions; entry->name; ++entry) {
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, entry->func, 1);
    lua_setfield(L, -2, entry->name);
  }
  lua_setmetatable(L, -2);
}

int PushJsonPairs(lua_State* L, const std::string& text) {
  lua_pushcfunction(L, luaB_next);
  PushJsonText(L, text);
  lua_pushnil(L);
  return 3;
}

}  // namespace Parlona
