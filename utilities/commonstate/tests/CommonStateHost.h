#pragma once
// Test support: a Lua state of a host process with the commonstate module
// linked in and preloaded, loaded as `cs`.

#include "lgPreloadHost.h"

extern "C" int luaopen_commonstate(lua_State* L);

class CommonStateHost : public CPreloadHost {
public:
  CommonStateHost() : CPreloadHost({{"commonstate", luaopen_commonstate}}) { Run("cs = require 'commonstate'"); }
};
