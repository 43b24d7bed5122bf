// Hostile peers, played over plain sockets from the wire layout: what a
// connection holds for a peer that never reads, and what a server keeps of
// what peers announce, stay bounded, and the connection ends.
#include "FramedConnection.h"
#include "Network.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/RawNode.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>

using namespace NNetwork;

namespace {

const std::size_t Bound = CFramedConnection::MaxUnsentBytes;

std::string HelloBody(const std::string& cluster) {
  return std::string(1, '\x01') + CRawNode::Text16(cluster);
}

std::string RequestBody(const std::string& text) {
  return std::string(8, '\0') + CRawNode::BigEndian(5, 4) + CRawNode::Text16("") + text;
}

std::string SiblingBody(const std::string& cluster, const std::string& ip, uint16_t port) {
  return CRawNode::Text16(cluster) + CRawNode::Text16(ip) + CRawNode::BigEndian(port, 2);
}

// Sends the frame that many times, in batches, then Pongs (which ask for
// nothing) while the answers are made; true once the connection failed.
bool FloodUntilDropped(CRawNode& peer, const std::string& frame, std::size_t frames) {
  std::string batch;
  const std::size_t most = std::max<std::size_t>(1, frames / 64);
  for (std::size_t n = 0; n < most && batch.size() < 64 * 1024; ++n) batch += frame;
  const std::size_t framesPerBatch = batch.size() / frame.size();
  for (std::size_t sent = 0; sent < frames; sent += framesPerBatch)
    if (!peer.Send(batch)) return true;
  return WaitUntil([&] { return !peer.Write(CRawNode::Pong, ""); });
}

// Pings whose Pongs (each queued at 37 bytes) come to twice the bound and
// more, beyond what the sockets take.
const std::size_t PingFlood = 5000000;

struct FloodCase {
  const char* name;
  std::string frame;
  std::size_t frames;  // enough that their answers come to well over the bound
};

class UnreadAnswersTest : public ::testing::TestWithParam<FloodCase> {};

// A client that knows the cluster id asks and never reads the answers: the
// server holds at most the bound for it, then drops it.
TEST_P(UnreadAnswersTest, AServerDropsAClientThatNeverReads) {
  const uint16_t port = FreeLoopbackPort();
  const std::string big(256 * 1024, 'r');
  CServer server("cluster", port,
                 [&](const std::string&, const std::string&, const ReplyFunction& reply,
                     const RemainingTimeFunction&) { reply(big); },
                 nullptr, nullptr);
  server.Start();
  CRawNode client;
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(client.Write(CRawNode::Hello, HelloBody("cluster")));
  ASSERT_EQ(CRawNode::WelcomeType, client.Read().type);

  EXPECT_TRUE(FloodUntilDropped(client, GetParam().frame, GetParam().frames));
  EXPECT_LE(CFramedConnection::PeakUnsentBytes(), Bound);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, UnreadAnswersTest,
    ::testing::Values(FloodCase{"Pings", CRawNode::FrameBytes(CRawNode::Ping, ""), PingFlood},
                      FloodCase{"Requests", CRawNode::FrameBytes(CRawNode::RequestType, RequestBody("q")),
                                1000}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return info.param.name; });

// A node that welcomes the client, then pings it and never reads: the client
// drops the connection past the bound, and a request waiting there without
// a time-out fails.
TEST(UnreadAnswers, AClientDropsANodeThatNeverReads) {
  CRawNode node;
  std::promise<UserReply> reply;
  CClient client("cluster", "", 500, nullptr);
  client.DiscoverServers({Endpoint("127.0.0.1", node.Port())});
  ASSERT_TRUE(node.Accept());
  ASSERT_EQ(CRawNode::Hello, node.Read().type);
  node.Welcome();
  const Endpoint at("127.0.0.1", node.Port());
  ASSERT_TRUE(WaitUntil([&] { return client.GetConnectedServers(false).count(at) > 0; }));
  client.Send(at, "held", NoTimeout, [&](const UserReply& answer) { reply.set_value(answer); });

  EXPECT_TRUE(FloodUntilDropped(node, CRawNode::FrameBytes(CRawNode::Ping, ""), PingFlood));
  EXPECT_LE(CFramedConnection::PeakUnsentBytes(), Bound);
  std::future<UserReply> ended = reply.get_future();
  ASSERT_EQ(std::future_status::ready, ended.wait_for(std::chrono::seconds(30)));
  EXPECT_FALSE(ended.get().success);
}

class SiblingTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_port = FreeLoopbackPort();
    m_server = std::make_unique<CServer>("cluster", m_port, nullptr, nullptr, nullptr);
    m_server->Start();
  }

  // The server's answer to one announcement on a connection of its own.
  int Announce(const std::string& ip, uint16_t port) {
    CRawNode sibling;
    if (!sibling.Connect(m_port) ||
        !sibling.Write(CRawNode::SiblingType, SiblingBody("cluster", ip, port)))
      return -1;
    return sibling.Read().type;
  }

  uint16_t m_port = 0;
  std::unique_ptr<CServer> m_server;
};

TEST_F(SiblingTest, AnAddressOfAHostNameIsKeptALongerOneRefused) {
  const std::string longest(255, 'h');
  struct {
    std::string ip;
    int answer;
  } cases[] = {{longest, CRawNode::WelcomeType}, {longest + "h", CRawNode::RefuseType}};
  for (const auto& each : cases) EXPECT_EQ(each.answer, Announce(each.ip, 1)) << each.ip.size();
  EXPECT_EQ(std::set<Endpoint>{Endpoint(longest, "1")}, m_server->GetKnownSiblings());
}

// Past the bound a new sibling is refused; those already listed are still
// welcomed.
TEST_F(SiblingTest, SiblingsAreKeptUpToTheBound) {
  const int kept = 1024;
  for (int n = 0; n < kept + 8; ++n)
    ASSERT_EQ(n < kept ? CRawNode::WelcomeType : CRawNode::RefuseType,
              Announce("10.0." + std::to_string(n / 256) + "." + std::to_string(n % 256), 7000))
        << n;
  EXPECT_EQ(std::size_t(kept), m_server->GetKnownSiblings().size());
  EXPECT_EQ(CRawNode::WelcomeType, Announce("10.0.0.0", 7000));
}

// Announcements piled on one connection that never reads its answer: the
// first counts, the connection ends.
TEST_F(SiblingTest, AConnectionCarriesOneAnnouncement) {
  CRawNode sibling;
  ASSERT_TRUE(sibling.Connect(m_port));
  std::string announcements;
  for (int n = 0; n < 100; ++n)
    announcements += CRawNode::FrameBytes(CRawNode::SiblingType,
                                          SiblingBody("cluster", "10.1.0." + std::to_string(n), 1));
  ASSERT_TRUE(sibling.Send(announcements));
  ASSERT_TRUE(WaitUntil([&] { return !m_server->GetKnownSiblings().empty(); }));
  EXPECT_TRUE(WaitUntil([&] { return !sibling.Write(CRawNode::Pong, ""); }));
  EXPECT_EQ(std::set<Endpoint>{Endpoint("10.1.0.0", "1")}, m_server->GetKnownSiblings());
}

// A header that announces the largest frame, then a little of its body: the
// server holds what arrived, not what the header announced.
TEST(AnnouncedFrames, AReadBufferGrowsWithWhatArrived) {
  const uint16_t port = FreeLoopbackPort();
  CServer server("cluster", port, nullptr, nullptr, nullptr);
  server.Start();
  CRawNode stranger;
  ASSERT_TRUE(stranger.Connect(port));
  const std::size_t arrived = 1u << 20;
  ASSERT_TRUE(stranger.Send(CRawNode::BigEndian(Wire::MaxBodySize, 4) + static_cast<char>(CRawNode::Hello) +
                            std::string(arrived, 'x')));
  ASSERT_TRUE(WaitUntil([&] { return CFramedConnection::PeakReadBufferBytes() >= arrived; }));
  EXPECT_LT(CFramedConnection::PeakReadBufferBytes(), 4 * arrived);
}

// Before its Hello a client is answered nothing: a Ping then closes the
// connection, so that a stranger to the cluster cannot have answers queued.
TEST(BeforeHello, APingClosesTheConnectionUnanswered) {
  const uint16_t port = FreeLoopbackPort();
  CServer server("cluster", port, nullptr, nullptr, nullptr);
  server.Start();
  CRawNode stranger;
  ASSERT_TRUE(stranger.Connect(port));
  ASSERT_TRUE(stranger.Write(CRawNode::Ping, ""));
  EXPECT_EQ(-1, stranger.Read().type);
}

}  // namespace
