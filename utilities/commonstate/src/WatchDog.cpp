/*
 * Runs a thread that expires idle sessions once per interval until StopWatchDog clears the flag,
 * wakes the thread and joins it.
 */
#include "WatchDog.h"

#include "Registry.h"

#include <atomic>
#include <chrono>
#include <new>

WatchDog g_watchDog;

namespace {

std::atomic<uint64_t> s_testIntervalMs{0};

void RunWatchDog() {
  std::unique_lock<std::mutex> lock(g_watchDog.hStopEventMutex);
  while (g_watchDog.hasToRun) {
    // The predicate ignores spurious wakeups and notices a stop set before the wait; a timeout
    // returns false and leads to a pass.
    const bool stopped = g_watchDog.hStopEvent.wait_for(
        lock, std::chrono::milliseconds(g_watchDog.intervalMs), [] { return !g_watchDog.hasToRun; });
    if (stopped) break;
    // Released during the pass so StopWatchDog can set the flag meanwhile; the loop condition then
    // sees it.
    lock.unlock();
    try {
      Registry::ExpireIdleSessions();
    } catch (const std::bad_alloc&) {
      // Out of memory for the pass's list: the next pass tries again.
    }
    lock.lock();
  }
}

}  // namespace

void StartWatchDog() {
  const uint64_t testInterval = s_testIntervalMs.load();
  g_watchDog.intervalMs = testInterval ? testInterval : 60000;
  g_watchDog.hasToRun = true;
  g_watchDog.hThread = std::thread(RunWatchDog);
}

void StopWatchDog() {
  {
    std::lock_guard<std::mutex> hold(g_watchDog.hStopEventMutex);
    g_watchDog.hasToRun = false;
  }
  g_watchDog.hStopEvent.notify_all();
  if (g_watchDog.hThread.joinable()) g_watchDog.hThread.join();
}

void CommonStateTesting::SetWatchDogInterval(uint64_t intervalMs) { s_testIntervalMs.store(intervalMs); }
