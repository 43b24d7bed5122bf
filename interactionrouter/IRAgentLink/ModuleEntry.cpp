// Loads are counted per process; when the last Lua state lets go of the
// module nothing is released: the cluster clients and the known endpoints
// stay for as long as the module's code stays loaded.
#include "ModuleEntry.h"

#include "AgentIRLink.h"

#include <mutex>

namespace IRLink {

namespace {

std::mutex s_initCountMutex;
int64_t s_initializationCount = 0;

// "__gc" of the sentinel: one Lua state (or its module table) is gone.
int module_cleanup(lua_State*) {
  std::lock_guard<std::mutex> lock(s_initCountMutex);
  --s_initializationCount;
  return 0;
}

}  // namespace

int OpenModule(lua_State* L) {
  LuaGate::InitializeBridge(L, "routeseat", nullptr);
  const int module = lua_gettop(L);
  CAgentIRLink::Register(L, true);
  {
    std::lock_guard<std::mutex> lock(s_initCountMutex);
    ++s_initializationCount;
  }
  lua_newuserdata(L, 0);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, module_cleanup);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_setfield(L, module, "__dummy_userdata");
  lua_settop(L, module);
  return 1;
}

int64_t LoadCount() {
  std::lock_guard<std::mutex> lock(s_initCountMutex);
  return s_initializationCount;
}

}  // namespace IRLink
