// The host record is kept per Lua state: a process may run several hosts,
// and each link posts to the host of the state that made it.
#include "ModuleEntry.h"

#include "IRLink.h"

#include <new>
#include <stdexcept>

namespace RouteWire {

namespace {

char s_hostKey;

int DestroyBinding(lua_State* L) {
  static_cast<Norvik::CHostBinding*>(lua_touserdata(L, 1))->~CHostBinding();
  return 0;
}

void KeepBinding(lua_State* L, const Norvik::CHostBinding& binding) {
  void* memory = lua_newuserdata(L, sizeof(Norvik::CHostBinding));
  new (memory) Norvik::CHostBinding(binding);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, DestroyBinding);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &s_hostKey);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

const Norvik::CHostBinding& StateHost(lua_State* L) {
  lua_pushlightuserdata(L, &s_hostKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const auto* binding = static_cast<const Norvik::CHostBinding*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!binding) throw std::logic_error("routewire was not opened in this Lua state");
  return *binding;
}

int OpenModule(lua_State* L) {
  KeepBinding(L, Norvik::CheckHost(L, Norvik::HostNeed::Required));
  // The name is read from the kept copy: no C++ object of this frame is
  // alive while the bridge calls into Lua.
  static const luaL_Reg s_functions[] = {{"CallbackFunction", CallbackFunction},
                                         {"CommandCallback", CommandCallback},
                                         {nullptr, nullptr}};
  LuaGate::InitializeBridge(L, StateHost(L).moduleName.c_str(), s_functions);
  IRLink::EnableTracking(L);
  IRLink::Register(L, nullptr);
  return 1;
}

}  // namespace RouteWire
