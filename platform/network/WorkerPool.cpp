#include "WorkerPool.h"

#include "Spin.h"

namespace NNetwork {

namespace {
constexpr std::size_t MaxSpinners = 1;
}

CWorkerPool::CWorkerPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { Run(); });
}

CWorkerPool::~CWorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void CWorkerPool::Post(std::function<void()> task) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_queued.store(m_tasks.size(), std::memory_order_release);
    // A spinning worker takes one task by itself; wake sleepers for the rest.
    wake = m_sleepers > 0 && m_tasks.size() > m_spinners.load(std::memory_order_acquire);
  }
  if (wake) m_wake.notify_one();
}

// Called under m_mutex.
bool CWorkerPool::Take(std::function<void()>& task) {
  if (m_tasks.empty()) return false;
  task = std::move(m_tasks.front());
  m_tasks.pop_front();
  m_queued.store(m_tasks.size(), std::memory_order_release);
  return true;
}

void CWorkerPool::Run() {
  for (;;) {
    std::function<void()> task;
    auto idleSince = std::chrono::steady_clock::now();
    if (m_spinners.fetch_add(1, std::memory_order_acq_rel) < MaxSpinners) {
      SpinIfIdle([this] { return m_queued.load(std::memory_order_acquire) > 0; },
                 m_taskWait.SpinLimit());
    }
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_spinners.fetch_sub(1, std::memory_order_acq_rel);
      if (!Take(task)) {
        ++m_sleepers;
        m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        --m_sleepers;
        if (!Take(task)) return;  // stopping, and nothing left to run
      }
    }
    m_taskWait.Record(std::chrono::steady_clock::now() - idleSince);
    try {
      task();
    } catch (...) {
      // A throwing user handler must not end the process; its request simply
      // stays unanswered and the sender's time-out applies.
    }
  }
}

}  // namespace NNetwork
