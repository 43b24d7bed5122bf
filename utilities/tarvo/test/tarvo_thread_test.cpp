// Four Lua states on four threads add and cancel tasks while runs go on, on
// shared and own queues, then unload one after the other.
#include "HttpPeer.h"
#include "TarvoTestState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;

TEST(TarvoThreadTest, StatesAddAndCancelDuringRuns) {
  TarvoTest::CHttpPeer peer(milliseconds(5));
  std::vector<std::thread> threads;
  std::vector<std::string> failures(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      CTarvoState state;
      if (!state.loaded) {
        failures[t] = "not loaded";
        return;
      }
      const std::string prefix = "s" + std::to_string(t) + "_";
      for (int i = 0; i < 30 && failures[t].empty(); ++i) {
        const std::string id = prefix + std::to_string(i);
        const std::string queue = i % 2 ? "'shared'" : "'own" + std::to_string(t) + "'";
        const std::string added =
            state.Eval("tarvo.AddTask({url = '" + peer.Url("/" + id) +
                       "', method = 'GET', id = '" + id + "', due_in = 0, forever = true}, " +
                       queue + ")");
        if (!added.empty()) failures[t] = added;
        std::this_thread::sleep_for(milliseconds(3));
        if (i % 3) state.Eval("tarvo.CancelTask('" + id + "')");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ("", failure);
  EXPECT_GT(peer.Requests().size(), 0u);
}
