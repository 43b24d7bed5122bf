// The blocking first-in first-out queue through which poll mode hands events
// from SMPP library threads to the Lua thread that polls. No size limit.
// Time-outs are milliseconds as unsigned 32-bit numbers; 0 never waits. A
// waiter spins briefly before it sleeps (when cores are idle): an event that
// follows within microseconds is then taken without a wake-up.
#pragma once

#include "Spin.h"

#include <atomic>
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
      m_size.store(m_items.size(), std::memory_order_release);
    }
    m_sync.Condition.notify_one();
  }

  // The oldest item; false when none came within the time-out.
  bool pop(T& out, uint32_t timeoutMs) {
    SpinFor(timeoutMs);
    std::unique_lock<std::mutex> lock(m_sync.Mutex);
    if (m_items.empty()) {
      if (timeoutMs == 0) return false;
      m_sync.Condition.wait_until(lock, Deadline(timeoutMs), [this] { return !m_items.empty(); });
      if (m_items.empty()) return false;
    }
    out = std::move(m_items.front());
    m_items.pop_front();
    m_size.store(m_items.size(), std::memory_order_release);
    return true;
  }

  // Every queued item, oldest first, after waiting for the first one.
  std::vector<T> pop_all(uint32_t timeoutMs) {
    SpinFor(timeoutMs);
    std::unique_lock<std::mutex> lock(m_sync.Mutex);
    if (m_items.empty() && timeoutMs != 0)
      m_sync.Condition.wait_until(lock, Deadline(timeoutMs), [this] { return !m_items.empty(); });
    std::vector<T> all;
    all.reserve(m_items.size());
    for (T& item : m_items) all.push_back(std::move(item));
    m_items.clear();
    m_size.store(0, std::memory_order_release);
    return all;
  }

private:
  void SpinFor(uint32_t timeoutMs) const {
    if (timeoutMs > 0)
      NNetwork::SpinIfIdle([this] { return m_size.load(std::memory_order_acquire) > 0; }, std::chrono::microseconds(100));
  }

  static std::chrono::steady_clock::time_point Deadline(uint32_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  }

  SyncObject m_sync;
  std::deque<T> m_items;
  std::atomic<std::size_t> m_size{0};  // m_items' size, read without the lock
};

}  // namespace Shortwire
