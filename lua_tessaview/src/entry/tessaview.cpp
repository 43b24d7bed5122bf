// The module entry of tessaview: counts the loads of the process, creates the
// logger at the first one, and registers the class "DataFilter" in the
// module table "lua_tessaview" of the calling Lua state. Nothing is released
// when the count falls back to 0: the logger, the store and its polling
// thread stay to the end of the process.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "copy_indexes.h"
#include "data_filter.h"
#include "lgBridgeConfig.h"
#include "lgGuard.h"
#include "logging.h"
#include "shared_data.h"
#include "tessaview_entry.h"

namespace {

std::mutex s_initializationMutex;
int32_t s_initializationCount = 0;

// The sentinel's "__gc": one Lua state (or its module table) is gone.
int module_cleanup(lua_State* L) {
  std::lock_guard<std::mutex> lock(s_initializationMutex);
  --s_initializationCount;
  return 0;
}

// A failed allocation ends the process at once; no allocation failure ever
// reaches the module's code as an exception.
void no_memory_handler() { std::abort(); }

int OpenModule(lua_State* L) {
  {
    std::lock_guard<std::mutex> lock(s_initializationMutex);
    ++s_initializationCount;
    if (s_initializationCount == 1 && !g_logger)
      g_logger.reset(new NLibQuillet2Cpp::CLogger("Tessaview"));
    // Each publication makes the views' indexes of its copies.
    NTessaview::CSharedData::SetCopyPreparer(&NTessaview::CCopyIndexes::Prepare);
    std::set_new_handler(no_memory_handler);
  }
  LuaGate::InitializeBridge(L, "lua_tessaview", nullptr);
  const int module = lua_gettop(L);
  LuaGate::RawObjectWithProperties<NTessaview::CDataFilter>::Register(L, true);

  lua_newuserdata(L, 0);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, module_cleanup);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_setfield(L, module, "__dummy_userdata");
  lua_settop(L, module);
  return 1;
}

}  // namespace

int TessaviewLoadCount() {
  std::lock_guard<std::mutex> lock(s_initializationMutex);
  return s_initializationCount;
}

int TessaviewOpen(lua_State* L) { return OpenModule(L); }

LUAGATE_MODULE_ENTRY luaopen_tessaview(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
