/*
 * Gives Lua's require "pbxlink" the luaopen_ function it looks up.
 */
#include "Pbxlink.h"

LUAGATE_MODULE_ENTRY luaopen_pbxlink(lua_State* L) { return LuaGate::Guarded<CPbxlink::OpenModule>(L); }
