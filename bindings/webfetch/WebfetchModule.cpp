/*
 * Exports the entry point that Lua's require calls for webfetch.
 */
#include "Webfetch.h"

LUAGATE_MODULE_ENTRY luaopen_webfetch(lua_State* L) { return LuaGate::Guarded<CWebfetch::OpenModule>(L); }
