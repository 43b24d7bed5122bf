// Many threads writing over one connection at once, from their own threads
// and from the I/O thread (the part of a frame the socket did not take at
// once): frames must never interleave, and every reply must find its request.
// Built for ThreadSanitizer as well.
#include "Network.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace NNetwork;

namespace {

void Echo(const std::string& request, const std::string&, const ReplyFunction& reply,
          const RemainingTimeFunction&) {
  reply(request);
}

// A request whose bytes all depend on its thread and number, so that a reply
// spliced from two frames, or given to the wrong sender, never matches.
std::string MakeRequest(int thread, int number, std::size_t size) {
  std::string block;
  uint32_t state = static_cast<uint32_t>(thread * 1000003 + number);
  for (int i = 0; i < 64; ++i) {
    state = state * 1664525u + 1013904223u;
    block.push_back(static_cast<char>(state >> 24));
  }
  std::string text = std::to_string(thread) + ":" + std::to_string(number) + ":";
  text.reserve(text.size() + size);
  while (size > 0) {
    std::size_t piece = std::min(size, block.size());
    text.append(block, 0, piece);
    size -= piece;
  }
  return text;
}

struct StressCase {
  HandlerKind kind;
  int requestsPerThread;
};

class NetworkStressTest : public ::testing::TestWithParam<StressCase> {};

TEST_P(NetworkStressTest, SixteenSendersOverOneConnectionGetTheirOwnReplies) {
  constexpr int Threads = 16;
  uint16_t port = FreeLoopbackPort();
  Endpoint endpoint("127.0.0.1", std::to_string(port));
  CServer server("stress", port, Echo, GetParam().kind, nullptr, nullptr);
  server.Start();
  CClient client("stress", "", Threads, nullptr);
  client.DiscoverServers({endpoint});
  ASSERT_TRUE(WaitUntil([&] { return client.GetConnectedServers(false).count(endpoint); }));

  std::atomic<int> failed{0}, mismatched{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < Threads; ++t) {
    senders.emplace_back([&, t] {
      std::mt19937 random(t);
      for (int i = 0; i < GetParam().requestsPerThread; ++i) {
        // Mostly small frames, now and then one larger than the socket takes
        // at once, so that its rest goes out from the I/O thread.
        std::size_t size = random() % 64 == 0 ? random() % (256 * 1024) : random() % 300;
        std::string request = MakeRequest(t, i, size);
        UserReply reply = client.Send(request, 60);
        if (!reply.success)
          ++failed;
        else if (reply.response != request)
          ++mismatched;
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(0, mismatched.load());
}

INSTANTIATE_TEST_SUITE_P(HandlerKinds, NetworkStressTest,
                         ::testing::Values(StressCase{HandlerKind::Blocking, 10000},
                                           StressCase{HandlerKind::NonBlocking, 2000}),
                         [](const ::testing::TestParamInfo<StressCase>& info) {
                           return info.param.kind == HandlerKind::Blocking ? "Blocking"
                                                                           : "NonBlocking";
                         });

}  // namespace
