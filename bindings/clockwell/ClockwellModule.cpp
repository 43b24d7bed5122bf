// Entry of the cluster time module "clockwell": the class "Clockwell" and a
// load count; the last unload makes the registry forget its time clients.

#include "Clockwell.h"
#include "ClockwellClients.h"

#include <luagate.h>

#include <mutex>

namespace {

std::mutex s_initializationMutex;
int s_initializationCount = 0;

// "__gc" of the module's sentinel: runs when a Lua state that loaded the module closes.
int module_cleanup(lua_State*) {
  try {
    std::lock_guard<std::mutex> lock(s_initializationMutex);
    if (--s_initializationCount == 0) Clockwell::ForgetClients();
  } catch (...) {
    // A finaliser must not throw into Lua.
  }
  return 0;
}

int OpenModule(lua_State* L) {
  LuaGate::InitializeBridge(L, "clockwell", nullptr);
  CClockwell::Register(L, true);
  lua_newuserdata(L, 0);
  lua_newtable(L);
  lua_pushcfunction(L, module_cleanup);
  lua_setfield(L, -2, "__gc");
  {
    std::lock_guard<std::mutex> lock(s_initializationMutex);
    ++s_initializationCount;
  }
  // Counted from here on: the sentinel's "__gc" undoes it whatever happens next.
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, "__dummy_userdata");
  return 1;
}

}  // namespace

LUAGATE_MODULE_ENTRY luaopen_clockwell(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
