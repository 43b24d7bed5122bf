#include "ModuleEntry.h"

#include "LuaSMPPClient.h"
#include "LuaSMPPServer.h"
#include "ModuleState.h"
#include "NorvikCallback.h"
#include "SMPPClient.h"
#include "luagate.h"

#include <optional>

namespace Shortwire {

namespace {

// The naming functions and setClientThreads read the last argument given.
int LastArgument(lua_State* L) {
  const int top = lua_gettop(L);
  return top > 0 ? top : 1;
}

int PushName(lua_State* L, const char* name) {
  if (name)
    lua_pushstring(L, name);
  else
    lua_pushnil(L);
  return 1;
}

// A number that no int holds is no code and has no name.
int PushCodeName(lua_State* L, const char* (*name)(int)) {
  const std::optional<int> code = LuaGate::tointeger<int>(LuaGate::checknumber(L, LastArgument(L)));
  return PushName(L, code ? name(*code) : nullptr);
}

int StrLoginType(lua_State* L) { return PushCodeName(L, libsmpp::libSMPP_LoginTypeToString); }
int StrLoginResult(lua_State* L) { return PushCodeName(L, libsmpp::libSMPP_LoginResultToString); }
int StrDeliveryResult(lua_State* L) { return PushCodeName(L, libsmpp::libSMPP_DeliveryResultToString); }
int StrDisconnectReason(lua_State* L) { return PushCodeName(L, libsmpp::libSMPP_DisconnectReasonToString); }

int SetClientThreads(lua_State* L) {
  // Beyond the range is beyond its end: too few or too many threads.
  const lua_Integer count = LuaGate::checkclampedinteger<lua_Integer>(L, LastArgument(L));
  if (count <= 0) {
    lua_pushboolean(L, 0);
    lua_pushliteral(L, "You must set at least one thread");
    return 2;
  }
  if (count > libsmpp::CSMPPClient::kMaxClientThreads ||
      !libsmpp::CSMPPClient::SetClientThreads(static_cast<unsigned>(count))) {
    lua_pushboolean(L, 0);
    lua_pushfstring(L, "You can set at most %d threads", static_cast<int>(libsmpp::CSMPPClient::kMaxClientThreads));
    return 2;
  }
  lua_pushboolean(L, 1);
  return 1;
}

const luaL_Reg s_functions[] = {{"strlogintype", LuaGate::Guarded<StrLoginType>},
                                {"strloginresult", LuaGate::Guarded<StrLoginResult>},
                                {"strdeliveryresult", LuaGate::Guarded<StrDeliveryResult>},
                                {"strdisconnectreason", LuaGate::Guarded<StrDisconnectReason>},
                                {"NorvikCallback_exec", NorvikCallback::Exec},
                                {"setClientThreads", LuaGate::Guarded<SetClientThreads>},
                                {nullptr, nullptr}};

// Leaves the library name on the stack, so that no C++ object of OpenModule
// is alive while the bridge runs Lua.
void PushLibraryName(lua_State* L) {
  const Norvik::CHostBinding binding = Norvik::CheckHost(L, Norvik::HostNeed::Optional);
  RecordLoad(binding.moduleName, binding.Present() ? &binding : nullptr);
  const std::string name = LibraryName();
  lua_pushlstring(L, name.data(), name.size());
}

}  // namespace

int OpenModule(lua_State* L) {
  PushLibraryName(L);
  const int name = lua_gettop(L);
  LuaGate::InitializeBridge(L, lua_tostring(L, name), s_functions);
  lua_remove(L, name);
  CLuaSMPPServer::Register(L, nullptr);
  CLuaSMPPClient::Register(L, nullptr);
  return 1;
}

}  // namespace Shortwire
