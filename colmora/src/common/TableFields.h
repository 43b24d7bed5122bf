// Reading fields of a Lua table with ordinary indexing, where "__index"
// metamethods run. A metamethod may raise a Lua error, and a longjmp must not
// cross a C++ frame holding objects, so the reads run under lua_pcall and a
// failure comes back as a ColmoraException with the error's text.
#pragma once

#include <lua.hpp>

#include <initializer_list>

namespace Colmora {

// Pushes table[name] for each name, in order.
void PushFields(lua_State* L, int table, std::initializer_list<const char*> names);

// Pushes a new array of the values of `table` in its traversal order (raw
// access). Walking the copy while metamethods run keeps lua_next away from a
// table that those metamethods may change. Returns the number of values.
int PushValues(lua_State* L, int table);

}  // namespace Colmora
