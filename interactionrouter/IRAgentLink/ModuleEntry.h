// The body of luaopen_routeseat_core, for the module and its tests.
#pragma once

#include <cstdint>

#include <lua.hpp>

namespace IRLink {

// Opens the module table "routeseat" with the class "IRAgentLink" and the
// load sentinel "__dummy_userdata"; leaves the table on top and returns 1.
// Throws C++ exceptions: call it through LuaGate::Guarded.
int OpenModule(lua_State* L);

// Loads whose sentinel has not been collected yet.
int64_t LoadCount();

}  // namespace IRLink
