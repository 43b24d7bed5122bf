// The task table that AddTask reads, checked field by field in a fixed
// order (which decides the error a faulty call reports first). Faults throw
// LuaGate::Type_error with Lua's own texts; nothing is created meanwhile.
#pragma once

#include "CaselessMap.h"
#include "UrlTask.h"

#include <lua.hpp>

#include <cstdint>
#include <string>

namespace Tarvo {

struct TaskFields {
  std::string queueName;
  std::string data;
  std::string url;
  std::string method;
  std::string id;
  uint64_t dueIn = 0;
  bool forever = false;
  uint64_t times = 0;
  CaselessMap<std::string> headers;
  CaselessMap<std::string> cookies;
  CUrlTask::Credentials credentials;
  bool useLock = false;
  std::string redisHost;
  int redisPort = 0;  // -1 when outside the int range
  std::string lockName;
  uint64_t lockTimeout = 0;
  std::string redisPassword;
};

// Reads AddTask's arguments: the task table at 1, the optional queue name at 2.
TaskFields ReadTaskFields(lua_State* L);

}  // namespace Tarvo
