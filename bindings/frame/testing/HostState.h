// Test support: one Lua state of a host, with standard libraries and a
// module entry preloaded under its name, so that `require` finds a binding
// linked into the test program (its log lines then reach the capture hook).
#pragma once

#include "lgTestChunk.h"

#include <lua.hpp>

#include <string>

class CHostState {
public:
  CHostState(const char* module, lua_CFunction entry) : L(luaL_newstate()) {
    luaL_openlibs(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, entry);
    lua_setfield(L, -2, module);
    lua_pop(L, 2);
  }
  ~CHostState() { Close(); }
  CHostState(const CHostState&) = delete;
  CHostState& operator=(const CHostState&) = delete;

  void Close() {
    if (L) lua_close(L);
    L = nullptr;
  }
  // The chunk's results joined by "," or "error: <message>".
  std::string Run(const std::string& code) { return RunLuaChunk(L, code, "=host"); }

  lua_State* L;
};
