// require "shortwire": SMPP for scripts, both sides ("Server" and "Client"),
// under the event-loop host or polled.
#include "ModuleEntry.h"

#include "lgGuard.h"

LUAGATE_MODULE_ENTRY luaopen_shortwire(lua_State* L) { return LuaGate::Guarded<Shortwire::OpenModule>(L); }
