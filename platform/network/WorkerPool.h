// Threads that run user handlers and callbacks, so that a slow handler never
// holds up the socket I/O thread.
#pragma once

#include "Spin.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace NNetwork {

class CWorkerPool {
public:
  explicit CWorkerPool(std::size_t threads);
  // Has what is queued run, then joins the workers. Called from one of its
  // own tasks (a handler that drops the last reference to its owner), it
  // leaves that worker to finish the task and exit by itself.
  ~CWorkerPool();
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;

  void Post(std::function<void()> task);

  // The threads a server runs its handlers on.
  static std::size_t HandlerThreads() {
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
  }

private:
  // Shared with the workers, so that one the pool was destroyed from still
  // has it when its task returns.
  struct CState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::size_t sleepers = 0;
    bool stopping = false;
    // One idle worker at a time watches the queue for a while before sleeping.
    std::atomic<std::size_t> queued{0};
    std::atomic<std::size_t> spinners{0};
    CWaitEstimate taskWait;  // how long idle workers waited for work lately

    void Run();
    bool Take(std::function<void()>& task);  // called under mutex
  };

  std::shared_ptr<CState> m_state;
  std::vector<std::thread> m_threads;
};

}  // namespace NNetwork
