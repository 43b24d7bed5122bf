// require "routelet": the module table with the class "CRoutelet".
#include "Routelet.h"
#include "RouteletLog.h"

#include "lgGuard.h"

#include <sys/resource.h>

#include <cstdlib>
#include <mutex>

namespace Routelet {

namespace {

std::mutex s_openMutex;

int PanicHandler(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  Logger().Error("PanicHandler: %s", text ? text : "(error object is not a string)");
  std::abort();
}

int OpenModule(lua_State* L) {
  Logger();
  lua_atpanic(L, PanicHandler);
  {
    std::lock_guard<std::mutex> lock(s_openMutex);
    LuaGate::InitializeBridge(L, "routelet", nullptr);
    CRoutelet::Register(L);
  }
  // Tests that crash should leave a core file behind.
  rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_CORE, &unlimited);
  return 1;
}

}  // namespace

}  // namespace Routelet

LUAGATE_MODULE_ENTRY luaopen_routelet(lua_State* L) { return LuaGate::Guarded<Routelet::OpenModule>(L); }
