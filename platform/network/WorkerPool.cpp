#include "WorkerPool.h"

#include "Spin.h"

namespace NNetwork {

namespace {
constexpr std::size_t MaxSpinners = 1;
}

CWorkerPool::CWorkerPool(std::size_t threads) : m_state(std::make_shared<CState>()) {
  for (std::size_t i = 0; i < threads; ++i)
    m_threads.emplace_back([state = m_state] { state->Run(); });
}

CWorkerPool::~CWorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stopping = true;
  }
  m_state->wake.notify_all();
  const std::thread::id self = std::this_thread::get_id();
  for (std::thread& thread : m_threads) {
    if (thread.get_id() == self)
      thread.detach();  // joining itself would throw; it holds the state until it returns
    else
      thread.join();
  }
}

void CWorkerPool::Post(std::function<void()> task) {
  CState& state = *m_state;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.tasks.push_back(std::move(task));
    state.queued.store(state.tasks.size(), std::memory_order_release);
    // A spinning worker takes one task by itself; wake sleepers for the rest.
    wake = state.sleepers > 0 && state.tasks.size() > state.spinners.load(std::memory_order_acquire);
  }
  if (wake) state.wake.notify_one();
}

bool CWorkerPool::CState::Take(std::function<void()>& task) {
  if (tasks.empty()) return false;
  task = std::move(tasks.front());
  tasks.pop_front();
  queued.store(tasks.size(), std::memory_order_release);
  return true;
}

void CWorkerPool::CState::Run() {
  for (;;) {
    std::function<void()> task;
    auto idleSince = std::chrono::steady_clock::now();
    if (spinners.fetch_add(1, std::memory_order_acq_rel) < MaxSpinners) {
      SpinIfIdle([this] { return queued.load(std::memory_order_acquire) > 0; },
                 taskWait.SpinLimit());
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      spinners.fetch_sub(1, std::memory_order_acq_rel);
      if (!Take(task)) {
        ++sleepers;
        wake.wait(lock, [this] { return stopping || !tasks.empty(); });
        --sleepers;
        if (!Take(task)) return;  // stopping, and nothing left to run
      }
    }
    taskWait.Record(std::chrono::steady_clock::now() - idleSince);
    try {
      task();
    } catch (...) {
      // A throwing user handler must not end the process; its request simply
      // stays unanswered and the sender's time-out applies.
    }
  }
}

}  // namespace NNetwork
