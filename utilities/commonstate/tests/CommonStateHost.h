#pragma once
// Test support: a Lua state of a host process with the commonstate module
// linked in and preloaded, loaded as `cs`.

#include "lgTestChunk.h"

#include <lua.hpp>

#include <string>

extern "C" int luaopen_commonstate(lua_State* L);

class CommonStateHost {
public:
  CommonStateHost() : L(luaL_newstate()) {
    luaL_openlibs(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_commonstate);
    lua_setfield(L, -2, "commonstate");
    lua_pop(L, 2);
    Run("cs = require 'commonstate'");
  }
  ~CommonStateHost() { Close(); }
  CommonStateHost(const CommonStateHost&) = delete;
  CommonStateHost& operator=(const CommonStateHost&) = delete;

  // The chunk's results joined by "," (tostring of each), or "error: <message>".
  std::string Run(const std::string& code) { return RunLuaChunk(L, code, "=host"); }

  void Close() {
    if (L) lua_close(L);
    L = nullptr;
  }

private:
  lua_State* L;
};
