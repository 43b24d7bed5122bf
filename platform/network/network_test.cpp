#include "Network.h"
#include "SendSteps.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/RawNode.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace NNetwork;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Replies "echo:" + request, except for the special requests below.
void EchoHandler(const std::string& request, const std::string& capability,
                 const ReplyFunction& reply, const RemainingTimeFunction&) {
  if (request == "silent") return;
  if (request == "capability") return reply(capability);
  reply("echo:" + request);
}

// Sends whose reply is expected get 60 s: only a hang should fail them, and a
// loaded machine may take seconds. The time-outs a test checks stay short.
class NetworkTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_port = FreeLoopbackPort();
    m_endpoint = Endpoint("127.0.0.1", std::to_string(m_port));
  }

  std::unique_ptr<CServer> StartServer(const RequestHandler& handler = EchoHandler,
                                       const std::string& cluster = "cluster",
                                       const GreetingHandler& greeting = nullptr) {
    auto server = std::make_unique<CServer>(cluster, m_port, handler, greeting, nullptr);
    server->Start();
    return server;
  }

  std::unique_ptr<CClient> ConnectedClient(const std::string& greeting = "",
                                           std::size_t maxPending = 500) {
    auto client = std::make_unique<CClient>("cluster", greeting, maxPending, nullptr);
    client->DiscoverServers({m_endpoint});
    EXPECT_TRUE(WaitUntil([&] { return client->GetConnectedServers(false).count(m_endpoint); }));
    return client;
  }

  uint16_t m_port = 0;
  Endpoint m_endpoint;
};

TEST(EndpointTest, SplitsAtTheFirstColonAndOrdersByIpThenPort) {
  struct Case {
    const char* text;
    const char* ip;
    const char* port;
  } cases[] = {{"10.0.0.1:80", "10.0.0.1", "80"},
               {"host:1:2", "host", "1:2"},
               {"nocolon", "nocolon", "nocolon"},
               {":9", "", "9"},
               {"", "", ""}};
  for (const Case& c : cases) {
    Endpoint endpoint(c.text);
    EXPECT_EQ(c.ip, endpoint.ip) << c.text;
    EXPECT_EQ(c.port, endpoint.port) << c.text;
  }
  // Text order: "9" sorts after "10".
  EXPECT_TRUE(Endpoint("a", "10") < Endpoint("a", "9"));
  EXPECT_TRUE(Endpoint("a", "9") < Endpoint("b", "1"));
  EXPECT_FALSE(Endpoint("a", "1") < Endpoint("a", "1"));
}

TEST_F(NetworkTest, RoundTripReportsReplyServerAndRtt) {
  auto server = StartServer([](const std::string& request, const std::string&,
                               const ReplyFunction& reply, const RemainingTimeFunction& remaining) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    reply(request + "/" + std::to_string(remaining()));
  });
  auto client = ConnectedClient();

  UserReply reply = client->Send("ping", 60);
  EXPECT_TRUE(reply.success);
  EXPECT_EQ("ping/60", reply.response);
  EXPECT_EQ(m_endpoint, reply.server);
  EXPECT_GE(reply.RTT, 40);
  EXPECT_LT(reply.RTT, 5000);

  reply = client->Send(m_endpoint, "direct", NoTimeout);
  EXPECT_TRUE(reply.success);
  EXPECT_EQ("direct/-1", reply.response);
}

TEST_F(NetworkTest, BinaryAndLargeTextsTravelWhole) {
  auto server = StartServer();
  auto client = ConnectedClient();
  std::string binary("a\0b\xff", 4);
  std::string large(3 * 1024 * 1024, 'x');
  large[12345] = '\0';
  for (const std::string& text : {std::string(), binary, large}) {
    // Only a hang fails the time-out: the 3 MB echo has taken 15 s under
    // ThreadSanitizer on a loaded machine.
    UserReply reply = client->Send(text, 120);
    ASSERT_TRUE(reply.success);
    EXPECT_EQ("echo:" + text, reply.response);
  }
}

TEST_F(NetworkTest, TimeOutGivesFailureAfterAboutTheTimeOut) {
  auto server = StartServer();
  auto client = ConnectedClient();

  auto start = Clock::now();
  UserReply reply = client->Send("silent", 1);
  double waited = SecondsSince(start);
  EXPECT_FALSE(reply.success);
  EXPECT_TRUE(reply.sent);
  EXPECT_EQ(m_endpoint, reply.server);
  EXPECT_GE(waited, 0.95);
  EXPECT_LT(waited, 10.0);  // the time-out ends it, however loaded the machine

  std::mutex mutex;
  std::condition_variable done;
  bool called = false;
  UserReply asyncReply;
  start = Clock::now();
  client->Send("silent", 1, [&](const UserReply& r) {
    std::lock_guard<std::mutex> lock(mutex);
    asyncReply = r;
    called = true;
    done.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return called; }));
  EXPECT_FALSE(asyncReply.success);
  EXPECT_GE(SecondsSince(start), 0.95);

  // The client still works after its time-outs.
  EXPECT_EQ("echo:after", client->Send("after", 60).response);
}

// While it lives, holds the next send between arming its time-out and
// handing its request on, until that time-out has fired and been dealt with:
// the order that a busy machine may give a time-out of 0 s.
class CTimeOutFirst {
public:
  CTimeOutFirst() {
    s_handled = s_held = false;
    SetSendStepHook(&OnStep);
  }
  ~CTimeOutFirst() { SetSendStepHook(nullptr); }
  // Whether a send was held until its time-out had been dealt with.
  bool Held() const {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_held;
  }

private:
  static void OnStep(SendStep step) {
    std::unique_lock<std::mutex> lock(s_mutex);
    if (step == SendStep::TimeOutHandled) {
      s_handled = true;
      s_changed.notify_all();
    } else {
      s_held = s_changed.wait_for(lock, std::chrono::seconds(30), [] { return s_handled; });
    }
  }
  static inline std::mutex s_mutex;
  static inline std::condition_variable s_changed;
  static inline bool s_handled = false;
  static inline bool s_held = false;
};

// A callback send whose time-out fires before the request is handed on
// fails, unsent, and its request is never written: neither to a server
// already connected, nor, once it welcomes the client, to one that was still
// being connected to.
TEST_F(NetworkTest, ATimeOutThatFiresBeforeTheRequestIsHandedOnFailsIt) {
  for (bool welcomedFirst : {true, false}) {
    SCOPED_TRACE(welcomedFirst ? "connected" : "connecting");
    std::promise<UserReply> expired, after;  // outlive the client, whose callbacks set them
    CRawNode node;
    const Endpoint at("127.0.0.1", node.Port());
    CClient client("cluster", "", 500, nullptr);
    client.DiscoverServers({at});
    ASSERT_TRUE(node.Accept(30000));
    ASSERT_EQ(CRawNode::Hello, node.ReadType(CRawNode::Hello, 30000).type);
    if (welcomedFirst) {
      node.Welcome();
      ASSERT_TRUE(WaitUntil([&] { return client.GetConnectedServers(false).count(at); }));
    }
    {
      CTimeOutFirst order;
      client.Send(at, "expired", 0, [&](const UserReply& reply) { expired.set_value(reply); });
      ASSERT_TRUE(order.Held());
    }
    if (!welcomedFirst) node.Welcome();
    client.Send(at, "after", 60, [&](const UserReply& reply) { after.set_value(reply); });
    CRawNode::Request request = CRawNode::ParseRequest(node.ReadType(CRawNode::RequestType, 30000));
    EXPECT_EQ("after", request.text);
    node.Reply(request, "re:" + request.text);

    std::future<UserReply> failed = expired.get_future(), answered = after.get_future();
    ASSERT_EQ(std::future_status::ready, failed.wait_for(std::chrono::seconds(30)));
    const UserReply reply = failed.get();
    EXPECT_FALSE(reply.success);
    EXPECT_FALSE(reply.sent);
    ASSERT_EQ(std::future_status::ready, answered.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ("re:after", answered.get().response);
  }
}

// A callback send whose time-out fires before the request is handed on, and
// that its send then fails at once, calls back exactly once, whatever fails
// it: the time-out leaves an unsent request to its send.
TEST_F(NetworkTest, ATimeOutThatFiresBeforeASendFailsAtOnceCallsBackOnce) {
  struct Case {
    const char* name;
    bool connected;
    std::size_t maxPending;
    bool limited;  // the send is refused by the pending limit
  } cases[] = {{"no connected server", false, 500, false},
               {"over the pending limit", true, 1, true},
               {"connected, failed for its time-out", true, 500, false}};
  auto server = StartServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Outlive the client, whose callbacks use them.
    std::atomic<int> calls{0};
    std::mutex mutex;
    UserReply first;
    {
      std::unique_ptr<CClient> client =
          c.connected ? ConnectedClient("", c.maxPending)
                      : std::make_unique<CClient>("cluster", "", c.maxPending, nullptr);
      if (c.limited) client->Send("silent", NoTimeout, [](const UserReply&) {});
      CTimeOutFirst order;
      client->Send("expired", 0, [&](const UserReply& reply) {
        if (calls.fetch_add(1) > 0) return;
        std::lock_guard<std::mutex> lock(mutex);
        first = reply;
      });
      ASSERT_TRUE(order.Held());
    }  // the client's workers run every callback it queued before they end
    EXPECT_EQ(1, calls.load());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(first.success);
    EXPECT_FALSE(first.sent);
    EXPECT_EQ(c.limited, first.limited);
  }
}

TEST_F(NetworkTest, SendWithoutDeadlineFailsAtOnceWhenTheConnectionDrops) {
  std::promise<void> received;
  auto server = StartServer([&](const std::string&, const std::string&, const ReplyFunction&,
                                const RemainingTimeFunction&) { received.set_value(); });
  auto client = ConnectedClient();
  std::future<UserReply> sending =
      std::async(std::launch::async, [&] { return client->Send("silent", NoTimeout); });
  received.get_future().wait();
  server.reset();
  ASSERT_EQ(std::future_status::ready, sending.wait_for(std::chrono::seconds(30)));
  UserReply reply = sending.get();
  EXPECT_FALSE(reply.success);
  EXPECT_TRUE(reply.sent);
}

TEST_F(NetworkTest, NoConnectedServerFailsAtOnce) {
  auto client = std::make_unique<CClient>("cluster", "", 500, nullptr);
  auto start = Clock::now();
  EXPECT_FALSE(client->Send("x", NoTimeout).success);
  EXPECT_FALSE(client->Send(Endpoint("127.0.0.1", "1"), "x", 60).success);
  EXPECT_LT(SecondsSince(start), 20.0);  // long before the time-out
  client->DiscoverServers({m_endpoint});  // nobody listens there
  std::vector<ConnectionStatus> statuses = client->GetConnectionStatuses();
  ASSERT_EQ(1u, statuses.size());
  EXPECT_EQ(m_endpoint, statuses[0].address);
  EXPECT_TRUE(WaitUntil([&] { return client->GetConnectionStatuses()[0].status == "DISCONNECTED"; }));
  EXPECT_FALSE(client->Send("x", 1).success);
}

// Each way of sending, issued the moment the server becomes known, waits
// for the connection and reaches the server exactly once.
TEST_F(NetworkTest, ASendRightAfterDiscoveryWaitsForTheConnection) {
  struct Case {
    const char* name;
    std::function<UserReply(CClient&, const Endpoint&)> send;
  };
  auto callback = [](CClient& client, const Endpoint&) {
    std::promise<UserReply> answered;
    client.Send("callback", 60, [&answered](const UserReply& reply) { answered.set_value(reply); });
    return answered.get_future().get();
  };
  const Case cases[] = {
      {"any", [](CClient& client, const Endpoint&) { return client.Send("any", 60); }},
      {"endpoint", [](CClient& client, const Endpoint& at) { return client.Send(at, "endpoint", 60); }},
      {"capability", [](CClient& client, const Endpoint&) { return client.Send("skill", "capability", 60); }},
      {"callback", callback},
  };
  std::atomic<int> received{0};
  auto server = StartServer([&](const std::string& request, const std::string& capability,
                                const ReplyFunction& reply, const RemainingTimeFunction&) {
    ++received;
    reply(request + "/" + capability);
  });
  server->SetCapability("skill", -1);
  for (const Case& c : cases) {
    received = 0;
    CClient client("cluster", "", 500, nullptr);
    client.DiscoverServers({m_endpoint});
    UserReply reply = c.send(client, m_endpoint);
    EXPECT_TRUE(reply.success) << c.name;
    EXPECT_TRUE(reply.sent) << c.name;
    EXPECT_EQ(std::string(c.name) + (c.name == std::string("capability") ? "/skill" : "/"),
              reply.response);
    EXPECT_EQ(1, received.load()) << c.name;
  }
}

// The node holds its welcome: the request waits for it, goes out after it,
// once, with what is left of its time-out; and again while the client
// reconnects after the node dropped a connection that worked.
TEST_F(NetworkTest, ASendWaitsForTheWelcomeOfTheFirstConnectionAndOfAReconnection) {
  CRawNode node;
  const Endpoint at("127.0.0.1", node.Port());
  CClient client("cluster", "", 500, nullptr);
  client.DiscoverServers({at});
  for (const char* text : {"first", "after reconnection"}) {
    std::future<UserReply> sending = std::async(std::launch::async, [&] { return client.Send(text, 60); });
    ASSERT_TRUE(node.Accept()) << text;
    CRawNode::Frame hello = node.ReadType(CRawNode::Hello);
    EXPECT_EQ("cluster", CRawNode::HelloCluster(hello)) << text;
    // Nothing is sent before the welcome, and the sender keeps waiting.
    EXPECT_EQ(-1, node.Read(300).type) << text;
    EXPECT_EQ(std::future_status::timeout, sending.wait_for(std::chrono::milliseconds(0))) << text;
    node.Welcome();
    CRawNode::Request request = CRawNode::ParseRequest(node.ReadType(CRawNode::RequestType));
    EXPECT_EQ(text, request.text);
    EXPECT_GE(request.timeout, 40u);  // what is left of the 60 s
    EXPECT_LE(request.timeout, 60u);
    node.Reply(request, std::string("re:") + text);
    UserReply reply = sending.get();
    EXPECT_TRUE(reply.success) << text;
    EXPECT_EQ(std::string("re:") + text, reply.response);
    EXPECT_EQ(-1, node.Read(100).type) << "a second request went out for " << text;
    node.Drop();
    ASSERT_TRUE(WaitUntil([&] { return client.GetConnectedServers(false).empty(); }));
  }
}

// A request that finds no server to go to fails unsent, telling so: at once
// when the server's attempt failed, after its time-out when the attempt
// never ends.
TEST_F(NetworkTest, AnUnsentRequestFailsAtOnceUnlessAnAttemptIsUnderWay) {
  CRawNode neverAccepting;  // the kernel completes the connection; nobody reads it
  auto refusing = StartServer(EchoHandler, "other-cluster");
  // A wait far shorter than the time-out shows a failure at once.
  struct Case {
    const char* name;
    Endpoint at;
    int timeout;
    double least, most;
  } cases[] = {
      {"nobody listens", Endpoint("127.0.0.1", std::to_string(FreeLoopbackPort())), 60, 0, 20},
      {"other cluster", m_endpoint, 60, 0, 20},
      {"never welcomed", Endpoint("127.0.0.1", neverAccepting.Port()), 1, 0.95, 8},
  };
  for (const Case& c : cases) {
    CClient client("cluster", "", 500, nullptr);
    client.DiscoverServers({c.at});
    auto start = Clock::now();
    UserReply reply = client.Send("x", c.timeout);
    double waited = SecondsSince(start);
    EXPECT_FALSE(reply.success) << c.name;
    EXPECT_FALSE(reply.sent) << c.name;
    EXPECT_GE(waited, c.least) << c.name;
    EXPECT_LT(waited, c.most) << c.name;
  }
}

TEST_F(NetworkTest, ClientReconnectsAfterServerRestart) {
  auto server = StartServer();
  auto client = ConnectedClient();
  EXPECT_TRUE(client->Send("one", 60).success);

  server.reset();
  EXPECT_TRUE(WaitUntil([&] { return client->GetConnectedServers(true).empty(); }));
  EXPECT_FALSE(client->Send("gone", 1).success);

  server = StartServer();
  ASSERT_TRUE(WaitUntil([&] { return client->GetConnectedServers(false).count(m_endpoint); }));
  EXPECT_EQ("echo:two", client->Send("two", 60).response);
  ASSERT_EQ(1u, client->GetConnectionStatuses().size());
  EXPECT_EQ("CONNECTED", client->GetConnectionStatuses()[0].status);
}

TEST_F(NetworkTest, ReplyFunctionAnswersOnceFromAnyThread) {
  std::mutex mutex;
  std::vector<ReplyFunction> held;
  auto server = StartServer([&](const std::string& request, const std::string&,
                                const ReplyFunction& reply, const RemainingTimeFunction&) {
    if (request == "twice") {
      reply("first");
      reply("second");
    } else if (request == "later") {
      std::lock_guard<std::mutex> lock(mutex);
      held.push_back(reply);
    } else {
      reply("echo:" + request);
    }
  });
  auto client = ConnectedClient();
  EXPECT_EQ("first", client->Send("twice", 60).response);
  // A stray second answer would be taken for this request's reply.
  EXPECT_EQ("echo:next", client->Send("next", 60).response);

  UserReply late;
  std::thread sender([&] { late = client->Send("later", 60); });
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !held.empty();
  }));
  std::thread answerer([&] {
    std::lock_guard<std::mutex> lock(mutex);
    held[0]("from another thread");
    held[0]("again");
  });
  answerer.join();
  sender.join();
  EXPECT_EQ("from another thread", late.response);
  EXPECT_EQ("echo:last", client->Send("last", 60).response);
}

TEST_F(NetworkTest, EightThreadsOnOneClientGetTheirOwnReplies) {
  auto server = StartServer();
  auto client = ConnectedClient();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string request = std::to_string(t) + ":" + std::to_string(i);
        UserReply reply = (i % 2) ? client->Send(request, 60) : client->Send(m_endpoint, request, 60);
        if (!reply.success || reply.response != "echo:" + request) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, mismatches.load());
}

TEST_F(NetworkTest, CallbacksRunOffTheIoThreadAndMayBlock) {
  auto server = StartServer();
  auto client = ConnectedClient();
  std::mutex mutex;
  std::condition_variable done;
  std::string nested;
  // A blocking send inside the callback would never get its reply if the
  // callback ran on the thread that reads the socket.
  client->Send("outer", 60, [&](const UserReply& outer) {
    UserReply inner = client->Send("inner", 60);
    std::lock_guard<std::mutex> lock(mutex);
    nested = outer.response + "+" + inner.response;
    done.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return !nested.empty(); }));
  EXPECT_EQ("echo:outer+echo:inner", nested);
  lock.unlock();
  client->Send("dropped", 60, UserReplyFunction());  // an empty callback is allowed
}

TEST_F(NetworkTest, ABlockedHandlerDoesNotHoldUpOtherRequests) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::promise<void> blocking;
  auto server = StartServer([&](const std::string& request, const std::string&,
                                const ReplyFunction& reply, const RemainingTimeFunction&) {
    if (request == "block") {
      blocking.set_value();
      std::unique_lock<std::mutex> lock(mutex);
      released.wait(lock, [&] { return release; });
    }
    reply("echo:" + request);
  });
  auto client = ConnectedClient();
  UserReply blocked;
  std::thread sender([&] { blocked = client->Send("block", 60); });
  blocking.get_future().wait();
  EXPECT_EQ("echo:free", client->Send("free", 60).response);
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  released.notify_all();
  sender.join();
  EXPECT_EQ("echo:block", blocked.response);
}

TEST_F(NetworkTest, NonBlockingHandlerAnswersAtOnceOrLaterAndSurvivesAThrow) {
  std::mutex mutex;
  std::vector<ReplyFunction> held;
  std::thread::id handlerThread;
  auto handler = [&](const std::string& request, const std::string&, const ReplyFunction& reply,
                     const RemainingTimeFunction&) {
    std::lock_guard<std::mutex> lock(mutex);
    // Every request of a non-blocking handler is read and run on one thread.
    if (handlerThread == std::thread::id()) handlerThread = std::this_thread::get_id();
    if (handlerThread != std::this_thread::get_id()) return reply("moved");
    if (request == "throw") throw std::runtime_error("handler failed");
    if (request == "later") return held.push_back(reply);
    reply("echo:" + request);
  };
  auto server = std::make_unique<CServer>("cluster", m_port, handler, HandlerKind::NonBlocking,
                                          nullptr, nullptr);
  server->Start();
  auto client = ConnectedClient();
  EXPECT_EQ("echo:now", client->Send("now", 60).response);
  EXPECT_FALSE(client->Send("throw", 1).success);
  UserReply late;
  std::thread sender([&] { late = client->Send("later", 60); });
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !held.empty();
  }));
  EXPECT_EQ("echo:meanwhile", client->Send("meanwhile", 60).response);
  {
    std::lock_guard<std::mutex> lock(mutex);
    held[0]("answered from elsewhere");
  }
  sender.join();
  EXPECT_EQ("answered from elsewhere", late.response);
  EXPECT_EQ("echo:last", client->Send(m_endpoint, "last", 60).response);
}

TEST_F(NetworkTest, WrongClusterIdIsRefused) {
  auto server = StartServer(EchoHandler, "other-cluster");
  auto client = std::make_unique<CClient>("cluster", "", 500, nullptr);
  client->DiscoverServers({m_endpoint});
  ASSERT_TRUE(WaitUntil([&] { return client->GetConnectionStatuses()[0].status == "REFUSED"; }));
  EXPECT_TRUE(client->GetConnectedServers(false).empty());
  EXPECT_FALSE(client->Send("x", 1).success);
}

TEST_F(NetworkTest, GreetingReachesTheServer) {
  std::mutex mutex;
  std::vector<std::string> greetings;
  auto server = StartServer(EchoHandler, "cluster", [&](const std::string& greeting) {
    std::lock_guard<std::mutex> lock(mutex);
    greetings.push_back(greeting);
  });
  auto client = ConnectedClient("{\"IP\":\"127.0.0.1\"}");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !greetings.empty();
  }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(std::vector<std::string>{"{\"IP\":\"127.0.0.1\"}"}, greetings);
}

TEST_F(NetworkTest, CapabilitiesRouteRequestsAndReservationsLimitThem) {
  auto plain = StartServer();
  uint16_t otherPort = FreeLoopbackPort();
  Endpoint other("127.0.0.1", std::to_string(otherPort));
  CServer offering("cluster", otherPort, EchoHandler, nullptr, nullptr);
  offering.Start();
  offering.SetCapability("sales", 1);
  offering.SetCapability("support", -1);

  CClient client("cluster", "", 500, nullptr);
  client.DiscoverServers({m_endpoint, other});
  ASSERT_TRUE(WaitUntil([&] { return client.GetConnectedServers(false).size() == 2; }));

  for (int i = 0; i < 4; ++i) {
    UserReply reply = client.Send("sales", "capability", 60);
    EXPECT_EQ("sales", reply.response);
    EXPECT_EQ(other, reply.server);
  }
  UserReply either = client.Send(std::vector<std::string>{"none", "support"}, "capability", 60);
  EXPECT_EQ("support", either.response);
  EXPECT_FALSE(client.Send("none", "x", 1).success);

  // One reservation exhausts "sales"; returning it offers it again.
  int ticket = offering.ReserveCapability("sales");
  EXPECT_GT(ticket, 0);
  EXPECT_EQ(0, offering.ReserveCapability("sales"));
  EXPECT_EQ(0, offering.ReserveCapability("unknown"));
  EXPECT_TRUE(WaitUntil([&] { return !client.Send("sales", "x", 1).success; }));
  offering.ReturnCapability("sales", ticket);
  EXPECT_TRUE(WaitUntil([&] { return client.Send("sales", "x", 60).success; }));

  int first = offering.ReserveCapability("support");
  int second = offering.ReserveCapability("support");
  EXPECT_GT(first, 0);
  EXPECT_NE(first, second);

  offering.RenameCapability("support", "care");
  EXPECT_TRUE(WaitUntil([&] { return client.Send("care", "capability", 60).response == "care"; }));
  EXPECT_FALSE(client.Send("support", "x", 1).success);
  offering.SetCapability("care", 0);
  EXPECT_TRUE(WaitUntil([&] { return !client.Send("care", "x", 1).success; }));
}

TEST_F(NetworkTest, MakeKnownLinksSiblingsOfOneClusterOnly) {
  auto first = StartServer();
  uint16_t secondPort = FreeLoopbackPort();
  uint16_t strangerPort = FreeLoopbackPort();
  CServer second("cluster", secondPort, EchoHandler, nullptr, nullptr);
  CServer stranger("elsewhere", strangerPort, EchoHandler, nullptr, nullptr);
  second.Start();
  stranger.Start();

  first->MakeKnown(Endpoint("127.0.0.1", std::to_string(secondPort)), "127.0.0.1");
  first->MakeKnown(Endpoint("127.0.0.1", std::to_string(strangerPort)), "127.0.0.1");
  std::set<Endpoint> expectFirst{Endpoint("127.0.0.1", std::to_string(secondPort))};
  std::set<Endpoint> expectSecond{m_endpoint};
  EXPECT_TRUE(WaitUntil([&] { return first->GetKnownSiblings() == expectFirst; }));
  EXPECT_TRUE(WaitUntil([&] { return second.GetKnownSiblings() == expectSecond; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(expectFirst, first->GetKnownSiblings());
  EXPECT_TRUE(stranger.GetKnownSiblings().empty());
}

TEST_F(NetworkTest, PendingLimitFailsExtraSendsAtOnce) {
  auto server = StartServer();
  auto client = ConnectedClient("", 1);
  std::atomic<bool> firstDone{false};
  client->Send("silent", 1, [&](const UserReply&) { firstDone = true; });
  auto start = Clock::now();
  UserReply refused = client->Send("x", 60);
  EXPECT_FALSE(refused.success);
  EXPECT_FALSE(refused.sent);
  EXPECT_TRUE(refused.limited);
  EXPECT_LT(SecondsSince(start), 20.0);  // long before the time-out
  ASSERT_TRUE(WaitUntil([&] { return firstDone.load(); }));
  EXPECT_TRUE(client->Send("x", 60).success);
}

// A node that takes the connection and answers pings but never welcomes: the
// attempt ends after its bound, so that requests held for it, even without a
// time-out, fail unsent and give their places back.
TEST_F(NetworkTest, AnAttemptNeverWelcomedEndsAndFailsWhatWaitedForIt) {
  CRawNode node;
  std::future<void> peer = std::async(std::launch::async, [&] {
    if (!node.Accept()) return;
    node.ReadType(CRawNode::Hello);
    node.ReadType(-2, 30000);  // answers pings until the client hangs up
  });
  std::promise<UserReply> asyncReply;
  std::shared_future<UserReply> blocking;
  CClient client("cluster", "", 2, nullptr);  // after the futures: its end fails what waits
  client.DiscoverServers({Endpoint("127.0.0.1", node.Port())});
  const auto start = Clock::now();
  client.Send("async", NoTimeout, [&](const UserReply& reply) { asyncReply.set_value(reply); });
  auto sendBlocking = [&] {
    blocking = std::async(std::launch::async, [&] { return client.Send("blocking", NoTimeout); });
  };
  sendBlocking();
  // A probe holds a place while it is parked, so the blocking send may come
  // in then and be refused by the limit: it goes again, until a probe finds
  // both places held.
  ASSERT_TRUE(WaitUntil([&] {
    if (blocking.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      if (!blocking.get().limited) return true;
      sendBlocking();
      return false;
    }
    return client.Send("third", 0).limited;
  }));
  std::future<UserReply> held = asyncReply.get_future();
  ASSERT_EQ(std::future_status::ready, held.wait_for(std::chrono::seconds(60)));
  ASSERT_EQ(std::future_status::ready, blocking.wait_for(std::chrono::seconds(60)));
  EXPECT_GE(SecondsSince(start), 8.0);
  for (const UserReply& reply : {held.get(), blocking.get()}) {
    EXPECT_FALSE(reply.success);
    EXPECT_FALSE(reply.sent);
    EXPECT_FALSE(reply.limited);
  }
  // Both places are free again: the next request is refused for want of a
  // server, not for the limit.
  UserReply after = client.Send("after", NoTimeout);
  EXPECT_FALSE(after.sent);
  EXPECT_FALSE(after.limited);
}

// The last reference to a server or client dropped inside one of its own
// handlers, on a worker or on the I/O thread: it shuts down and lets go of
// its port, and nothing aborts.
TEST_F(NetworkTest, AServerOrClientDroppedFromItsOwnHandlerShutsDown) {
  struct Owner {
    std::mutex mutex;
    std::shared_ptr<CServer> server;
    std::shared_ptr<CClient> client;
    std::promise<void> dropped;
    // As the owners' handlers do: hold a reference while working, and find
    // the owner gone meanwhile.
    void DropOwn() {
      std::shared_ptr<CServer> server;
      std::shared_ptr<CClient> client;
      {
        std::lock_guard<std::mutex> lock(mutex);
        server.swap(this->server);
        client.swap(this->client);
      }
      server.reset();
      client.reset();
      dropped.set_value();
    }
  };
  enum Where { RequestOnWorker, RequestOnIoThread, Greeting, ClientCallback };
  for (Where where : {RequestOnWorker, RequestOnIoThread, Greeting, ClientCallback}) {
    SCOPED_TRACE(where);
    Owner owner;
    std::future<void> dropped = owner.dropped.get_future();
    auto onRequest = [&owner, where](const std::string&, const std::string&, const ReplyFunction& reply,
                                     const RemainingTimeFunction&) {
      if (where == RequestOnWorker || where == RequestOnIoThread) return owner.DropOwn();
      reply("ok");
    };
    GreetingHandler onGreeting = nullptr;
    if (where == Greeting) onGreeting = [&owner](const std::string&) { owner.DropOwn(); };
    {
      std::lock_guard<std::mutex> lock(owner.mutex);
      owner.server = std::make_shared<CServer>(
          "cluster", m_port, onRequest,
          where == RequestOnIoThread ? HandlerKind::NonBlocking : HandlerKind::Blocking, onGreeting,
          nullptr);
      owner.server->Start();
    }
    if (where == ClientCallback) {
      {
        std::lock_guard<std::mutex> lock(owner.mutex);
        owner.client = std::make_shared<CClient>("cluster", "", 500, nullptr);
        owner.client->DiscoverServers({m_endpoint});
        owner.client->Send("x", 60, [&owner](const UserReply& reply) {
          EXPECT_TRUE(reply.success);
          owner.DropOwn();
        });
      }
      dropped.wait();
    } else {
      CClient client("cluster", "", 500, nullptr);
      client.DiscoverServers({m_endpoint});
      if (where != Greeting) client.Send("x", 60);  // fails once the server is gone
      dropped.wait();
    }
    // The port is free again: a new server takes it and answers.
    auto server = StartServer();
    auto client = ConnectedClient();
    EXPECT_EQ("echo:again", client->Send("again", 60).response);
  }
}

TEST_F(NetworkTest, StartFailsOnAPortInUseAndMayBeTriedAgain) {
  auto server = StartServer();
  CServer second("cluster", m_port, EchoHandler, nullptr, nullptr);
  EXPECT_THROW(second.Start(), std::exception);
  server.reset();
  second.Start();
  auto client = ConnectedClient();
  EXPECT_EQ("echo:x", client->Send("x", 60).response);
}

}  // namespace
