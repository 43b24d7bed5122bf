/*
 * Exports the entry point that Lua's require calls for tallyclient.
 */
#include "Tallyclient.h"

LUAGATE_MODULE_ENTRY luaopen_tallyclient(lua_State* L) { return LuaGate::Guarded<CTallyclient::OpenModule>(L); }
