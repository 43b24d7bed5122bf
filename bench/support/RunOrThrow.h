// Benchmark support: running a set-up chunk so that a fault in it stops the
// program with the Lua message instead of being timed.
#pragma once

#include <lua.hpp>

#include <stdexcept>
#include <string>

// Runs the chunk and drops its results; throws std::runtime_error with the
// Lua message when it raises.
inline void RunOrThrow(lua_State* L, const std::string& code) {
  if (luaL_loadbuffer(L, code.data(), code.size(), "=host") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    const std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    throw std::runtime_error(message);
  }
}
