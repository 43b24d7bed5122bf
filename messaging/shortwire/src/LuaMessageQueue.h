// The blocking first-in first-out queue through which poll mode hands events
// from SMPP library threads to the Lua thread that polls. No size limit.
// Time-outs are milliseconds as unsigned 32-bit numbers; 0 never waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Shortwire {

struct SyncObject {
  std::mutex Mutex;
  std::condition_variable_any Condition;
};

template <class T>
class LuaMessageQueue {
public:
  LuaMessageQueue() = default;
  LuaMessageQueue(const LuaMessageQueue&) = delete;
  LuaMessageQueue& operator=(const LuaMessageQueue&) = delete;

  ~LuaMessageQueue() {
    std::lock_guard<std::mutex> lock(m_sync.Mutex);
    m_items.clear();
    m_sync.Condition.notify_one();
  }

  void push(T item) {
    {
      std::lock_guard<std::mutex> lock(m_sync.Mutex);
      m_items.push_back(std::move(item));
    }
    m_sync.Condition.notify_one();
  }

  // The oldest item; false when none came within the time-out.
  bool pop(T& out, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_sync.Mutex);
    if (m_items.empty()) {
      if (timeoutMs == 0) return false;
      m_sync.Condition.wait_until(lock, Deadline(timeoutMs), [this] { return !m_items.empty(); });
      if (m_items.empty()) return false;
    }
    out = std::move(m_items.front());
    m_items.pop_front();
    return true;
  }

  // Every queued item, oldest first, after waiting for the first one.
  std::vector<T> pop_all(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_sync.Mutex);
    if (m_items.empty() && timeoutMs != 0)
      m_sync.Condition.wait_until(lock, Deadline(timeoutMs), [this] { return !m_items.empty(); });
    std::vector<T> all;
    all.reserve(m_items.size());
    for (T& item : m_items) all.push_back(std::move(item));
    m_items.clear();
    return all;
  }

private:
  static std::chrono::steady_clock::time_point Deadline(uint32_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  }

  SyncObject m_sync;
  std::deque<T> m_items;
};

}  // namespace Shortwire
