/*
 * Exports the entry point through which Lua opens the heraldry module.
 */
#include "Heraldry.h"

LUAGATE_MODULE_ENTRY luaopen_heraldry(lua_State* L) { return LuaGate::Guarded<CHeraldry::OpenModule>(L); }
