/*
 * Reads the host's record out of the global `process` and gives the module its own copy, so that a
 * later Post touches neither the Lua state nor the userdata.
 */
#include "NorvikInterface.h"

#include <cstring>
#include <stdexcept>

namespace Norvik {

const char* const kNeedsNorvik = "This module needs to be run by Norvik";
const char* const kIncompatible = "Incompatible Norvik interface. This module requires version 1.";

bool CHostBinding::Post(const char* function, int key, void* pointer) const {
  return api.norvik_post && api.norvik_post(moduleName.c_str(), function, key, pointer);
}

CHostBinding CheckHost(lua_State* L, HostNeed need) {
  CHostBinding binding;
  const int top = lua_gettop(L);
  if (const char* name = lua_tostring(L, 1)) binding.moduleName = name;

  lua_getglobal(L, "process");
  const int process = lua_gettop(L);
  if (!lua_istable(L, process)) {
    lua_settop(L, top);
    // Optional excuses only a missing `process` table; once there is one, a bad module_api or
    // version throws for either need.
    if (need == HostNeed::Optional) return binding;
    throw std::runtime_error(kNeedsNorvik);
  }
  lua_getfield(L, process, "module_api");
  // The exact type test keeps out light userdata, which carries no block whose size could be
  // checked before the copy.
  if (lua_type(L, -1) != LUA_TUSERDATA || lua_objlen(L, -1) < sizeof(NorvikModuleInterface)) {
    lua_settop(L, top);
    throw std::runtime_error(kNeedsNorvik);
  }
  std::memcpy(&binding.api, lua_touserdata(L, -1), sizeof binding.api);
  if (binding.api.interface_version != kInterfaceVersion) {
    lua_settop(L, top);
    throw std::runtime_error(kIncompatible);
  }
  lua_getfield(L, process, "traceback");
  binding.tracebackRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_settop(L, top);
  return binding;
}

}  // namespace Norvik
