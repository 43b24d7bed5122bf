// Hostile peers, played over plain sockets from the wire layout: what a
// connection holds for a peer that never reads, and what a server keeps of
// what peers announce, stay bounded, and the connection ends; what a server
// holds of peers that send faster than its handlers take their requests
// stays bounded, and no peer whose connection is open loses anything.
#include "FramedConnection.h"
#include "Network.h"
#include "WorkerPool.h"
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
// nothing) while the answers are made, for as long as what they queue
// grows; true once the connection failed.
bool FloodUntilDropped(CRawNode& peer, const std::string& frame, std::size_t frames) {
  std::string batch;
  const std::size_t most = std::max<std::size_t>(1, frames / 64);
  for (std::size_t n = 0; n < most && batch.size() < 64 * 1024; ++n) batch += frame;
  const std::size_t framesPerBatch = batch.size() / frame.size();
  for (std::size_t sent = 0; sent < frames; sent += framesPerBatch)
    if (!peer.Send(batch)) return true;
  return WaitWhileMoving([&] { return !peer.Write(CRawNode::Pong, ""); }, &CFramedConnection::PeakUnsentBytes);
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

// Requests whose text starts with their number, which the answer repeats.
std::string RequestText(std::size_t n, std::size_t size) {
  std::string text = "request " + std::to_string(n) + ";";
  if (text.size() < size) text.resize(size, 'p');
  return text;
}

std::string Tag(const std::string& request) { return request.substr(0, request.find(';')); }

// What a request of that text size counts while it waits: frame header, id,
// time-out, capability length, text, and the slot that holds it.
std::size_t RequestCost(std::size_t size) {
  return Wire::HeaderSize + 14 + size + CFramedConnection::WorkSlotBytes;
}

// How many requests of that cost are read before the work they hold reaches the pause.
std::size_t ReadBeforePause(std::size_t pause, std::size_t cost) { return (pause + cost - 1) / cost; }

const std::size_t HandlerThreads = CWorkerPool::HandlerThreads();

// What a test's handler does with each request while its gate is closed.
enum class Handling {
  Keep,            // keeps the reply function: the request is taken
  HoldUntilTaken,  // passes it on to a queue that nothing takes from yet
  BlockWorker,     // a blocking handler that waits for the gate
};

// The handler of a test server and its gate. Opening the gate takes and
// answers every request kept so far with its tag, and every later one at once.
class CGate {
public:
  RequestHandler Handler(Handling handling) {
    return [this, handling](const std::string& request, const std::string&, const ReplyFunction& reply,
                            const RemainingTimeFunction&) {
      TakenFunction taken = handling == Handling::HoldUntilTaken ? HoldUntilTaken() : TakenFunction();
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_calls;
      if (handling == Handling::BlockWorker) m_opened.wait(lock, [this] { return m_open; });
      if (!m_open) return m_kept.push_back(CKept{Tag(request), reply, taken});
      lock.unlock();
      if (taken) taken();
      reply(Tag(request));
    };
  }
  std::size_t Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  void Open() {
    std::vector<CKept> kept;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = true;
      kept.swap(m_kept);
    }
    m_opened.notify_all();
    for (CKept& each : kept) {
      if (each.taken) each.taken();
      each.reply(each.tag);
    }
  }

private:
  struct CKept {
    std::string tag;
    ReplyFunction reply;
    TakenFunction taken;
  };
  std::mutex m_mutex;
  std::condition_variable m_opened;
  bool m_open = false;
  std::size_t m_calls = 0;
  std::vector<CKept> m_kept;
};

// A server whose gate opens before it stops, so that no handler thread waits
// on it while the server joins them.
struct CGatedServer {
  CGatedServer(uint16_t port, HandlerKind kind, Handling handling)
      : server("cluster", port, gate.Handler(handling), kind, nullptr, nullptr) {
    server.Start();
  }
  ~CGatedServer() {
    gate.Open();
    server.StopService();
  }
  CGate gate;
  CServer server;
};

// Every request read on the connection is answered once the gate opens, each
// with its own tag.
void ExpectEveryReply(CRequestFlood& client, std::size_t requests) {
  const std::map<std::size_t, std::string> replies = client.Replies(requests);
  EXPECT_TRUE(client.Sent());
  ASSERT_EQ(requests, replies.size());
  for (const auto& reply : replies) EXPECT_EQ("request " + std::to_string(reply.first), reply.second);
}

const std::size_t Megabyte = 1000000;

struct TakingCase {
  const char* name;
  HandlerKind kind;
  Handling handling;
  std::size_t requests, size;
  // How many requests the handler is given before the server stops reading
  // the connection; the number sent when it reads them all.
  std::size_t least, most;
};

// A request counts against its connection until its handler has taken it: a
// worker started on it, a non-blocking handler returned, or, held until
// taken, nothing took it yet. The client sends without waiting; nothing is
// answered until the gate opens. Where the held work reaches the pause, the
// server reads no further (and Pings the client); where the handlers take the
// requests, it reads them all. Either way every request is answered in the end.
TEST(TakenWork, ARequestCountsUntilItsHandlerHasTakenIt) {
  const std::size_t big = ReadBeforePause(CFramedConnection::ReadPauseBytes, RequestCost(Megabyte));
  const std::size_t small = ReadBeforePause(CFramedConnection::ReadPauseBytes, RequestCost(16));
  const TakingCase cases[] = {
      {"a blocking handler keeps its replies", HandlerKind::Blocking, Handling::Keep, 40, Megabyte, 40, 40},
      {"a non-blocking handler keeps its replies", HandlerKind::NonBlocking, Handling::Keep, 40, Megabyte, 40, 40},
      {"a non-blocking handler holds them until taken", HandlerKind::NonBlocking, Handling::HoldUntilTaken, 40,
       Megabyte, big, big},
      // A worker lets its request go when it starts and counts it again once
      // its handler holds it: one more per handler thread may be read meanwhile.
      {"a blocking handler holds them until taken", HandlerKind::Blocking, Handling::HoldUntilTaken, 40, Megabyte,
       big, big + HandlerThreads},
      {"every handler thread busy, the rest queued for one", HandlerKind::Blocking, Handling::BlockWorker, 40,
       Megabyte, HandlerThreads, HandlerThreads},
      {"small requests held, each counting its slot", HandlerKind::NonBlocking, Handling::HoldUntilTaken, 3000, 16,
       small, small},
  };
  for (const TakingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t port = FreeLoopbackPort();
    CGatedServer server(port, c.kind, c.handling);
    CRequestFlood client(port, "cluster");
    ASSERT_TRUE(client.Welcomed());
    client.Send(c.requests, [&c](std::size_t n) { return RequestText(n, c.size); });
    if (c.most == c.requests) {
      // 40 MB, which ThreadSanitizer on a busy machine reads slowly.
      EXPECT_TRUE(WaitWhileMoving([&] { return server.gate.Calls() == c.requests; },
                                  [&] { return server.gate.Calls(); }));
    } else {
      ASSERT_TRUE(client.WaitPing());
      client.WaitSentOrBlocked();
      // A blocking handler is called once its worker starts, which may be after the pause.
      EXPECT_TRUE(WaitWhileMoving([&] { return server.gate.Calls() >= c.least; }, [&] { return server.gate.Calls(); }))
          << server.gate.Calls();
      EXPECT_GE(c.most, server.gate.Calls());
    }
    server.gate.Open();
    ExpectEveryReply(client, c.requests);
  }
}

// Requests of 1 MB, held until taken, on connections of their own, each left
// open or closed once its reading paused, until the server's handlers hold
// enough of them to fill the server's total, which stops every connection:
// a connection then gets no Welcome. Gives the number of connections.
std::size_t FillTheServer(uint16_t port, CGatedServer& server, std::vector<std::unique_ptr<CRequestFlood>>& kept,
                          bool keepOpen) {
  const std::size_t full = ReadBeforePause(CFramedConnection::ServerPauseBytes, RequestCost(Megabyte));
  std::size_t connections = 0;
  for (; connections < 40 && server.gate.Calls() < full; ++connections) {
    // The total may fill before the handlers are called: no Welcome comes then.
    auto flood = std::make_unique<CRequestFlood>(port, "cluster", 0);
    WaitUntil([&] { return flood->WaitWelcome(100) || server.gate.Calls() >= full; });
    if (!flood->Welcomed()) break;
    flood->Send(3, [](std::size_t n) { return RequestText(n, Megabyte); });
    if (!flood->WaitPing()) break;
    if (keepOpen) kept.push_back(std::move(flood));
  }
  EXPECT_FALSE(CRequestFlood(port, "cluster", 1000).Welcomed());
  return connections;
}

struct PauseCase {
  const char* name;
  bool byTheServer;  // paused by the server's total, not the connection's own work
};

// A library client whose requests wait on a paused connection, past the
// client's silence interval (Wire::SilentIntervals Pings of it): the server
// Pings while it reads nothing, so the client keeps the connection and gets
// every reply once the requests are taken. Paused by its own requests held
// until taken, or by the work of connections since closed filling the
// server's total. The time that must pass is told by the server's Pings to a
// raw client paused in the same way after the library's.
TEST(PausedReading, AClientKeepsAPausedConnectionPastItsSilenceInterval) {
  const PauseCase cases[] = {{"its own requests", false}, {"the server's total", true}};
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t port = FreeLoopbackPort();
    CGatedServer server(port, HandlerKind::NonBlocking, Handling::HoldUntilTaken);
    const Endpoint at("127.0.0.1", std::to_string(port));
    CClient client("cluster", "", 500, nullptr);
    client.DiscoverServers({at});
    ASSERT_TRUE(WaitUntil([&] { return client.GetConnectedServers(false).count(at) > 0; }));
    CRequestFlood clock(port, "cluster");
    ASSERT_TRUE(clock.Welcomed());
    if (c.byTheServer) {
      std::vector<std::unique_ptr<CRequestFlood>> closed;
      FillTheServer(port, server, closed, false);
    }
    const std::size_t sent = c.byTheServer ? 1 : 3;
    const std::size_t reads = c.byTheServer ? 0 : 2;  // before each connection pauses
    // Taken before sending: the server may call the handler before Send returns.
    const std::size_t before = server.gate.Calls();
    std::mutex mutex;
    std::vector<UserReply> replies;
    for (std::size_t n = 0; n < sent; ++n)
      client.Send(at, RequestText(n, 600000), 60, [&](const UserReply& reply) {
        std::lock_guard<std::mutex> lock(mutex);
        replies.push_back(reply);
      });
    if (reads > 0) {
      ASSERT_TRUE(WaitUntil([&] { return server.gate.Calls() == before + reads; }));
    }
    clock.Send(sent, [](std::size_t n) { return RequestText(n, 600000); });
    if (reads > 0) {
      ASSERT_TRUE(WaitUntil([&] { return server.gate.Calls() == before + 2 * reads; }));
    }
    // The client drops a connection silent for longer than its interval at
    // its next Ping: within one interval more.
    for (int ping = 0; ping <= Wire::SilentIntervals + 2; ++ping) ASSERT_TRUE(clock.WaitPing());
    EXPECT_EQ(before + 2 * reads, server.gate.Calls());
    EXPECT_EQ(1u, client.GetConnectedServers(false).count(at));
    server.gate.Open();
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return replies.size() == sent;
    }));
    for (const UserReply& reply : replies) EXPECT_TRUE(reply.success);
  }
}

// Clients that send 1 MB requests, held until taken, and close once their
// reading pauses, each on a new connection: the work their closed
// connections left stays bounded over the whole server, which then reads
// from none of its connections (the next gets no Welcome). A connection
// still open loses nothing: once the work is taken its requests are read and
// answered.
TEST(ClosedConnections, TheirUntakenWorkIsBoundedOverTheServer) {
  const std::size_t cost = RequestCost(Megabyte);
  const std::size_t untaken = ReadBeforePause(CFramedConnection::ServerPauseBytes, cost);
  for (HandlerKind kind : {HandlerKind::NonBlocking, HandlerKind::Blocking}) {
    SCOPED_TRACE(kind == HandlerKind::Blocking ? "blocking" : "non-blocking");
    const uint16_t port = FreeLoopbackPort();
    CGatedServer server(port, kind, Handling::HoldUntilTaken);
    CRequestFlood open(port, "cluster");
    ASSERT_TRUE(open.Welcomed());
    std::vector<std::unique_ptr<CRequestFlood>> closed;
    const std::size_t connections = FillTheServer(port, server, closed, false);
    EXPECT_LT(connections, 40u);
    EXPECT_TRUE(WaitWhileMoving([&] { return server.gate.Calls() >= untaken; }, [&] { return server.gate.Calls(); }))
        << server.gate.Calls();
    EXPECT_GE(untaken + (kind == HandlerKind::Blocking ? HandlerThreads : 0), server.gate.Calls());
    EXPECT_GE(CFramedConnection::ServerPauseBytes + cost * (1 + HandlerThreads), CReadBudget::PeakBytes());

    open.Send(2, [](std::size_t n) { return RequestText(n, 1000); });
    ASSERT_TRUE(open.WaitPing());
    server.gate.Open();
    ExpectEveryReply(open, 2);
  }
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
