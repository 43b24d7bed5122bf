// The module entry's state, for the test build of the module and the tests.
#pragma once

#include <lua.hpp>

// Loads whose sentinel has not been collected yet.
int TessaviewLoadCount();
// The body of luaopen_tessaview: leaves the module table on top, returns 1.
// Raises C++ exceptions; call it under LuaGate::CallGuarded.
int TessaviewOpen(lua_State* L);
