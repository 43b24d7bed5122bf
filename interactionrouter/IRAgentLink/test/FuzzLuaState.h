// The fuzz harnesses' one Lua state, with the standard libraries, kept for
// the whole run; each input leaves its stack as it found it.
#pragma once

#include <lua.hpp>

inline lua_State* FuzzLuaState() {
  static lua_State* L = [] {
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    return state;
  }();
  return L;
}
