// require "routeseat.core": the agent-side interaction-router link.
#include "ModuleEntry.h"

#include "lgGuard.h"

LUAGATE_MODULE_ENTRY luaopen_routeseat_core(lua_State* L) {
  return LuaGate::Guarded<IRLink::OpenModule>(L);
}
