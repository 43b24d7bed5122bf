/*
 * Exports the entry that Lua's require calls to load "botdesk".
 */
#include "Botdesk.h"

LUAGATE_MODULE_ENTRY luaopen_botdesk(lua_State* L) { return LuaGate::Guarded<CBotdesk::OpenModule>(L); }
