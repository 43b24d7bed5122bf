/*
 * Checks the figures against the test process itself: fixed values first, then that one more
 * thread and one more open file each raise their count by exactly one.
 */
#include "ProcessInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(ProcessInfo, FollowsTheProcess) {
  const CProcessInfo info;
  EXPECT_EQ(getpid(), info.GetProcessId());
  EXPECT_EQ(0, info.GetGDIObjects());
  EXPECT_EQ(nullptr, info.GetVersionResourceString());
  EXPECT_GT(info.GetMemoryUsage(), 0);
  EXPECT_GE(info.GetUptimeMiliSeconds(), 0);

  const int64_t threads = info.GetNumberOfThreads();
  const int64_t handles = info.GetHandleCount();
  std::mutex lock;
  std::condition_variable release;
  bool done = false;
  std::thread waiting([&] {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate keeps the thread parked through spurious wakeups, so it still exists when the
    // threads are counted.
    release.wait(hold, [&] { return done; });
  });
  FILE* file = std::tmpfile();
  EXPECT_EQ(threads + 1, info.GetNumberOfThreads());
  EXPECT_EQ(handles + 1, info.GetHandleCount());
  std::fclose(file);
  {
    // Setting the flag under the mutex ensures the waiting thread cannot miss the wakeup.
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  release.notify_one();
  waiting.join();
}

}  // namespace
