#include "Spin.h"

#include <algorithm>
#include <cstdio>

namespace NNetwork {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds SampleInterval(10);

std::atomic<int> s_spinners{0};
std::atomic<int> s_idleCores{0};
std::atomic<int64_t> s_sampledAt{0};  // steady clock, nanoseconds; 0: never

int Cores() {
  static const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return cores;
}

// Threads runnable on the whole machine right now, from /proc/loadavg's
// fourth field ("running/total"); -1 when it cannot be read.
int RunnableThreads() {
  FILE* file = std::fopen("/proc/loadavg", "r");
  if (!file) return -1;
  double ignored[3];
  int running = -1, total = 0;
  if (std::fscanf(file, "%lf %lf %lf %d/%d", &ignored[0], &ignored[1], &ignored[2], &running,
                  &total) != 5)
    running = -1;
  std::fclose(file);
  return running;
}

void Sample(int64_t now) {
  int runnable = RunnableThreads();
  // Our own spinners count as runnable, but their cores are ours to give.
  int idle = runnable < 0 ? Cores() / 2
                          : Cores() - runnable + s_spinners.load(std::memory_order_relaxed);
  s_idleCores.store(std::max(0, idle), std::memory_order_relaxed);
  s_sampledAt.store(now, std::memory_order_release);
}

}  // namespace

bool CSpinBudget::Enter() {
  int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    Clock::now().time_since_epoch()).count();
  int64_t sampled = s_sampledAt.load(std::memory_order_acquire);
  // One thread refreshes a stale sample; the others use the old one meanwhile.
  if (now - sampled > std::chrono::nanoseconds(SampleInterval).count() &&
      s_sampledAt.compare_exchange_strong(sampled, now, std::memory_order_acq_rel))
    Sample(now);
  if (s_spinners.fetch_add(1, std::memory_order_acq_rel) < s_idleCores.load(std::memory_order_relaxed))
    return true;
  s_spinners.fetch_sub(1, std::memory_order_acq_rel);
  return false;
}

void CSpinBudget::Leave() { s_spinners.fetch_sub(1, std::memory_order_acq_rel); }

std::chrono::nanoseconds CWaitEstimate::SpinLimit() const {
  std::chrono::nanoseconds recent(m_recentNs.load(std::memory_order_relaxed));
  if (recent > MaxSpinTime) return std::chrono::nanoseconds(0);
  return std::min<std::chrono::nanoseconds>(2 * recent, MaxSpinTime);
}

void CWaitEstimate::Record(std::chrono::nanoseconds waited) {
  // An eighth of each new wait: quick to follow a change of load, steady
  // against single outliers. Racing updates may lose one sample, which is fine.
  int64_t recent = m_recentNs.load(std::memory_order_relaxed);
  int64_t sample = std::min<int64_t>(waited.count(), 1000000000);
  m_recentNs.store(recent + (sample - recent) / 8, std::memory_order_relaxed);
}

}  // namespace NNetwork
