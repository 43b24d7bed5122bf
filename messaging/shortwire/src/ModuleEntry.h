// The body of luaopen_shortwire, for the module and its tests.
#pragma once

#include <lua.hpp>

namespace Shortwire {

// With the name given to require at 1: the host check (the host is optional:
// without a global "process" the module runs in poll mode), then the module
// table with its six functions and the classes "Server" and "Client". Leaves the table on
// top and returns 1. Throws C++ exceptions: call it through LuaGate::Guarded.
int OpenModule(lua_State* L);

}  // namespace Shortwire
