// require "routewire.core": the proxy-side interaction-router link under the
// event-loop host.
#include "ModuleEntry.h"

#include "lgGuard.h"

LUAGATE_MODULE_ENTRY luaopen_routewire_core(lua_State* L) {
  return LuaGate::Guarded<RouteWire::OpenModule>(L);
}
