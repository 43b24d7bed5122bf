/*
 * Exports the entry point that Lua's require calls for voxlet.
 */
#include "Voxlet.h"

LUAGATE_MODULE_ENTRY luaopen_voxlet(lua_State* L) { return LuaGate::Guarded<CVoxlet::OpenModule>(L); }
