// Benchmark support: one Lua state of a host with modules linked into the
// program preloaded (CPreloadHost), whose chunks throw std::runtime_error with
// the Lua message when they raise (RunOrThrow).
#pragma once

#include "lgPreloadHost.h"
#include "support/RunOrThrow.h"

#include <lua.hpp>

#include <initializer_list>
#include <string>
#include <utility>

class CBenchHost {
public:
  explicit CBenchHost(std::initializer_list<std::pair<const char*, lua_CFunction>> modules) : m_host(modules) {}
  CBenchHost(const char* module, lua_CFunction entry) : m_host({{module, entry}}) {}

  // Runs the chunk and drops its results.
  void Run(const std::string& code) { RunOrThrow(State(), code); }

  lua_State* State() const { return m_host.State(); }

private:
  CPreloadHost m_host;
};
