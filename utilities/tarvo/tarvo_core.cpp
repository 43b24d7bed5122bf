// require "tarvo.Core": timed HTTP tasks on named queues.
#include "ModuleEntry.h"

#include <lgGuard.h>

LUAGATE_MODULE_ENTRY luaopen_tarvo_Core(lua_State* L) { return Tarvo::OpenModule(L); }
