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

}  // namespace Colmora
