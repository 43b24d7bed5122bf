// Conversion between JSON values and Lua values, on the thread that owns the
// Lua state.
//
// Both functions may raise a Lua error (a longjmp past C++ frames). They free
// everything of their own first; call them where the calling frames hold no
// C++ object that needs destroying, or inside a protected call.
#pragma once

#include "JSONObject.h"

#include <lua.hpp>

// Pushes one Lua value: objects become tables keyed by member name (a name is
// cut at its first zero byte; null members add no key), arrays tables keyed
// from 1 (nulls leave holes), integers inside the 32-bit range Lua integers,
// integers outside it and reals Lua numbers, texts Lua strings of all their
// bytes. Raises "Couldn't reserve space for JSON2LuaTable element." when the
// Lua stack cannot grow or the value nests deeper than 1000 levels.
void JSON2LuaTable(lua_State* L, const JSONObject& value);

// The JSON form of the Lua value at `index`; the stack is left as it was.
// nil, functions, userdata and threads become null; numbers that are whole
// and inside the 32-bit range become integers, other numbers reals; a table
// whose element 1 (read with metamethods) is not nil becomes an array of its
// elements 1, 2, ... up to the first nil; any other table an object of its
// string-keyed entries (other keys are skipped). Errors of metamethods pass
// through; a table that contains itself raises a Lua error naming the cycle,
// and so do tables nested deeper than 1000 levels.
JSONObject LuaTable2JSON(lua_State* L, int index);
