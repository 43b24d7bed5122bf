// Many Lua states on many threads: eight send through the one client of their
// cluster id while others create clients of new cluster ids and announce
// endpoints; when every state is closed, the client is still there and a new
// state reuses it.
#include "ClusterClients.h"
#include "RouterPeer.h"
#include "RouteseatTestState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kSenders = 8;
const int kSendsPerState = 200;
const int kChurners = 2;

TEST(RouteseatThreadTest, StatesOnThreadsShareOneClientWhileTheRegistryGrows) {
  IRTest::CRouterPeer peer("threads");
  {
    // This state announces the peer and closes at the end of the block, so its load is already off
    // the count when loadsBefore is read.
    CRouteseatState first;
    ASSERT_TRUE(first.opened);
    ASSERT_EQ("true", first.Eval("return routeseat.IRAgentLink('threads'):DiscoverIRs({'" + peer.Address() + "'})"));
  }
  // Holding this pointer keeps the client's address from being reused, so the comparison at the
  // end cannot match a different client by chance.
  const IRLink::ClientPtr client = IRLink::GetClusterClient("threads");
  const int64_t loadsBefore = IRLink::LoadCount();

  std::atomic<int> okReplies{0};
  std::atomic<int> sendersLeft{kSenders};
  std::vector<std::thread> threads;
  for (int t = 0; t < kSenders; ++t) {
    threads.emplace_back([&, t] {
      CRouteseatState state;
      if (!state.opened) return;
      const std::string result = state.Eval(
          "local link = routeseat.IRAgentLink('threads') local ok = 0 "
          // Up to a minute for the shared client's connection.
          "local deadline = os.time() + 60 "
          "repeat until link:SendCommand({command = 'Probe'}) or os.time() > deadline "
          "for i = 1, " + std::to_string(kSendsPerState) + " do "
          "  local reply = link:SendCommand({command = 'Work', proxyType = 'AGENT', n = i, thread = " +
          std::to_string(t) + "}) "
          "  if reply and reply.result == 'OK' then ok = ok + 1 end "
          "end return ok");
      // A chunk that failed gives a text starting with "error:", which atoi reads as 0, so the
      // fault shows up as a total below 1600.
      okReplies += std::atoi(result.c_str());
      --sendersLeft;
    });
  }
  for (int t = 0; t < kChurners; ++t) {
    threads.emplace_back([&, t] {
      CRouteseatState state;
      if (!state.opened) return;
      // The first 20 rounds create this thread's 20 cluster ids. Later rounds reuse them (round 20
      // is "churn-0-0" again for thread 0) to keep the registry busy while senders work, with 500
      // as the upper bound.
      for (int round = 0; round < 20 || (sendersLeft > 0 && round < 500); ++round) {
        const std::string cluster = "churn-" + std::to_string(t) + "-" + std::to_string(round % 20);
        state.Eval("local link = routeseat.IRAgentLink('" + cluster + "') link:DiscoverIRs({'" +
                   peer.Address() + "', '127.0.0.1:" + std::to_string(1 + round % 3) + "'})");
        lua_gc(state.L, LUA_GCCOLLECT, 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Both totals are 8 * 200 = 1600: each Work command must arrive and be answered OK. Probes have
  // another command name and are not counted, since their number depends on how long connecting
  // takes.
  EXPECT_EQ(kSenders * kSendsPerState, okReplies.load());
  EXPECT_EQ(static_cast<std::size_t>(kSenders * kSendsPerState), peer.Received("Work", 0, 0).size());
  EXPECT_EQ(loadsBefore, IRLink::LoadCount());

  CRouteseatState later;
  ASSERT_TRUE(later.opened);
  EXPECT_EQ("OK", later.Eval("return routeseat.IRAgentLink('threads'):SendCommand({command = 'Late'}).result"));
  EXPECT_EQ(client, IRLink::GetClusterClient("threads"));
  // Taken after the last GetClusterClient call, which locks the same mutex and would deadlock if
  // this thread already held it.
  std::lock_guard<std::mutex> lock(IRLink::g_clientsMutex);
  EXPECT_EQ(4u, IRLink::g_knownServers.size());
  // One client for "threads" and 2 * 20 for the churn ids, 41 in all.
  EXPECT_EQ(1u + kChurners * 20, IRLink::g_agentIRClients.size());
}

}  // namespace
