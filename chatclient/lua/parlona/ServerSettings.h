// Reads the server settings table of Configure into the chat client's
// configuration object, with the module's own defaults.
#pragma once

#include <lua.hpp>

#include <JSONObject.h>

namespace Parlona {

// `table` is the absolute index of the settings table (argument 1 of
// Configure). A field of the wrong type raises Lua's argument error for
// argument 1, naming the field, as a LuaGate::Type_error.
JSONObject ReadServerSettings(lua_State* L, int table);

}  // namespace Parlona
