// Hostile peers, played over plain sockets from the wire layout: what a
// connection holds for a peer that never reads, and what a server keeps of
// what peers announce, stay bounded, and the connection ends; what a server
// holds of a peer that sends faster than its handler answers stays bounded,
// and the peer loses nothing.
#include "FramedConnection.h"
#include "Network.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/RawNode.h"
#include "testing/RequestFlood.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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

// Requests of 1 MB whose text starts with their number, which the answer repeats.
const std::size_t FloodRequests = 40;
const std::size_t FloodRequestSize = 1000000;
// What one of them counts while it waits: frame header, id, time-out,
// capability length, text, and the slot that holds it.
const std::size_t FloodRequestCost =
    Wire::HeaderSize + 14 + FloodRequestSize + CFramedConnection::WorkSlotBytes;

std::string FloodText(std::size_t n) {
  std::string text = "request " + std::to_string(n) + ";";
  text.resize(FloodRequestSize, 'p');
  return text;
}

std::string Tag(const std::string& request) { return request.substr(0, request.find(';')); }

// The slow part of a non-blocking handler, which hands its requests here:
// one answer each 5 ms, from a thread of its own.
class CSlowAnswerer {
public:
  CSlowAnswerer() : m_thread([this] { Run(); }) {}
  ~CSlowAnswerer() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }
  void Add(std::string answer, ReplyFunction reply) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_waiting.emplace_back(std::move(answer), std::move(reply));
    }
    m_wake.notify_one();
  }

private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
      if (m_stopping) return;
      std::pair<std::string, ReplyFunction> next = std::move(m_waiting.front());
      m_waiting.pop_front();
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the handler's pace
      next.second(next.first);
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::pair<std::string, ReplyFunction>> m_waiting;
  bool m_stopping = false;
  std::thread m_thread;
};

class SlowHandlerTest : public ::testing::TestWithParam<HandlerKind> {};

// A client sends 1 MB requests without stopping to a server whose handler
// takes 5 ms over each, one at a time (a blocking one on the workers, in
// whose queue the rest wait; a non-blocking one hands them to a slow thread). The server stops
// reading while 1 MiB of requests waits, so it holds no more than that and
// the request that crossed it; the client loses nothing, and each answer
// goes to its own request.
TEST_P(SlowHandlerTest, AServerReadsNoFasterThanItsHandlerAnswers) {
  const uint16_t port = FreeLoopbackPort();
  CSlowAnswerer answerer;
  std::mutex oneAtATime;
  const HandlerKind kind = GetParam();
  CServer server("cluster", port,
                 [&](const std::string& request, const std::string&, const ReplyFunction& reply,
                     const RemainingTimeFunction&) {
                   if (kind == HandlerKind::NonBlocking) return answerer.Add(Tag(request), reply);
                   std::lock_guard<std::mutex> lock(oneAtATime);
                   std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the handler's pace
                   reply(Tag(request));
                 },
                 kind, nullptr, nullptr);
  server.Start();
  CRequestFlood client(port, "cluster");
  ASSERT_TRUE(client.Welcomed());

  client.Send(FloodRequests, FloodText);
  const std::map<std::size_t, std::string> replies = client.Replies(FloodRequests);
  EXPECT_TRUE(client.Sent());
  EXPECT_EQ(FloodRequests, replies.size());
  for (const auto& reply : replies) EXPECT_EQ("request " + std::to_string(reply.first), reply.second);
  EXPECT_LE(CFramedConnection::PeakHeldWorkBytes(), CFramedConnection::ReadPauseBytes + FloodRequestCost);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlowHandlerTest,
                         ::testing::Values(HandlerKind::Blocking, HandlerKind::NonBlocking),
                         [](const ::testing::TestParamInfo<HandlerKind>& info) {
                           return info.param == HandlerKind::Blocking ? "Blocking" : "NonBlocking";
                         });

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
