// The body of luaopen_routewire_core, for the module and its tests, and the
// host binding each Lua state keeps for its links.
#pragma once

#include "NorvikInterface.h"

#include <lua.hpp>

namespace RouteWire {

// With the name given to require at 1: the host check, then the module
// table under that name with "CallbackFunction", "CommandCallback" and the
// class "IRLink"; leaves the table on top and returns 1. Throws C++
// exceptions: call it through LuaGate::Guarded.
int OpenModule(lua_State* L);

// The binding that the module was opened with in this Lua state; throws when
// it was not opened here.
const Norvik::CHostBinding& StateHost(lua_State* L);

// What "CallbackFunction" and "CommandCallback" are posted for.
int CallbackFunction(lua_State* L);
int CommandCallback(lua_State* L);

}  // namespace RouteWire
