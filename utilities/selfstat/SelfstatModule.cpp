// Module "selfstat": figures of the running process for monitoring scripts,
// from one process-wide CProcessInfo. The module table is registered under
// the name the host passes to the entry (the name given to require).

#include "ProcessInfo.h"

#include <lgGuard.h>

namespace {

const CProcessInfo g_info;

template <int64_t (CProcessInfo::*Figure)() const>
int PushFigure(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>((g_info.*Figure)()));
  return 1;
}

int VersionResource(lua_State* L) {
  const char* version = g_info.GetVersionResourceString();
  lua_pushstring(L, version ? version : "Not specified.");
  return 1;
}

int KeepNothing(lua_State*) { return 0; }

const luaL_Reg s_functions[] = {
    {"GDIObjects", LuaGate::Guarded<PushFigure<&CProcessInfo::GetGDIObjects>>},
    {"NumberOfThreads", LuaGate::Guarded<PushFigure<&CProcessInfo::GetNumberOfThreads>>},
    {"MemoryUsage", LuaGate::Guarded<PushFigure<&CProcessInfo::GetMemoryUsage>>},
    {"HandleCount", LuaGate::Guarded<PushFigure<&CProcessInfo::GetHandleCount>>},
    {"ProcessId", LuaGate::Guarded<PushFigure<&CProcessInfo::GetProcessId>>},
    {"UptimeMilliseconds", LuaGate::Guarded<PushFigure<&CProcessInfo::GetUptimeMiliSeconds>>},
    {"VersionResource", LuaGate::Guarded<VersionResource>},
    {nullptr, nullptr}};

int OpenModule(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  luaL_register(L, name, s_functions);
  lua_newuserdata(L, 0);
  lua_newtable(L);
  lua_pushcfunction(L, KeepNothing);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, "__dummy_userdata");
  return 1;
}

}  // namespace

LUAGATE_MODULE_ENTRY luaopen_selfstat(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
