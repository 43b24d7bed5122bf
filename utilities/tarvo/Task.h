// A timed task: its delay, how often it runs, its cancellation and its timer
// on the dispatcher of its queue. Runs happen on the queue's worker thread;
// Cancel comes from a Lua thread, so the flags are atomic and the timer is
// touched only under m_lock.
#pragma once

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Tarvo {

class CQueue;

class CTask : public std::enable_shared_from_this<CTask> {
public:
  CTask(const std::shared_ptr<CQueue>& queue, const std::string& id, uint64_t dueIn,
        uint64_t times, bool forever, bool useLock, const std::string& lockName,
        uint64_t lockTimeout);
  virtual ~CTask();
  CTask(const CTask&) = delete;
  CTask& operator=(const CTask&) = delete;

  // The run itself, on the queue's worker thread.
  virtual bool Execute() { return true; }

  const std::string& GetId() const { return m_id; }
  int64_t GetInternalId() const { return m_internalId; }
  uint64_t GetDueTime() const { return m_dueIn; }
  uint64_t GetTimes() const { return m_times; }
  bool IsStillValid() const { return m_stillValid; }
  bool IsCancelled() const { return m_isCancelled; }

  // Arms the timer m_dueIn seconds from now; a cancelled task is never armed.
  void Queue();
  void Cancel();
  // Counts the run about to start; false once it is the last one.
  bool UpdateTaskCounters();

protected:
  const std::string m_id;
  const int64_t m_internalId;
  const uint64_t m_dueIn;
  uint64_t m_times;
  const uint64_t m_lock_timeout;
  const std::string m_lock_name;
  const bool m_forever;
  std::atomic<bool> m_stillValid{true};
  std::atomic<bool> m_isCancelled{false};
  const bool m_useLock;

private:
  static int64_t GetNextInternalTaskId();

  std::recursive_mutex m_lock;
  boost::asio::steady_timer m_timer;
  const std::shared_ptr<CQueue> m_queue;
};

}  // namespace Tarvo
