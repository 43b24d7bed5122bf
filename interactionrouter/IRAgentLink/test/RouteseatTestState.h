// Test support: a Lua state with routeseat opened as "routeseat" (as
// require would) and a chunk runner.
#pragma once

#include "ModuleEntry.h"
#include "lgGuard.h"
#include "lgTestChunk.h"

#include <lua.hpp>

#include <string>

class CRouteseatState {
public:
  CRouteseatState() : L(luaL_newstate()) {
    luaL_openlibs(L);
    lua_pushcfunction(L, LuaGate::Guarded<IRLink::OpenModule>);
    opened = lua_pcall(L, 0, 1, 0) == 0;
    lua_settop(L, 0);
  }
  ~CRouteseatState() { Close(); }
  CRouteseatState(const CRouteseatState&) = delete;
  CRouteseatState& operator=(const CRouteseatState&) = delete;

  // The chunk's results joined by ",", or "error: <message>".
  std::string Eval(const std::string& code) { return RunLuaChunk(L, code, "=chunk"); }
  void Close() {
    if (L) lua_close(L);
    L = nullptr;
  }

  lua_State* L;
  bool opened = false;
};
