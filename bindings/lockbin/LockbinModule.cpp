// Entry of the key-store module "lockbin": the class "KSCore" and a load
// count. Nothing is released at the last unload: each object owns its client.

#include "Lockbin.h"

#include <luagate.h>

#include <atomic>

namespace {

std::atomic<int> s_loadCount{0};

int CountUnload(lua_State*) {
  --s_loadCount;
  return 0;
}

int OpenModule(lua_State* L) {
  const char* libraryName = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "lockbin";
  // The sentinel first, so that whatever fails later, its "__gc" undoes the count.
  lua_newuserdata(L, 0);
  const int sentinel = lua_gettop(L);
  lua_newtable(L);
  lua_pushcfunction(L, CountUnload);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, sentinel);
  ++s_loadCount;
  LuaGate::InitializeBridge(L, libraryName, nullptr);
  CLockbin::Register(L, nullptr, true);
  lua_pushvalue(L, sentinel);
  lua_setfield(L, -2, "__dummy_userdata");
  return 1;
}

}  // namespace

LUAGATE_MODULE_ENTRY luaopen_lockbin(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
