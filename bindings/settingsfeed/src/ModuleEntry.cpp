// require "settingsfeed.Core": the polled configuration control.
#include "JsonWrapper.h"
#include "LuaConfiguration.h"
#include "Registry.h"

#include <atomic>
#include <mutex>

namespace SettingsFeed {

namespace {

std::atomic<int> s_initializationCount{0};
std::recursive_mutex g_startupCs;

// The "__gc" of the module's "__dummy_userdata": the last Lua state to let
// the module go announces every node down.
int CleanUp(lua_State* L) {
  return LuaGate::CallGuarded(L, [] {
    if (--s_initializationCount == 0) {
      std::lock_guard<std::recursive_mutex> guard(g_startupCs);
      DropAllControls();
    }
    return 0;
  });
}

int OpenModule(lua_State* L) {
  const char* name = LuaGate::checkstring(L, 1);
  ++s_initializationCount;
  LuaGate::InitializeBridge(L, name, nullptr);
  CLuaConfiguration::Register(L, nullptr, true);
  JsonWrapper::Register(L);
  lua_newuserdata(L, 0);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, CleanUp);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, "__dummy_userdata");
  return 1;
}

}  // namespace

}  // namespace SettingsFeed

LUAGATE_MODULE_ENTRY luaopen_settingsfeed_Core(lua_State* L) {
  return LuaGate::Guarded<SettingsFeed::OpenModule>(L);
}
