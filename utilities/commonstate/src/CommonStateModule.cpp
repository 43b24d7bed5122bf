// Entry and unload of the module "commonstate". Every Lua state that loads it
// gets its own environment table (the session objects' metatable, the proxy
// cache and the unload sentinel); sessions, the registry and the watchdog
// are process-wide. The first load starts the watchdog; the last unload
// stops it and gives back the registry's reference of every session, and
// exit() stops it too.

#include "CMyCriticalSection.h"
#include "ModuleFunctions.h"
#include "Registry.h"
#include "SessionObject.h"
#include "WatchDog.h"

#include <lgGuard.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace {

CMyCriticalSection g_startupCs;
std::atomic<long> s_initializationCount{0};
bool s_stopsAtExit = false;  // under g_startupCs

// A process that ends through exit() with the module loaded never runs the
// last unload: the watchdog's joinable thread would abort the process, or its
// condition would be destroyed under the waiting thread. Registered after
// this library's objects are made, the handler runs before any of them is
// destroyed, so a pass in progress still finds the registry whole.
void StopAtExit() {
  CMyCriticalSection::Owner hold(g_startupCs);
  StopWatchDog();
}

void CountLoad() {
  CMyCriticalSection::Owner hold(g_startupCs);
  if (++s_initializationCount != 1) return;
  try {
    if (!s_stopsAtExit) {
      if (std::atexit(StopAtExit) != 0) throw std::system_error(ENOMEM, std::generic_category());
      s_stopsAtExit = true;
    }
    StartWatchDog();
  } catch (...) {
    --s_initializationCount;
    throw;
  }
}

// "__gc" of the environment's "__dummy_userdata": the Lua state that loaded
// the module is closing or has dropped it.
int UnloadModule(lua_State*) {
  try {
    CMyCriticalSection::Owner hold(g_startupCs);
    if (--s_initializationCount != 0) return 0;
    StopWatchDog();
    Registry::ReleaseAll();
  } catch (...) {
    // A finaliser must not throw into Lua.
  }
  return 0;
}

int OpenModule(lua_State* L) {
  // The sentinel gets its "__gc" only once the load is counted, so that its
  // collection undoes exactly one load.
  lua_newuserdata(L, 0);
  lua_newtable(L);
  lua_pushcfunction(L, UnloadModule);
  lua_setfield(L, -2, "__gc");
  CountLoad();
  lua_setmetatable(L, -2);
  const int sentinel = lua_gettop(L);

  // The environment of every function made from here on.
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_replace(L, LUA_ENVIRONINDEX);
  SetSessionMetamethods(L);
  lua_newtable(L);
  lua_pushliteral(L, "kv");
  lua_setfield(L, -2, "__mode");
  lua_pushvalue(L, -1);
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, "__ref__collector");
  lua_pushvalue(L, sentinel);
  lua_setfield(L, -2, "__dummy_userdata");
  lua_pop(L, 1);

  static const luaL_Reg s_none[] = {{nullptr, nullptr}};
  luaL_register(L, "commonstate", s_none);
  SetModuleFunctions(L);
  return 1;
}

}  // namespace

LUAGATE_MODULE_ENTRY luaopen_commonstate(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
