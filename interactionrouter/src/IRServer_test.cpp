// The router node against real network peers: agent-side clients that send
// it requests, and proxies (a server plus the client that greets the node).
#include "IRProtocol.h"
#include "IRServer.h"
#include "QuilletCaptureTest.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using NIRServer::CIRServer;

// What is expected to come gets this long: enough for a loaded machine.
constexpr int kWaitMs = 30000;
// A send whose reply is expected to come: only a hang should end it.
constexpr int kReplySeconds = 60;

// The node, the agent and the proxies all join under this name. The expected reply in the first
// test spells it out, so the two must change together.
const char kCluster[] = "nodetest";

// The owner: answers, throws or keeps quiet as told; counts greetings.
class COwner : public NIRServer::IIRCallbacks {
public:
  enum Mode { Answer, Throw };
  // Atomic, as is the counter below, because the callbacks run on network threads while the test
  // thread sets and reads them.
  std::atomic<Mode> mode{Answer};
  std::atomic<int> greetings{0};
  void ProxyConnected(const std::string&) override { ++greetings; }
  void DoStuff(CIRServer node, const JSONObject& request,
               const std::function<void(const JSONObject&)>& reply) override {
    // Ends in the catch of CommandReceived, which logs this text and answers FAIL.
    if (mode == Throw) throw std::runtime_error("owner failed");
    JSONObject answer = IRProtocol::MakeResult(IRProtocol::kOK);
    // The echo shows that the request arrived parsed, and the cluster name that the handle passed
    // in refers to the right node.
    answer["echo"] = request;
    answer["cluster"] = node.GetClusterID();
    reply(answer);
  }
};

// JSON texts compare by value: the library writes members in key order.
std::string Canon(const std::string& text) { return JSONObject::StaticParse(text).Stringify(); }

// A proxy of one type: a server answering with `answer` and a client that
// greets the node as that proxy.
struct CProxy {
  CProxy(const std::string& type, uint16_t nodePort, const std::string& answer)
      : port(FreeLoopbackPort()),
        server(kCluster, port,
               [answer](const std::string&, const std::string&, const NNetwork::ReplyFunction& reply,
                        const NNetwork::RemainingTimeFunction&) { reply(answer); },
               nullptr, nullptr),
        greeter(kCluster, IRProtocol::BuildGreeting("127.0.0.1", port, type), 500, nullptr) {
    // The server listens before the greeting goes out, because the node may connect back as soon
    // as it has read it.
    server.Start();
    greeter.DiscoverServers({NNetwork::Endpoint("127.0.0.1", std::to_string(nodePort))});
  }
  std::string Port() const { return std::to_string(port); }
  // Declared first because members are initialised in this order, and both the server and the
  // greeter are built from the port.
  uint16_t port;
  NNetwork::CServer server;
  NNetwork::CClient greeter;
};

// Gives each test a running node with its owner, and an agent client pointed at it. Proxies are
// added by the tests that need them.
class IRServerTest : public QuilletCaptureTest {
protected:
  // The node's logger is made after the capture is set up.
  void SetUp() override {
    QuilletCaptureTest::SetUp();
    nodeHandle.reset(new CIRServer(kCluster, "127.0.0.1", port, "IR", NLibQuillet2Cpp::CLogger("NodeTest")));
    // Set before the start, since a request that arrives while there is no owner gets no answer.
    Node().SetServerReference(owner);
    Node().StartServer();
    agent.DiscoverServers({NNetwork::Endpoint("127.0.0.1", std::to_string(port))});
  }

  // Looks for the text anywhere in a message, in all records captured so far, so a match from an
  // earlier step of the same test counts too.
  bool Logged(const std::string& text) {
    for (const Quillet::Record& record : m_records)
      if (record.message.find(text) != std::string::npos) return true;
    return false;
  }

  uint16_t port = FreeLoopbackPort();
  std::shared_ptr<COwner> owner = std::make_shared<COwner>();
  // Valid only after SetUp has made the node.
  CIRServer& Node() { return *nodeHandle; }

  // Declared after the owner, so the node is destroyed while the owner still exists; the agent,
  // declared last, goes first.
  std::unique_ptr<CIRServer> nodeHandle;
  NNetwork::CClient agent{kCluster, "", 500, nullptr};
};

// Each row sends one text and checks the reply and the log. The row with bad JSON also sets Throw:
// had the owner been called, the answer would be FAIL, so INVALID_REQUEST shows that the node
// answered by itself.
TEST_F(IRServerTest, AnswersRequestsByOwnerOrByItself) {
  struct Case {
    std::string text;
    COwner::Mode mode;
    bool ownerGone;
    std::string reply;  // "" for no answer
    std::string logged;
  } cases[] = {
      {R"({"command":"Ping"})", COwner::Answer, false,
       R"({"result":"OK","echo":{"command":"Ping"},"cluster":"nodetest"})", ""},
      {"not json", COwner::Throw, false, R"({"result":"INVALID_REQUEST","reason":"Error parsing json request"})",
       "CIRServer::impl::CommandReceived: Error parsing json request 'not json': "},
      {R"({"command":"Ping"})", COwner::Throw, false, R"({"result":"FAIL","reason":"Error running request"})",
       "CIRServer::impl::CommandReceived: Error running request '{\"command\":\"Ping\"}': owner failed"},
      {R"({"command":"Ping"})", COwner::Answer, true, "", ""},
  };
  // Waits for the connection first, so the one-second row below measures the missing owner and not
  // a slow connect.
  ASSERT_TRUE(WaitUntil([&] { return agent.GetConnectedServers(false).size() == 1; }, kWaitMs));
  for (const Case& c : cases) {
    owner->mode = c.mode;
    std::shared_ptr<COwner> keep = owner;
    // An empty weak pointer gives the node the same null on locking as an owner that has been
    // destroyed.
    if (c.ownerGone) Node().SetServerReference(std::weak_ptr<COwner>());
    // The row without an owner has to run into its timeout, so it gets one second; the others
    // return as soon as the answer comes.
    const NNetwork::UserReply reply = agent.Send(c.text, c.ownerGone ? 1 : kReplySeconds);
    EXPECT_EQ(!c.reply.empty(), reply.success) << c.text;
    if (!c.reply.empty()) {
      EXPECT_EQ(Canon(c.reply), Canon(reply.response));
    }
    if (!c.logged.empty()) {
      // Needs no waiting: the node logs before it replies, so the record exists once Send has
      // returned.
      EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
    // Puts the owner back for the next row.
    Node().SetServerReference(owner);
  }
}

TEST_F(IRServerTest, KeepsOneEndpointForAProxyThatGreetsTwice) {
  CProxy proxy("MAIL", port, R"({"result":"OK"})");
  // Sends the same greeting as the proxy's own client, over a second connection.
  NNetwork::CClient again(kCluster, IRProtocol::BuildGreeting("127.0.0.1", proxy.port, "MAIL"), 500, nullptr);
  again.DiscoverServers({NNetwork::Endpoint("127.0.0.1", std::to_string(port))});
  // Both greetings must be in before the count is checked, or a single entry could just mean that
  // the second had not arrived. The node adds the endpoint before it calls the owner, so two
  // greetings counted means both were registered.
  ASSERT_TRUE(WaitUntil([&] { return owner->greetings == 2; }, kWaitMs));
  ASSERT_TRUE(WaitUntil([&] {
    const auto proxies = Node().GetProxies();
    return proxies.size() == 1 && proxies[0].status == "CONNECTED";
  }, kWaitMs));
  const NIRServer::ProxyStatus status = Node().GetProxies()[0];
  EXPECT_EQ("127.0.0.1", status.IP);
  EXPECT_EQ(proxy.Port(), status.port);
  EXPECT_EQ("MAIL", status.type);
  EXPECT_TRUE(Logged("[MAIL] proxy connected at 127.0.0.1:" + proxy.Port() + "."));
}

// Sends by type, capability, capability list and endpoint, first with the blocking forms and then
// with callbacks. The proxy gives one fixed answer, so equal replies show that each form reached
// it.
TEST_F(IRServerTest, SendsToProxiesByEveryTarget) {
  CProxy proxy("MAIL", port, R"({"result":"OK","from":"mail"})");
  Node().AddCapability("unused");  // a node's own capabilities do not route its sends
  proxy.server.SetCapability("MAIL.out", -1);
  ASSERT_TRUE(WaitUntil([&] { return !Node().GetProxies().empty() && Node().GetProxies()[0].status == "CONNECTED"; }, kWaitMs));
  JSONObject message = IRProtocol::MakeCommand("Deliver", "MAIL");
  const std::string expected = Canon(R"({"result":"OK","from":"mail"})");

  JSONObject response;
  std::string ip, answeringPort;
  Node().SendToProxy("MAIL", message, kReplySeconds, response, ip, answeringPort);
  EXPECT_EQ(expected, response.Stringify());
  EXPECT_EQ("127.0.0.1:" + proxy.Port(), ip + ":" + answeringPort);
  // The capability was set on a server already running, and the node may learn of it only later. A
  // send that fails yields the timeout object, which differs from the expected text, so the loop
  // tries again.
  ASSERT_TRUE(WaitUntil([&] {
    JSONObject byCapability;
    Node().SendToProxy("MAIL", "MAIL.out", message, kReplySeconds, byCapability, ip, answeringPort);
    return byCapability.Stringify() == expected;
  }, kWaitMs));
  JSONObject byList, byEndpoint;
  // No proxy offers "none", so the answer has to come through the second name.
  Node().SendToProxy("MAIL", std::vector<std::string>{"none", "MAIL.out"}, message, kReplySeconds, byList, ip, answeringPort);
  EXPECT_EQ(expected, byList.Stringify());
  Node().SendToProxy("MAIL", "127.0.0.1", proxy.Port(), message, kReplySeconds, byEndpoint);
  EXPECT_EQ(expected, byEndpoint.Stringify());

  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::string> answers;
  // Runs on network threads, hence the mutex. The four answers may arrive in any order, which does
  // not matter because they are all compared with the same text.
  auto keep = [&](const JSONObject& reply, const std::string& from, const std::string& fromPort) {
    std::lock_guard<std::mutex> lock(mutex);
    answers.push_back(reply.Stringify() + "@" + from + ":" + fromPort);
    done.notify_all();
  };
  Node().SendToProxy("MAIL", message, kReplySeconds, keep);
  Node().SendToProxy("MAIL", "MAIL.out", message, kReplySeconds, keep);
  Node().SendToProxy("MAIL", std::vector<std::string>{"MAIL.out"}, message, kReplySeconds, keep);
  Node().SendToProxy("MAIL", "127.0.0.1", proxy.Port(), message, kReplySeconds, keep);
  Node().SendToProxy("MAIL", message, kReplySeconds, NIRServer::ProxyReplyFunction());  // dropped
  std::unique_lock<std::mutex> lock(mutex);
  // Four and not five, because the send with an empty callback adds no answer.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return answers.size() == 4; }));
  for (const std::string& answer : answers) EXPECT_EQ(expected + "@127.0.0.1:" + proxy.Port(), answer);
}

TEST_F(IRServerTest, FailedSendsReportConnectionTimeout) {
  JSONObject response = JSONObject::MakeObject();
  // A key set beforehand shows that a failed send adds to the response and does not replace it.
  response["kept"] = true;
  std::string ip = "before", answeringPort = "before";
  // No proxy of this type has greeted, so the send goes to a client without endpoints and ends
  // after its one second.
  Node().SendToProxy("NOBODY", IRProtocol::MakeCommand("x", "NOBODY"), 1, response, ip, answeringPort);
  EXPECT_EQ(Canon(R"({"kept":true,"result":"CONNECTION TIMEOUT","reason":"Connection timed out"})"), response.Stringify());
  EXPECT_EQ("before:before", ip + ":" + answeringPort);
  JSONObject byEndpoint;
  Node().SendToProxy("NOBODY", "127.0.0.1", "1", IRProtocol::MakeCommand("x", "NOBODY"), 1, byEndpoint);
  // Stringify returns the text in its quotes. Position 1 skips the opening quote, and 18 is the
  // length of CONNECTION TIMEOUT: 10 letters, a space and 7 letters.
  EXPECT_EQ("CONNECTION TIMEOUT", byEndpoint["result"].Stringify().substr(1, 18));

  std::promise<std::string> got;
  Node().SendToProxy("NOBODY", IRProtocol::MakeCommand("x", "NOBODY"), 1,
                   [&](const JSONObject& reply, const std::string& from, const std::string& fromPort) {
                     got.set_value(reply.Stringify() + "@" + from + ":" + fromPort);
                   });
  // The ending "@:" is what the lambda writes when both address texts are empty. get() blocks
  // until the callback has run, so the promise it refers to is still there.
  EXPECT_EQ(Canon(R"({"result":"CONNECTION TIMEOUT","reason":"Connection timed out"})") + "@:", got.get_future().get());
}

TEST_F(IRServerTest, AReplyThatIsNotJsonReachesTheCallbackAsAFailure) {
  CProxy proxy("CHAT", port, "plain text");
  ASSERT_TRUE(WaitUntil([&] { return !Node().GetProxies().empty() && Node().GetProxies()[0].status == "CONNECTED"; }, kWaitMs));
  std::promise<std::string> got;
  Node().SendToProxy("CHAT", IRProtocol::MakeCommand("x", "CHAT"), kReplySeconds,
                   [&](const JSONObject& reply, const std::string& from, const std::string& fromPort) {
                     got.set_value(reply.Stringify() + "@" + from + ":" + fromPort);
                   });
  // Unlike a timeout, this failure carries the endpoint, because a proxy did answer.
  EXPECT_EQ(Canon(R"({"result":"FAIL","reason":"Error parsing json reply"})") + "@127.0.0.1:" + proxy.Port(),
            got.get_future().get());
  // The node logs before it runs the callback, so the record is there once the promise is set.
  EXPECT_TRUE(Logged("CIRServer::impl::AsyncSendReply: Error parsing json reply 'plain text'"));
  JSONObject response;
  std::string ip, answeringPort;
  // The blocking form has no failure object for this case: the parse error passes through
  // TakeReply to the caller.
  EXPECT_THROW(Node().SendToProxy("CHAT", IRProtocol::MakeCommand("x", "CHAT"), kReplySeconds, response, ip, answeringPort),
               JSONObject::ParseError);
}

// The node is not started, so no port is opened and its name comes from the constructor's
// arguments alone.
TEST(IRServer, NamesItselfAndRefusesPortsOutOfRange) {
  CIRServer node(kCluster, "10.1.2.3", 8080, "IR");
  EXPECT_EQ("10.1.2.3:8080", node.GetSelf().IP + ":" + node.GetSelf().port);
  EXPECT_EQ(kCluster, node.GetClusterID());
  EXPECT_TRUE(node.GetSiblings().empty());
  EXPECT_TRUE(node.GetProxies().empty());
  // 0 and 65536 are the nearest values outside the range on either side.
  for (int port : {0, -1, 65536}) EXPECT_THROW(CIRServer(kCluster, "10.1.2.3", port, "IR"), std::invalid_argument);
}

TEST(IRServer, ListsSiblingsMadeKnown) {
  const uint16_t a = FreeLoopbackPort(), b = FreeLoopbackPort();
  CIRServer first(kCluster, "127.0.0.1", a, "IR"), second(kCluster, "127.0.0.1", b, "IR");
  first.StartServer();
  second.StartServer();
  first.MakeKnown("127.0.0.1", std::to_string(b));
  ASSERT_TRUE(WaitUntil([&] { return second.GetSiblings().size() == 1; }, kWaitMs));
  // The entry carries the port of the node that made the call, not the port passed to it.
  EXPECT_EQ(std::to_string(a), second.GetSiblings()[0].port);
}

// Runs sends, status listings and new greetings at once, all of which use the node's client map,
// and checks that no send fails and no newcomer is lost.
TEST_F(IRServerTest, GreetingsArriveWhileSendsRun) {
  CProxy proxy("MAIL", port, R"({"result":"OK"})");
  ASSERT_TRUE(WaitUntil([&] { return !Node().GetProxies().empty() && Node().GetProxies()[0].status == "CONNECTED"; }, kWaitMs));
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 30; ++i) {
        JSONObject response;
        std::string ip, answeringPort;
        Node().SendToProxy("MAIL", IRProtocol::MakeCommand("x", "MAIL"), kReplySeconds, response, ip, answeringPort);
        if (IRProtocol::IsOK(response)) ++ok;
        // The result is not used; the call walks the map while greetings may be adding types to
        // it.
        Node().GetProxies();
      }
    });
  std::vector<std::unique_ptr<CProxy>> newcomers;
  // Gives SMS, CHAT, SMS, CHAT: two types new to the map, then a second endpoint for each. They
  // are made before the join so that their greetings can overlap with the sends.
  for (int i = 0; i < 4; ++i) newcomers.emplace_back(new CProxy(i % 2 ? "CHAT" : "SMS", port, "{}"));
  for (std::thread& thread : threads) thread.join();
  // Three threads with 30 sends each.
  EXPECT_EQ(90, ok.load());
  EXPECT_TRUE(WaitUntil([&] { return owner->greetings == 5; }, kWaitMs));
  // One MAIL proxy and four newcomers make five endpoints, spread over three types.
  EXPECT_TRUE(WaitUntil([&] { return Node().GetProxies().size() == 5; }, kWaitMs));
}

}  // namespace
