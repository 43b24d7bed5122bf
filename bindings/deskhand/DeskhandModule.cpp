/*
 * Provides luaopen_deskhand, the name Lua's require looks for when it loads the library deskhand.
 */
#include "Deskhand.h"

LUAGATE_MODULE_ENTRY luaopen_deskhand(lua_State* L) { return LuaGate::Guarded<CDeskhand::OpenModule>(L); }
