// Deep, raw comparison of two Lua values for the JSON conversion tests and
// fuzz targets: numbers bit for bit (so -0 differs from 0), strings byte for
// byte, tables key for key and with the same length (the border that `#`
// finds). Recursive: for values at most a few thousand levels deep.
#pragma once

#include <lua.hpp>

#include <cstring>

inline bool SameLuaValue(lua_State* L, int a, int b) {
  if (a < 0) a = lua_gettop(L) + a + 1;
  if (b < 0) b = lua_gettop(L) + b + 1;
  if (lua_type(L, a) != lua_type(L, b)) {
    return false;
  }
  switch (lua_type(L, a)) {
    case LUA_TNUMBER: {
      lua_Number x = lua_tonumber(L, a), y = lua_tonumber(L, b);
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case LUA_TSTRING: {
      size_t n = 0, m = 0;
      const char* x = lua_tolstring(L, a, &n);
      const char* y = lua_tolstring(L, b, &m);
      return n == m && std::memcmp(x, y, n) == 0;
    }
    case LUA_TTABLE: {
      if (lua_objlen(L, a) != lua_objlen(L, b)) {
        return false;
      }
      lua_checkstack(L, 4);
      size_t count = 0;
      lua_pushnil(L);
      while (lua_next(L, a) != 0) {
        ++count;
        lua_pushvalue(L, -2);
        lua_rawget(L, b);
        const bool same = SameLuaValue(L, -1, -2);
        lua_pop(L, 2);
        if (!same) {
          lua_pop(L, 1);
          return false;
        }
      }
      lua_pushnil(L);
      while (lua_next(L, b) != 0) {
        --count;
        lua_pop(L, 1);
      }
      return count == 0;
    }
    default:
      return lua_rawequal(L, a, b) != 0;
  }
}
