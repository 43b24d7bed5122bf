// The module as a multi-threaded host uses it: Lua states on their own
// threads sharing sessions, discarding and expiring them, loading and
// unloading the module, and collecting each other's proxies. Run under
// ThreadSanitizer (data races, lock-order inversions) and AddressSanitizer
// with leak checking.

#include "CommonStateHost.h"
#include "WatchDog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs each body on its own thread. A deadlock cannot be recovered from, so
// one that outlives the bound ends the program with a message.
void RunOnThreads(const std::vector<std::function<void()>>& bodies) {
  std::mutex lock;
  std::condition_variable finished;
  size_t done = 0;
  std::vector<std::thread> threads;
  for (const auto& body : bodies) {
    threads.emplace_back([&, body] {
      body();
      std::lock_guard<std::mutex> hold(lock);
      ++done;
      finished.notify_one();
    });
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    if (!finished.wait_for(hold, std::chrono::seconds(120), [&] { return done == bodies.size(); })) {
      std::fprintf(stderr, "threads still running after 120 s: deadlock\n");
      std::abort();
    }
  }
  for (auto& thread : threads) thread.join();
}

TEST(CommonStateThreads, TwoStatesOnTwoThreadsWorkOnOneSession) {
  CommonStateHost first, second;
  const std::string number = first.Run("s, n = cs.Create(); s.t = {}; return n");
  std::string firstResult, secondResult;
  RunOnThreads({
      [&] {
        firstResult = first.Run(
            "local t = s.t\n"
            "for i = 1, 500 do s['a' .. i] = i; t['a' .. i] = {i} end\n"
            "local copy = cs.DeepCopy(t); return type(copy)");
      },
      [&] {
        secondResult = second.Run(
            "s = assert(cs.Open(" + number + "))\n"
            "local t = s.t\n"
            "for i = 1, 500 do s['b' .. i] = i; t['b' .. i] = {i}; local _ = cs.ShallowCopy(s) end\n"
            "return #s");
      },
  });
  EXPECT_EQ("table", firstResult);
  EXPECT_NE("error", secondResult.substr(0, 5)) << secondResult;
  EXPECT_EQ("1001,1000,500,250", first.Run("return #s, #s.t, s.a500, s.t.b250[1]"));
  EXPECT_EQ("1001,1000,500", second.Run("return #s, #s.t, s.b500"));
}

TEST(CommonStateThreads, DiscardLeavesAnotherStatesObjectWorking) {
  CommonStateHost owner, holder;
  const std::string number = owner.Run("return select(2, cs.Create())");
  owner.Run("collectgarbage()");
  std::string opened, afterDiscard;
  std::thread([&] { opened = holder.Run("o = cs.Open(" + number + "); o.x = 1; return o.x"); }).join();
  EXPECT_EQ("1", opened);

  EXPECT_EQ("true,1", owner.Run("return cs.Discard(" + number + ")"));
  EXPECT_EQ("nil,no session bound to key '" + number + "'", owner.Run("return cs.Open(" + number + ")"));
  std::thread([&] {
    afterDiscard = holder.Run("o.x = o.x + 1; o.t = {5}; return o.x, o.t[1], cs.Stats(o).ReferenceCount");
  }).join();
  EXPECT_EQ("2,5,2", afterDiscard);  // the object and the proxy o.t
}

TEST(CommonStateThreads, IdleNumberedSessionsExpireUnlessOpened) {
  CommonStateTesting::SetWatchDogInterval(100);
  {
    CommonStateHost host;
    const std::string numbers =
        host.Run("local _, opened = cs.Create(1); local _, inspected = cs.Create(1); cs.Create('kept', 1)\n"
                 "return opened .. ',' .. inspected");
    const std::string opened = numbers.substr(0, numbers.find(','));
    const std::string inspected = numbers.substr(numbers.find(',') + 1);
    // Until the inspected session, idle all along, expires; opening the other,
    // of the same age, keeps it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (host.Run("return cs.Inspect(" + inspected + ") ~= nil") == "true" &&
           std::chrono::steady_clock::now() < until) {
      ASSERT_EQ("true", host.Run("return cs.Open(" + opened + ") ~= nil"));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ("true", host.Run("return cs.Inspect(" + opened + ") ~= nil"));
    EXPECT_EQ("nil,no session bound to key '" + inspected + "'", host.Run("return cs.Inspect(" + inspected + ")"));
    EXPECT_EQ("true", host.Run("return cs.Inspect('kept') ~= nil"));
  }
  CommonStateTesting::SetWatchDogInterval(0);
}

TEST(CommonStateThreads, LoadsInTwoStatesAndUnloadsWhenBothClose) {
  std::string lastNumber;
  {
    CommonStateHost first, second;
    lastNumber = first.Run("a = cs.Create('shared'); a.t = {1, 2}; local _, n = cs.Create(); return n");
    std::thread([&] {
      EXPECT_EQ("2", second.Run("b = cs.Open('shared'); p = b.t; c = cs.Create(); return #p"));
    }).join();
    first.Close();  // the second state still has the module and its objects
    EXPECT_EQ("1,3", second.Run("p[3] = 3; return p[1], #p"));
  }
  // The last unload gave back every registry reference; numbering goes on.
  CommonStateHost again;
  EXPECT_EQ("0,nil,no session bound to key 'shared'",
            again.Run("return cs.OverallStats().numSessions, cs.Open('shared')"));
  EXPECT_EQ("true", again.Run("local _, n = cs.Create(); return n > " + lastNumber));
}

// A proxy collected inside an operation on another session (a GC step in the
// caller's state) must not wait for its own session's lock: two threads doing
// so crosswise would deadlock.
TEST(CommonStateThreads, ThreadsCollectEachOthersProxiesMidOperation) {
  CommonStateHost first, second;
  const char* setUp =
      "local n; mine, n = cs.Create()\n"
      "mine.big = {}\n"
      "local big = mine.big; for i = 1, 200 do big[i] = {i, tostring(i)} end\n"
      "collectgarbage('setpause', 100); collectgarbage('setstepmul', 1000)\n"
      "return n";
  const std::string firstNumber = first.Run(setUp);
  const std::string secondNumber = second.Run(setUp);
  first.Run("other = cs.Open(" + secondNumber + ")");
  second.Run("other = cs.Open(" + firstNumber + ")");
  // Each round leaves 100 proxies of the other thread's session to be
  // collected during the next DeepCopy of its own, which holds its lock.
  const char* loop =
      "for round = 1, 30 do\n"
      "  for i = 1, 100 do local held = other.big[i] end\n"
      "  local copy = cs.DeepCopy(mine)\n"
      "  assert(#copy.big == 200)\n"
      "end\n"
      "return 'done'";
  std::string firstResult, secondResult;
  RunOnThreads({[&] { firstResult = first.Run(loop); }, [&] { secondResult = second.Run(loop); }});
  EXPECT_EQ("done", firstResult);
  EXPECT_EQ("done", secondResult);
  // Every proxy gave its reference back: the registry's, the owner's object
  // and the other state's object remain.
  first.Run("collectgarbage()");
  second.Run("collectgarbage()");
  EXPECT_EQ("3,200", first.Run("return cs.Stats(mine).ReferenceCount, #mine.big"));
  EXPECT_EQ("3,200", second.Run("return cs.Stats(mine).ReferenceCount, #mine.big"));
}

}  // namespace
