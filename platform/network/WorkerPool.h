// Threads that run user handlers and callbacks, so that a slow handler never
// holds up the socket I/O thread.
#pragma once

#include "Spin.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace NNetwork {

class CWorkerPool {
public:
  explicit CWorkerPool(std::size_t threads);
  // Runs what is queued, then joins; never called from one of its own tasks.
  ~CWorkerPool();
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;

  void Post(std::function<void()> task);

private:
  void Run();
  bool Take(std::function<void()>& task);

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  std::size_t m_sleepers = 0;
  bool m_stopping = false;
  // One idle worker at a time watches the queue for a while before sleeping.
  std::atomic<std::size_t> m_queued{0};
  std::atomic<std::size_t> m_spinners{0};
  CWaitEstimate m_taskWait;  // how long idle workers waited for work lately
  std::vector<std::thread> m_threads;
};

}  // namespace NNetwork
