// The clockwell module loaded by a host: two Lua states on two threads over
// one cluster client (run under ThreadSanitizer too), and an object used after
// the module's last unload (run under AddressSanitizer).

#include "TimeServer.h"
#include "lgHostState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// "true" when the cluster time of clock is the local clock moved by seconds
// (os.time() counts whole seconds).
std::string Near(const char* clock, int seconds) {
  return std::string("return math.abs(") + clock + ":GetTime() - os.time() - " + std::to_string(seconds) +
         ") < 1.5";
}

TEST(ClockwellHost, TwoStatesOnTwoThreadsShareTheClusterClient) {
  CTimeServer ahead("shared-cluster", 3600 * 1000);
  // Loaded here first: ThreadSanitizer cannot see that the dynamic loader
  // serialises two threads loading one library.
  LuaHostState state;
  EXPECT_EQ("", state.Run("clock = require('clockwell').Clockwell('shared-cluster')"));
  std::atomic<bool> added{false};
  std::string seenByOther;
  std::thread other([&] {
    LuaHostState state;
    EXPECT_EQ("", state.Run("clock = require('clockwell').Clockwell('shared-cluster')"));
    while (!added) std::this_thread::yield();
    // The client asks again 10 seconds after a round with no server; a
    // loaded machine may take rounds more.
    const auto until = Clock::now() + std::chrono::seconds(60);
    do {
      seenByOther = state.Run(Near("clock", 3600));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (seenByOther != "true" && Clock::now() < until);
  });
  EXPECT_EQ("", state.Run("clock:AddKnownServer('127.0.0.1', " + std::to_string(ahead.Port()) + ")"));
  added = true;
  for (int i = 0; i < 200; ++i) state.Run(Near("clock", 3600));
  other.join();
  EXPECT_EQ("true", seenByOther);
  EXPECT_EQ("true", state.Run(Near("clock", 3600)));
}

TEST(ClockwellHost, AnObjectKeptAfterTheLastUnloadStillWorks) {
  LuaHostState state;
  ASSERT_EQ("", state.Run("clock = require('clockwell').Clockwell('kept-cluster')"));
  // The module table and its sentinel go; the object stays.
  ASSERT_EQ("", state.Run("package.loaded.clockwell = nil; clockwell = nil; collectgarbage(); collectgarbage()"));
  EXPECT_EQ("true", state.Run(Near("clock", 0)));
  EXPECT_EQ("", state.Run("clock:AddKnownServer('127.0.0.1', 1)"));
  EXPECT_EQ("2024-01-31 23:59:59.250", state.Run("return clock:GetHumanReadableTimeFromDouble(1706745599.25)"));
  // Loaded again, the module starts a fresh registry.
  EXPECT_EQ("", state.Run("again = require('clockwell').Clockwell('kept-cluster')"));
  EXPECT_EQ("true", state.Run(Near("again", 0)));
  EXPECT_EQ("", state.Run("clock = nil; collectgarbage()"));
}

}  // namespace
