// require "settingspulse.core": the event-driven configuration control, run
// by the event-loop host.
#include "Callbacks.h"
#include "JsonWrapper.h"
#include "LuaConfiguration.h"

namespace SettingsPulse {

namespace {

int OpenModule(lua_State* L) {
  // Only the name is needed past this block, so nothing of C++ lives while
  // the bridge calls into Lua below.
  {
    const Norvik::CHostBinding host = Norvik::CheckHost(L, Norvik::HostNeed::Required);
    KeepHost(host);
    KeepTraceback(L, host.tracebackRef);
    lua_pushlstring(L, host.moduleName.data(), host.moduleName.size());
  }
  static const luaL_Reg s_functions[] = {{"CallbackHandler", CallbackHandler}, {nullptr, nullptr}};
  LuaGate::InitializeBridge(L, lua_tostring(L, -1), s_functions);
  CLuaConfiguration::EnableTracking(L);
  CLuaConfiguration::Register(L, nullptr, true);
  JsonWrapper::Register(L);
  return 1;
}

}  // namespace

}  // namespace SettingsPulse

LUAGATE_MODULE_ENTRY luaopen_settingspulse_core(lua_State* L) {
  return LuaGate::Guarded<SettingsPulse::OpenModule>(L);
}
