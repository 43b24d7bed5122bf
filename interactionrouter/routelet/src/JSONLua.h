// The harness's own conversion between JSON values and Lua values: requests
// and replies cross it, so its texts are the ones test scripts see.
//
// Both functions report faults by throwing std::runtime_error; call them
// under LuaGate::CallGuarded so the text becomes a Lua error once no C++
// object is alive. Tables are read raw: no metamethod runs, so no Lua error
// can jump over the conversion's frames.
#pragma once

#include "JSONObject.h"

#include <lua.hpp>

namespace Routelet {

// Pushes one value: objects become tables keyed by member name, arrays tables
// keyed from 1, strings strings, integers and reals numbers, booleans
// booleans, null nil. Throws "stack overflow (JSON2LuaTable: can not grow
// stack)" when the Lua stack cannot grow, "JSON2LuaTable: type error" on a
// value of no known type.
void JSON2LuaTable(lua_State* L, const JSONObject& value);

// The JSON form of the Lua value at index: nil null; a number equal to its
// truncation to a 32-bit integer an integer, any other a real; a table whose
// element 1 is not nil an array of elements 1, 2, ... up to the first nil;
// another table an object. Throws "LuaTable2JSON: Error, index is not a
// string" for a non-string key of an object, "LuaTable2JSON: Error, invalid
// type" for functions, userdata and threads, and "LuaTable2JSON: Error,
// tables nested too deep" past 200 levels (a table holding itself).
JSONObject LuaTable2JSON(lua_State* L, int index);

}  // namespace Routelet
