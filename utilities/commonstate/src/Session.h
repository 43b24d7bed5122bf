#pragma once
// A session: a store of Lua values shared by every Lua state of the process.
// The values are the globals of a private Lua state that is used only while
// m_guard is held. The record is reference counted: the registry entry, each
// session object and table proxy in any Lua state, and a watchdog pass each
// hold one; the last Release destroys the session.

#include "CMyCriticalSection.h"

#include <lua.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Milliseconds of the monotonic clock.
uint64_t MonotonicMs();

class Session {
public:
  // Takes the private state (made with luaL_newstate) and installs the panic handler.
  Session(lua_State* L, int64_t timeoutSec, const std::string& key);
  Session(lua_State* L, int64_t timeoutSec, int64_t number);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void AddRef() { m_referenceCount.fetch_add(1, std::memory_order_relaxed); }
  // Count after the decrement; 0 when the count was already 0 (nothing done)
  // or when this was the last reference (the session is destroyed).
  long Release();
  long GetReferenceCount() const { return m_referenceCount.load(std::memory_order_relaxed); }

  void UpdateTimestampLastUse() { m_timestampLastUsed.store(MonotonicMs(), std::memory_order_relaxed); }
  uint64_t GetTimestampOfLastUse() const { return m_timestampLastUsed.load(std::memory_order_relaxed); }
  int64_t GetTimeout() const { return m_timeoutSec; }
  const std::string& GetId() const { return m_sessionId; }

  // A table proxy's registry reference in the private state, given back by a
  // proxy collected in another Lua state. The collection may run inside an
  // operation on another session (a GC step of the caller's state), so it must
  // not wait for m_guard: the reference is queued under a leaf mutex and freed
  // by the next operation that holds m_guard (or dies with the private state).
  void QueueFreeReference(int reference);
  // Under m_guard.
  void FreeQueuedReferences() {
    if (m_hasQueuedReferences.load(std::memory_order_acquire)) FreeQueue();
  }

  lua_State* const m_L;
  CMyCriticalSection m_guard;

private:
  ~Session();
  void FreeQueue();
  static int Panic(lua_State* L);

  const int64_t m_timeoutSec;
  std::atomic<uint64_t> m_timestampLastUsed{0};
  std::atomic<long> m_referenceCount{0};
  const std::string m_sessionId;

  std::mutex m_queueLock;
  std::vector<int> m_queuedReferences;
  std::atomic<bool> m_hasQueuedReferences{false};
};
