/*
 * Exports the entry point through which Lua loads the dialforth module.
 */
#include "Dialforth.h"

LUAGATE_MODULE_ENTRY luaopen_dialforth(lua_State* L) { return LuaGate::Guarded<CDialforth::OpenModule>(L); }
