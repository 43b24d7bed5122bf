// The text form of a Lua value for the agent point: true "1", false "2" (the
// SNMP TruthValue), a number as integer text when it is integral ("1e+15"
// would not read back as a number), else as Lua writes it, a string itself;
// other types have none. The value on the stack is left untouched, so it is
// safe on the keys of a table being traversed.
#pragma once

#include <lua.hpp>

#include <string>

bool LuaStringValue(lua_State* L, int index, std::string& text);
