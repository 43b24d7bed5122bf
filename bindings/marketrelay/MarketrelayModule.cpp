/*
 * Gives Lua's require "marketrelay" the luaopen_ function it looks up.
 */
#include "Marketrelay.h"

LUAGATE_MODULE_ENTRY luaopen_marketrelay(lua_State* L) { return LuaGate::Guarded<CMarketrelay::OpenModule>(L); }
