// The router test peer itself: scripted answers, what it records, and its
// proxy side (greeting a proxy as router node "IR" and sending it commands).
#include "RouterPeer.h"

#include "IRProtocol.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Returns only after the endpoint is listed as connected or the wait has run out, so a following
// send does not race the connection. A failed wait is reported with EXPECT because ASSERT needs a
// function returning void.
NNetwork::CClient& ConnectedClient(NNetwork::CClient& client, const IRTest::CRouterPeer& peer) {
  const NNetwork::Endpoint endpoint(peer.Address());
  client.DiscoverServers({endpoint});
  EXPECT_TRUE(WaitUntil([&] { return client.GetConnectedServers(false).count(endpoint) > 0; },
                        IRTest::CRouterPeer::kWaitMs));
  return client;
}

TEST(RouterPeerTest, AnswersByScriptAndRecordsRequestsWithTheirTimeOuts) {
  IRTest::CRouterPeer peer("peertest");
  NNetwork::CClient client("peertest", "hello", 500, nullptr);
  ConnectedClient(client, peer);
  EXPECT_EQ(std::vector<std::string>{"hello"}, peer.Greetings(1));

  // "A" and "garbage" get no script and so show the default answer; "B" shows that a reply need
  // not be JSON, and "C" a send that fails after its one second.
  struct Case {
    const char* request;
    int timeout;
    const char* reply;  // null: no answer
  } cases[] = {{"{\"command\":\"A\"}", -1, "{\"result\":\"OK\"}"},
               // Answered sends get a minute, which a loaded machine never
               // takes; only the unanswered one waits out its time-out.
               {"{\"command\":\"B\"}", 70, "not json at all"},
               {"{\"command\":\"C\"}", 1, nullptr},
               {"garbage", 60, "{\"result\":\"OK\"}"}};
  peer.SetReply("B", "not json at all");
  peer.SetSilence("C");
  for (const Case& c : cases) {
    // Each send blocks until its answer or time-out, so requests reach the peer in table order and
    // all[i] below belongs to cases[i].
    NNetwork::UserReply reply = client.Send(c.request, c.timeout);
    EXPECT_EQ(c.reply != nullptr, reply.success) << c.request;
    if (c.reply) {
      EXPECT_EQ(c.reply, reply.response) << c.request;
    }
  }
  // No minimum count is needed: the peer records a request before answering it.
  const std::vector<IRTest::CRecordedRequest> all = peer.Received("*");
  ASSERT_EQ(4u, all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(cases[i].request, all[i].text);
    // The time read at arrival must equal the one sent, including -1 for no limit.
    EXPECT_EQ(cases[i].timeout, all[i].timeout);
  }
  EXPECT_EQ("", all[3].command);
  // Counted before "B" is sent a second time below.
  EXPECT_EQ(1u, peer.Received("B").size());
  peer.ClearScript("B");
  EXPECT_EQ("{\"result\":\"OK\"}", client.Send("{\"command\":\"B\"}", 60).response);
  peer.Forget();
  // With a minimum and a wait of 0 this looks at the records as they are.
  EXPECT_TRUE(peer.Received("*", 0, 0).empty());
}

TEST(RouterPeerTest, GreetsAProxyAsRouterNodeAndSendsItCommands) {
  IRTest::CRouterPeer peer("peertest");
  // Declared before the proxy, whose greeting handler uses both, so they are destroyed after it.
  std::mutex mutex;
  std::vector<std::string> greetings;
  const uint16_t proxyPort = FreeLoopbackPort();
  NNetwork::CServer proxy(
      "peertest", proxyPort,
      [](const std::string& request, const std::string&, const NNetwork::ReplyFunction& reply,
         const NNetwork::RemainingTimeFunction&) { reply("proxy got " + request); },
      [&](const std::string& greeting) {
        std::lock_guard<std::mutex> lock(mutex);
        greetings.push_back(greeting);
      },
      nullptr);
  proxy.Start();
  // Nothing below can work without the connection, so a failure ends the test here.
  ASSERT_TRUE(peer.GreetProxy("127.0.0.1:" + std::to_string(proxyPort)));
  EXPECT_EQ("proxy got {\"command\":\"X\"}", peer.SendToProxy("{\"command\":\"X\"}", 60).response);
  // The greeting handler runs on a worker of its own.
  EXPECT_TRUE(WaitUntil(
      [&] {
        // Locked afresh for each poll, which lets the handler add its greeting in between.
        std::lock_guard<std::mutex> lock(mutex);
        return !greetings.empty();
      },
      IRTest::CRouterPeer::kWaitMs));
  // Declared after the proxy, so the lock is released before the proxy is destroyed.
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(1u, greetings.size());
  const IRProtocol::Greeting greeting = IRProtocol::ReadGreeting(greetings[0]);
  EXPECT_EQ("127.0.0.1", greeting.ip);
  // The greeting must carry the port the peer listens on, not the proxy's, and carries it as text.
  EXPECT_EQ(std::to_string(peer.Port()), greeting.port);
  EXPECT_EQ("IR", greeting.nodeType);
}

}  // namespace
