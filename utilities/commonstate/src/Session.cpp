#include "Session.h"

#include "FatalLog.h"

#include <time.h>

uint64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

Session::Session(lua_State* L, int64_t timeoutSec, const std::string& key)
    : m_L(L), m_timeoutSec(timeoutSec), m_sessionId(key) {
  lua_atpanic(m_L, Panic);
}

Session::Session(lua_State* L, int64_t timeoutSec, int64_t number)
    : Session(L, timeoutSec, std::to_string(number)) {}

Session::~Session() { lua_close(m_L); }

long Session::Release() {
  long count = m_referenceCount.load(std::memory_order_relaxed);
  do {
    if (count == 0) return 0;
  } while (!m_referenceCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                   std::memory_order_relaxed));
  if (count == 1) delete this;
  return count - 1;
}

void Session::QueueFreeReference(int reference) {
  std::lock_guard<std::mutex> hold(m_queueLock);
  try {
    m_queuedReferences.push_back(reference);
    m_hasQueuedReferences.store(true, std::memory_order_release);
  } catch (const std::bad_alloc&) {
    // The table then stays in the private state until the session ends.
  }
}

void Session::FreeQueue() {
  std::vector<int> references;
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    references.swap(m_queuedReferences);
    m_hasQueuedReferences.store(false, std::memory_order_relaxed);
  }
  for (int reference : references) luaL_unref(m_L, LUA_REGISTRYINDEX, reference);
}

// Only a failure of the private state itself gets here (running out of
// memory): every other failure is kept out of the private states. Lua ends
// the process when this returns.
int Session::Panic(lua_State* L) {
  const char* text = lua_gettop(L) > 0 && lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  LogFatal("Panic!!!!\r\nVM=%p%s", static_cast<void*>(L), text ? text : " (error value is not a string)");
  return 0;
}
