// Benchmark support: one Lua state of a host with modules linked into the
// program preloaded (CPreloadHost), whose chunks throw std::runtime_error with
// the Lua message when they raise, so that a fault in a set-up stops the
// program instead of being timed.
#pragma once

#include "PreloadHost.h"

#include <lua.hpp>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

class CBenchHost {
public:
  explicit CBenchHost(std::initializer_list<std::pair<const char*, lua_CFunction>> modules) : m_host(modules) {}
  CBenchHost(const char* module, lua_CFunction entry) : m_host({{module, entry}}) {}

  // Runs the chunk and drops its results.
  void Run(const std::string& code) {
    lua_State* L = State();
    if (luaL_loadbuffer(L, code.data(), code.size(), "=host") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      const std::string message = lua_tostring(L, -1);
      lua_pop(L, 1);
      throw std::runtime_error(message);
    }
  }

  lua_State* State() const { return m_host.State(); }

private:
  CPreloadHost m_host;
};
