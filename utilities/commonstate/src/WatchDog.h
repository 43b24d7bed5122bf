#pragma once
// The thread that expires idle numbered sessions: started by the first load
// of the module in the process, stopped by the last unload. It wakes every
// intervalMs (60 s) and makes one pass over the registry.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct WatchDog {
  std::thread hThread;
  uint64_t intervalMs = 60000;
  std::condition_variable hStopEvent;
  std::mutex hStopEventMutex;
  bool hasToRun = false;
};

extern WatchDog g_watchDog;

// Both under g_startupCs. Start throws std::system_error when no thread can be made.
void StartWatchDog();
void StopWatchDog();

namespace CommonStateTesting {
// The interval of watchdogs started from now on; 0 restores 60 s. For tests
// that watch sessions expire.
void SetWatchDogInterval(uint64_t intervalMs);
}  // namespace CommonStateTesting
