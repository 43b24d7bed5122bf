/*
 * Opens the Lua module and passes its two script functions on to the process-wide manager. A load
 * raises a count under g_startupCs, and a sentinel userdata in the loading Lua state lowers it
 * again when collected. AddTask turns a Lua table into a CUrlTask on a named queue; its failures
 * leave as C++ exceptions through the LuaGate::Guarded wrapper.
 */
#include "ModuleEntry.h"

#include "Queue.h"
#include "RedisController.h"
#include "SingleshotManager.h"
#include "TarvoLog.h"
#include "TaskFields.h"
#include "UrlTask.h"

#include <luagate.h>

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace Tarvo {

namespace {

std::mutex g_startupCs;
int s_initializationCount = 0;
std::unique_ptr<CSingleshotManager> g_manager;

void ConfigureRedis(const TaskFields& fields) {
  LogProfile("Tarvo::CSingleshotManager::AddTask - RedisData: %s - %s - %d - %llu",
             fields.lockName.c_str(), fields.redisHost.c_str(), fields.redisPort,
             static_cast<unsigned long long>(fields.lockTimeout));
  const std::shared_ptr<CRedisController> controller = CRedisController::GetInstance();
  // A pool already made wins, so the host, port and password of later tasks go unused.
  if (controller->GetRedisPool()) return;
  try {
    controller->Configure(fields.redisHost, fields.redisPort, fields.redisPassword);
  } catch (const std::exception& e) {
    throw std::runtime_error("Couldn't configure Redis for task '" + fields.id + "': " + e.what());
  }
}

int AddTask(lua_State* L) {
  const TaskFields fields = ReadTaskFields(L);
  if (fields.useLock) ConfigureRedis(fields);
  CSingleshotManager* manager = CSingleshotManager::s_manager;
  // GetQueue starts a worker thread at the first use of a name, so a task then refused for its id
  // still leaves that queue running.
  const auto task = std::make_shared<CUrlTask>(
      manager->GetQueue(fields.queueName), fields.id, fields.dueIn, fields.times, fields.forever,
      fields.data, fields.url, fields.method, fields.headers, fields.cookies, fields.credentials,
      fields.useLock, fields.lockName, fields.lockTimeout);
  if (!manager->AddTask(task))
    throw std::runtime_error("Couldn't add task '" + fields.id + "' for url '" +
                             MaskUrlPassword(fields.url) + "'");
  return 0;
}

int CancelTask(lua_State* L) {
  size_t length = 0;
  const char* id = LuaGate::checklstring(L, 1, &length);
  CSingleshotManager::s_manager->CancelTask(std::string(id, length));
  return 0;
}

// "__gc" of the sentinel userdata: a Lua state that loaded the module closes.
int UnloadModule(lua_State*) {
  try {
    std::lock_guard<std::mutex> guard(g_startupCs);
    // Deleting under the lock makes a load in another state wait. Otherwise the old destructor
    // could clear s_manager after a new manager had set it.
    if (--s_initializationCount == 0) g_manager.reset();
  } catch (...) {
    // A finaliser must not throw into Lua.
  }
  return 0;
}

// Runs under lua_pcall while g_startupCs is held.
int OpenUnderLock(lua_State* L) {
  lua_newtable(L);  // the environment of the functions made below
  const int environment = lua_gettop(L);
  // Made before the count rises: if the constructor throws, the count stays 0 and the next load
  // tries again.
  if (s_initializationCount == 0) g_manager = std::make_unique<CSingleshotManager>();
  ++s_initializationCount;
  // From here the sentinel's "__gc" undoes the count, whatever fails later.
  lua_pushcfunction(L, UnloadModule);
  lua_setfield(L, environment, "__gc");
  lua_newuserdata(L, 0);
  lua_pushvalue(L, environment);
  lua_setmetatable(L, -2);
  lua_setfield(L, environment, "__module_sentinel_ud");
  // Functions pushed from here on inherit this environment, which holds the sentinel, so the
  // manager outlives any reachable AddTask or CancelTask. Pushing them earlier would lose that
  // tie.
  lua_pushvalue(L, environment);
  lua_replace(L, LUA_ENVIRONINDEX);

  LuaGate::InitializeBridge(L, "tarvo.Core", nullptr);
  lua_pushcfunction(L, LuaGate::Guarded<AddTask>);
  lua_setfield(L, -2, "AddTask");
  lua_pushcfunction(L, LuaGate::Guarded<CancelTask>);
  lua_setfield(L, -2, "CancelTask");
  lua_pushvalue(L, environment);
  lua_setmetatable(L, -2);
  return 1;
}

}  // namespace

int OpenModule(lua_State* L) {
  int status = 0;
  {
    std::lock_guard<std::mutex> guard(g_startupCs);
    // The protected call brings a Lua error back as a status; a longjmp past the guard could leave
    // the mutex locked.
    lua_pushcfunction(L, LuaGate::Guarded<OpenUnderLock>);
    status = lua_pcall(L, 0, 1, 0);
  }
  return status == 0 ? 1 : lua_error(L);
}

}  // namespace Tarvo
