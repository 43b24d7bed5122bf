// Bounded busy-waiting. A request/reply round trip over loopback takes tens
// of microseconds, about what it costs to put a thread to sleep and wake it
// again; spinning that long first saves both when the answer comes soon.
#pragma once

#include <chrono>
#include <thread>

namespace NNetwork {

constexpr std::chrono::microseconds SpinTime(100);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Calls ready() until it is true or SpinTime has passed; its last result.
template <typename Ready>
bool SpinUntil(Ready ready) {
  auto until = std::chrono::steady_clock::now() + SpinTime;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return ready();
    CpuRelax();
  }
}

}  // namespace NNetwork
