#pragma once
// The functions of the "commonstate" module table.

#include <lua.hpp>

// Registers Create, Discard, DeepCopy, ShallowCopy, Stats, OverallStats, Enum,
// Open and Inspect in the table on the top of the stack. Runs in the module
// entry, after the environment table is in place.
void SetModuleFunctions(lua_State* L);
