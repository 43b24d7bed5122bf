/*
 * Exports the entry that Lua's require calls to load "callrelay".
 */
#include "Callrelay.h"

LUAGATE_MODULE_ENTRY luaopen_callrelay(lua_State* L) { return LuaGate::Guarded<CCallrelay::OpenModule>(L); }
