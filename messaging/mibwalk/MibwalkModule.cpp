// Entry of the SNMP manager module "mibwalk": the table "LuaMibscope" with the
// class "CSNMPSessionBridge". The SNMP library is initialised once per process,
// whichever Lua state loads a module of the SNMP layer first.
#include "SessionBridge.h"

#include <luagate.h>

namespace {

int OpenModule(lua_State* L) {
  LuaGate::InitializeBridge(L, "LuaMibscope", nullptr);
  CSNMPSessionBridge::Register(L, true);
  NSNMP::CSNMPSession::InitLibrary("LuaMibscope");
  return 1;
}

}  // namespace

LUAGATE_MODULE_ENTRY luaopen_mibwalk(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
