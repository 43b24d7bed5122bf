// Conversion between JSON values (or JSON text) and Lua values, on the
// thread that owns the Lua state.
//
// All four functions may raise a Lua error (a longjmp past C++ frames). They free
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

// The direct paths between JSON text and Lua, with no JSONObject in between:
// the same values, texts and errors as the tree conversions above, at a
// fraction of their time and memory. Use them wherever a value starts or
// ends as text.

// Pushes the Lua value of the JSON text, exactly as JSON2LuaTable would push
// JSONObject::StaticParse(text), and returns true. Invalid text pushes the
// message that StaticParse's ParseError would carry ("JSON parse error at
// offset N: ...") and returns false. `text[length]` must be a zero byte (as
// after any Lua string or std::string::c_str()); a zero byte inside the
// text is an error. Raises JSON2LuaTable's errors and memory errors. The
// iteration order of pairs over a pushed object is not part of the result.
// With `wholeNames`, member names keep all their bytes instead of ending at
// their first zero byte (what the chat module has always given).
bool JSONText2LuaTable(lua_State* L, const char* text, size_t length, bool wholeNames = false);

// Pushes the text LuaTable2JSON(L, index).Stringify() would give, as a Lua
// string; the rest of the stack is left as it was. Raises LuaTable2JSON's
// errors; when two metamethods fail, the one met first in key order wins.
// The text is written into a buffer kept per thread, which keeps the size
// of the largest text written so far.
void LuaTable2JSONText(lua_State* L, int index);
