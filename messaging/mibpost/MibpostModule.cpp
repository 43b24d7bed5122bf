// Entry of the SNMP agent point module "mibpost", which runs only under the
// event-loop host: the module table (named as require named it) with the two
// functions the host calls back, and the class "SNMPPoint".
#include "LuaReporters.h"
#include "ModuleHost.h"
#include "SNMPPointObject.h"

#include <luagate.h>

namespace {

void CheckAndKeepHost(lua_State* L) {
  Mibpost::KeepModuleHost(Norvik::CheckHost(L, Norvik::HostNeed::Required));
}

int OpenModule(lua_State* L) {
  CheckAndKeepHost(L);
  static const luaL_Reg s_functions[] = {
      {"SimpleReporterCallback", LuaGate::Guarded<Mibpost::SimpleReporterCallback>},
      {"TableReporterCallback", LuaGate::Guarded<Mibpost::TableReporterCallback>},
      {nullptr, nullptr}};
  // The name comes from the Lua stack: no C++ object of this frame is alive
  // while the bridge calls into Lua.
  LuaGate::InitializeBridge(L, lua_tostring(L, 1), s_functions);
  Mibpost::SNMPPoint::Register(L, true);
  return 1;
}

}  // namespace

LUAGATE_MODULE_ENTRY luaopen_mibpost(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
