// Adaptive busy-waiting. A request/reply round trip over loopback takes tens
// of microseconds, about what it costs to put a thread to sleep and wake it
// again; spinning that long first saves both when the answer comes soon. It
// only pays while a core would otherwise idle: on a busy machine a spinner
// takes the core from the thread that would produce the answer, so spinners
// are bounded by the cores left idle, and each spins only about as long as
// recent waits took.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace NNetwork {

// The longest spin, and the recent wait beyond which sleeping costs little.
constexpr std::chrono::microseconds MaxSpinTime(200);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Process-wide count of spinning threads, held to the cores found idle
// (sampled from the kernel's count of runnable threads every few ms).
class CSpinBudget {
public:
  // True when the caller may spin; it then calls Leave once done.
  static bool Enter();
  static void Leave();
};

// Recent wait times of one kind (smoothed), and how long the next wait may spin.
class CWaitEstimate {
public:
  // Zero when recent waits were longer than MaxSpinTime.
  std::chrono::nanoseconds SpinLimit() const;
  void Record(std::chrono::nanoseconds waited);

private:
  std::atomic<int64_t> m_recentNs{20000};
};

// Calls ready() until it is true or limit has passed; its last result.
template <typename Ready>
bool SpinUntil(Ready ready, std::chrono::nanoseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return ready();
    CpuRelax();
  }
}

// Spins for ready() within limit when the budget allows; its last result.
template <typename Ready>
bool SpinIfIdle(Ready ready, std::chrono::nanoseconds limit) {
  if (limit.count() <= 0 || !CSpinBudget::Enter()) return ready();
  bool result = SpinUntil(ready, limit);
  CSpinBudget::Leave();
  return result;
}

}  // namespace NNetwork
