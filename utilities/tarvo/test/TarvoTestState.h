// Test support: a Lua state with "tarvo.Core" loadable by require, and a
// chunk runner. Closing the state unloads the module.
#pragma once

#include "ModuleEntry.h"
#include "lgTestChunk.h"

#include <lua.hpp>

#include <string>

class CTarvoState {
public:
  CTarvoState() : L(luaL_newstate()) {
    luaL_openlibs(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, Tarvo::OpenModule);
    lua_setfield(L, -2, "tarvo.Core");
    lua_settop(L, 0);
    loaded = Eval("tarvo = require 'tarvo.Core'") == "";
  }
  ~CTarvoState() { Close(); }
  CTarvoState(const CTarvoState&) = delete;
  CTarvoState& operator=(const CTarvoState&) = delete;

  // The chunk's results joined by ",", or "error: <message>".
  std::string Eval(const std::string& code) { return RunLuaChunk(L, code, "=chunk"); }
  void Close() {
    if (L) lua_close(L);
    L = nullptr;
  }

  lua_State* L;
  bool loaded = false;
};
