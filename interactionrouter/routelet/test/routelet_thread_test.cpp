// The harness against threads: requests and timers still pending when the
// harness is collected, a client sending while the test runs, one that sends
// faster than the test answers, and greetings and replies that come at the
// moments a wait or StartTest is held at.
#include "HarnessSteps.h"
#include "Routelet.h"

#include "FramedConnection.h"
#include "IRProtocol.h"
#include "Network.h"
#include "WorkerPool.h"
#include "lgTestState.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/RawNode.h"
#include "testing/RequestFlood.h"

#include <gtest/gtest.h>

#include "testing/WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the hook in its upvalue: lets a test function order what the test's
// own threads do between its waits.
int CallHook(lua_State* L) {
  (*static_cast<std::function<void()>*>(lua_touserdata(L, lua_upvalueindex(1))))();
  return 0;
}

void SetHook(lua_State* L, const char* name, std::function<void()>* hook) {
  lua_pushlightuserdata(L, hook);
  lua_pushcclosure(L, CallHook, 1);
  lua_setglobal(L, name);
}

// The same for a check whose answer the test function reads.
int CallCheck(lua_State* L) {
  lua_pushboolean(L, (*static_cast<std::function<bool()>*>(lua_touserdata(L, lua_upvalueindex(1))))());
  return 1;
}

void SetCheck(lua_State* L, const char* name, std::function<bool()>* check) {
  lua_pushlightuserdata(L, check);
  lua_pushcclosure(L, CallCheck, 1);
  lua_setglobal(L, name);
}

// The process's one step hook, for a test's lifetime: the harness it watches
// is collected before it goes.
class CStepHook {
public:
  explicit CStepHook(std::function<void(Routelet::HarnessStep)> onStep) {
    s_onStep = std::move(onStep);
    Routelet::SetHarnessStepHook(&OnStep);
  }
  ~CStepHook() { Routelet::SetHarnessStepHook(nullptr); }

private:
  static void OnStep(Routelet::HarnessStep step) { s_onStep(step); }
  static std::function<void(Routelet::HarnessStep)> s_onStep;
};
std::function<void(Routelet::HarnessStep)> CStepHook::s_onStep;

// One connection of a proxy to a node, played from the wire layout: it greets
// once and stays connected, as a real proxy does.
bool GreetOnce(CRawNode& proxy, int nodePort, const std::string& cluster) {
  const std::string greeting = "{\"nodeType\":\"MAIL\",\"IP\":\"127.0.0.1\",\"port\":7999}";
  return proxy.Connect(static_cast<uint16_t>(nodePort)) &&
         proxy.Write(CRawNode::Hello, std::string(1, '\1') + CRawNode::Text16(cluster) + greeting) &&
         proxy.ReadType(CRawNode::WelcomeType).type == CRawNode::WelcomeType;
}

// The proxy's side of one command, played from the wire layout: takes the
// node's connection, welcomes it and answers its first request.
bool AnswerFirstCommand(CRawNode& proxy, const std::string& reply) {
  if (!proxy.Accept() || proxy.ReadType(CRawNode::Hello).type != CRawNode::Hello) return false;
  proxy.Welcome();
  const CRawNode::Frame request = proxy.ReadType(CRawNode::RequestType);
  if (request.type != CRawNode::RequestType) return false;
  proxy.Reply(CRawNode::ParseRequest(request), reply);
  return true;
}

class RouteletThreadTest : public LuaStateTest {
protected:
  void SetUp() override {
    LuaStateTest::SetUp();
    LuaGate::InitializeBridge(L, "routelet", nullptr);
    Routelet::CRoutelet::Register(L);
    lua_pop(L, 1);
    m_port = FreeLoopbackPort();
    lua_pushinteger(L, m_port);
    lua_setglobal(L, "port");
  }

  int m_port = 0;
};

TEST_F(RouteletThreadTest, RequestsAfterTheTestAreAnsweredAndACollectedHarnessDropsItsTimers) {
  NNetwork::CClient client("rl-thread", "", 16, nullptr);
  client.DiscoverServers({NNetwork::Endpoint("127.0.0.1", std::to_string(m_port))});
  std::vector<std::thread> senders;
  std::vector<NNetwork::UserReply> replies(4);
  // The test ends with a request time-out and an asynchronous send still
  // armed; the requests sent after it ended are answered, since nothing takes
  // them any more. The harness is collected with the timers pending, and
  // with any request the worker has not handled yet.
  ASSERT_EQ(Eval("harness = routelet.CRoutelet('rl-thread') "
                 "return harness:StartTest({ProxyType = 'MAIL', MyIP = '127.0.0.1', MyPort = port}, function() "
                 "  harness:SendAsyncCommand({command = 'Nobody'}, 1, nil, '127.0.0.1', 1) "
                 "  harness:FinishTest() "
                 "  harness:WaitRequest(1000) "
                 "end)"),
            "true");
  ASSERT_TRUE(WaitUntil([&client] { return !client.GetConnectedServers(false).empty(); }, 30000));
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&client, &replies, i] { replies[i] = client.Send("{\"command\":\"Q\"}", 60); });
  }
  // Let the requests reach the harness.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(Eval("harness = nil collectgarbage() collectgarbage() return true"), "true");
  for (std::thread& sender : senders) sender.join();
  for (const NNetwork::UserReply& reply : replies) {
    EXPECT_TRUE(reply.success);
    EXPECT_EQ(reply.response, "{\"result\":\"OK\"}");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the dropped time-out's time passes
}

TEST_F(RouteletThreadTest, AnUnreadableGreetingLeavesTheNodeUngreeted) {
  // The unreadable greeting is welcomed before the first wait starts; the
  // proxy greets only once that wait has timed out.
  const NNetwork::Endpoint node("127.0.0.1", std::to_string(m_port));
  NNetwork::CClient unreadable("rl-thread", "{not json", 4, nullptr);
  unreadable.DiscoverServers({node});
  std::function<void()> unreadableWelcomed = [&] {
    EXPECT_TRUE(WaitUntil([&] { return unreadable.GetConnectedServers(false).count(node) > 0; }, 30000));
  };
  std::unique_ptr<NNetwork::CClient> proxy;
  std::function<void()> proxyGreets = [&] {
    proxy = std::make_unique<NNetwork::CClient>("rl-thread", IRProtocol::BuildGreeting("127.0.0.1", 7999, "MAIL"),
                                                4, nullptr);
    proxy->DiscoverServers({node});
  };
  SetHook(L, "unreadableWelcomed", &unreadableWelcomed);
  SetHook(L, "proxyGreets", &proxyGreets);
  EXPECT_EQ(Eval("local harness = routelet.CRoutelet('rl-thread') local seen = {} "
                 "harness:StartTest({ProxyType = 'MAIL', MyIP = '127.0.0.1', MyPort = port}, function() "
                 "  unreadableWelcomed() "
                 "  seen[1] = {harness:WaitNodeConnected(1000)} "
                 "  proxyGreets() "
                 "  seen[2] = {harness:WaitNodeConnected(60000)} "
                 "end) "
                 "return seen[1][1], seen[1][2], seen[2][1], seen[2][2].IP, seen[2][2].port"),
            "false,Error, timeout waiting node connection,true,127.0.0.1,7999");
}

// A cluster id and a capability name are all their bytes: the node of
// "rl-zero\0x" welcomes a client of that cluster and refuses one of "rl-zero",
// and a node offering "cap\0y" is sent what goes to "cap\0y", never what goes
// to "cap".
TEST_F(RouteletThreadTest, ClusterIdsAndCapabilitiesKeepEveryByte) {
  const NNetwork::Endpoint node("127.0.0.1", std::to_string(m_port));
  const std::string offered("cap\0y", 5);
  NNetwork::CClient member(std::string("rl-zero\0x", 9), "", 4, nullptr);
  NNetwork::CClient cut("rl-zero", "", 4, nullptr);
  NNetwork::UserReply toCut, toCap;
  std::atomic<bool> answered{false};
  NNetwork::UserReply toOffered;
  std::function<void()> send = [&] {
    member.DiscoverServers({node});
    cut.DiscoverServers({node});
    ASSERT_TRUE(WaitUntil([&] { return member.GetConnectedServers(false).count(node) > 0; }, 30000));
    toCut = cut.Send("{\"command\":\"Cut\"}", 30);
    toCap = member.Send("cap", "{\"command\":\"Cap\"}", 30);
    member.Send(offered, "{\"command\":\"Offered\"}", 60, [&](const NNetwork::UserReply& reply) {
      toOffered = reply;
      answered = true;
    });
  };
  std::function<void()> replied = [&] { EXPECT_TRUE(WaitUntil([&] { return answered.load(); }, 30000)); };
  SetHook(L, "send", &send);
  SetHook(L, "replied", &replied);
  EXPECT_EQ(Eval("local harness = routelet.CRoutelet('rl-zero\\0x') local seen = {} "
                 "harness:StartTest({ProxyType = 'MAIL', MyIP = '127.0.0.1', MyPort = port}, function() "
                 "  seen.added = harness:AddCapability('cap\\0y', 1) "
                 "  send() "
                 "  local ok, request = harness:WaitRequest(60000) "
                 "  seen.command = request and request.command "
                 "  harness:ReplyCommand({result = 'OK'}) "
                 "  replied() "
                 "end) "
                 "return seen.added, seen.command"),
            "true,Offered");
  EXPECT_FALSE(toCut.success);
  EXPECT_FALSE(toCap.success);
  EXPECT_TRUE(toOffered.success);
  EXPECT_EQ(toOffered.response, "{\"result\":\"OK\"}");
}

// A proxy sends 1 MB requests without stopping; the test takes none until
// the node has stopped reading (and Pinged the proxy), then answers one
// each 5 ms, each to its own id, and finishes with half of them untaken: the
// node's server stops reading while 1 MiB of requests waits for the test to
// take them, so it holds no more than that, the request that crossed it and
// one per handler thread passing a request on; and the end of the test
// answers every request the test did not take, the harness still alive, so
// that they no longer hold memory or the connection. The requests wait for
// the test on the harness's thread while the test function runs, and in the
// harness's queue while it sleeps: both count.
TEST_F(RouteletThreadTest, AFloodIsReadNoFasterThanTheTestAnswersAndItsEndAnswersTheRest) {
  const std::size_t sent = 40, taken = 20;
  lua_pushinteger(L, static_cast<lua_Integer>(taken));
  lua_setglobal(L, "taken");
  const struct {
    const char* name;
    const char* wait;  // Lua code: how the test function waits for the flood to be held
  } cases[] = {
      {"the test function runs", "waitHeld()"},
      {"the test function sleeps", "while not held() do harness:Sleep(10) end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = FreeLoopbackPort();
    std::unique_ptr<CRequestFlood> proxy;
    std::map<std::size_t, std::string> replies;
    std::promise<void> watched;
    std::shared_future<void> held = watched.get_future().share();
    bool pinged = false, blocked = false;
    std::thread watcher;
    std::function<void()> flood = [&] {
      proxy = std::make_unique<CRequestFlood>(static_cast<uint16_t>(port), "rl-flood");
      if (!proxy->Welcomed()) return watched.set_value();
      proxy->Send(sent, [](std::size_t n) {
        std::string text = "{\"id\":" + std::to_string(n) + ",\"pad\":\"";
        text.resize(1000000, 'p');
        return text + "\"}";
      });
      // The node reads no more while the test takes nothing: the proxy is
      // left with requests it cannot send.
      watcher = std::thread([&] {
        pinged = proxy->WaitPing();
        proxy->WaitSentOrBlocked();
        blocked = proxy->Sending();
        watched.set_value();
        replies = proxy->Replies(sent);
      });
    };
    std::function<void()> waitHeld = [&] { held.wait(); };
    std::function<bool()> isHeld = [&] { return held.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    SetHook(L, "flood", &flood);
    SetHook(L, "waitHeld", &waitHeld);
    SetCheck(L, "held", &isHeld);
    lua_pushinteger(L, port);
    lua_setglobal(L, "port");
    EXPECT_EQ(Eval(std::string("local harness = routelet.CRoutelet('rl-flood') local answered = 0 "
                               "harness:StartTest({ProxyType = 'MAIL', MyIP = '127.0.0.1', MyPort = port}, function() "
                               "  flood() ") +
                   c.wait +
                   "  for n = 1, taken do "
                   "    local ok, request = harness:WaitRequest(30000) "
                   "    if not request then break end "
                   "    harness:Sleep(5) "
                   "    if harness:ReplyCommand({id = request.id}) then answered = answered + 1 end "
                   "  end "
                   "  harness:FinishTest() "
                   "end) "
                   "return answered"),
              std::to_string(taken));
    if (watcher.joinable()) watcher.join();
    ASSERT_TRUE(proxy && proxy->Welcomed());
    EXPECT_TRUE(pinged);
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(proxy->Sent());
    EXPECT_EQ(sent, replies.size());
    std::size_t ok = 0;
    for (const auto& reply : replies) {
      if (reply.second == "{\"result\":\"OK\"}")
        ++ok;
      else
        EXPECT_EQ("{\"id\":" + std::to_string(reply.first) + "}", reply.second);
    }
    EXPECT_EQ(sent - taken, ok);
  }
  const std::size_t requestCost = NNetwork::Wire::HeaderSize + 14 + 1000002 + NNetwork::CFramedConnection::WorkSlotBytes;
  EXPECT_LE(NNetwork::CFramedConnection::PeakHeldWorkBytes(),
            NNetwork::CFramedConnection::ReadPauseBytes + requestCost * (1 + NNetwork::CWorkerPool::HandlerThreads()));
}

// The test takes a request of 1.2 MB and, before answering it, waits for the
// next one, which the proxy sends only then: a request the test has taken
// holds its node's reading no more.
TEST_F(RouteletThreadTest, ATakenRequestHoldsItsNodesReadingNoMore) {
  const NNetwork::Endpoint node("127.0.0.1", std::to_string(m_port));
  NNetwork::CClient proxy("rl-taken", "", 4, nullptr);
  std::function<void()> sendFirst = [&] {
    proxy.DiscoverServers({node});
    ASSERT_TRUE(WaitUntil([&] { return proxy.GetConnectedServers(false).count(node) > 0; }, 30000));
    std::string text = "{\"n\":1,\"pad\":\"";
    text.resize(1200000, 'p');
    proxy.Send(text + "\"}", 60, NNetwork::UserReplyFunction());
  };
  std::function<void()> sendSecond = [&] { proxy.Send("{\"n\":2}", 60, NNetwork::UserReplyFunction()); };
  SetHook(L, "sendFirst", &sendFirst);
  SetHook(L, "sendSecond", &sendSecond);
  EXPECT_EQ(Eval("local harness = routelet.CRoutelet('rl-taken') local seen = {} "
                 "harness:StartTest({ProxyType = 'MAIL', MyIP = '127.0.0.1', MyPort = port}, function() "
                 "  sendFirst() "
                 "  seen[1] = select(2, harness:WaitRequest(60000)) "
                 "  sendSecond() "
                 "  seen[2] = select(2, harness:WaitRequest(60000)) "
                 "end) "
                 "return seen[1] and seen[1].n, seen[2] and seen[2].n"),
            "1,2");
}

// A proxy that is already up greets each node once, as soon as it listens:
// here while StartTest has yet to start the next node. Every greeting counts.
TEST_F(RouteletThreadTest, AGreetingCountsFromTheMomentItsNodeListens) {
  std::vector<int> ports{m_port};
  while (ports.size() < 3) {
    const int port = FreeLoopbackPort();
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  for (std::size_t i = 0; i < ports.size(); ++i) {
    lua_pushinteger(L, ports[i]);
    lua_setglobal(L, ("port" + std::to_string(i + 1)).c_str());
  }
  CRawNode proxy[3];
  std::atomic<int> listening{0}, greeted{0};
  CStepHook hook([&](Routelet::HarnessStep step) {
    if (step == Routelet::HarnessStep::GreetingTaken) ++greeted;
    if (step != Routelet::HarnessStep::NodeListening) return;
    const int node = listening++;
    EXPECT_TRUE(GreetOnce(proxy[node], ports[node], "rl-greet"));
    EXPECT_TRUE(WaitUntil([&] { return greeted.load() > node; }));
  });
  EXPECT_EQ(Eval("harness = routelet.CRoutelet('rl-greet') local seen = {} "
                 "local function node(port) return {type = 'IR', IP = '127.0.0.1', port = port} end "
                 "harness:StartTest({ProxyType = 'MAIL', Servers = {node(port1), node(port2), node(port3)}}, function() "
                 "  seen = {harness:WaitNodeConnected(3000)} "
                 "end) "
                 "return seen[1], type(seen[2]) == 'table' and seen[2].port"),
            "true,7999");
  EXPECT_EQ(listening.load(), 3);
  ASSERT_EQ(Eval("harness = nil collectgarbage() return true"), "true");
}

// The greeting comes once the wait has found none, before the test function
// yields: it resumes that wait, at once.
TEST_F(RouteletThreadTest, AGreetingThatComesAsItsWaitStartsEndsIt) {
  CRawNode proxy;
  std::atomic<int> greeted{0};
  std::atomic<bool> first{true};
  CStepHook hook([&](Routelet::HarnessStep step) {
    if (step == Routelet::HarnessStep::GreetingTaken) ++greeted;
    if (step != Routelet::HarnessStep::WaitArmed || !first.exchange(false)) return;
    EXPECT_TRUE(GreetOnce(proxy, m_port, "rl-greet"));
    EXPECT_TRUE(WaitUntil([&] { return greeted.load() > 0; }));
  });
  EXPECT_EQ(Eval("harness = routelet.CRoutelet('rl-greet') local seen = {} "
                 "harness:StartTest({ProxyType = 'MAIL', MyIP = '127.0.0.1', MyPort = port}, function() "
                 "  seen = {harness:WaitNodeConnected(60000)} "
                 "end) "
                 "return seen[1], type(seen[2]) == 'table' and seen[2].port"),
            "true,7999");
  ASSERT_EQ(Eval("harness = nil collectgarbage() return true"), "true");
}

// An asynchronous command's reply that comes once the wait for it has found
// none, before the test function yields, or once the wait's time-out has come
// but before it ended the wait, is what the wait gives.
TEST_F(RouteletThreadTest, AReplyThatComesAsItsWaitStartsOrEndsIsWhatTheWaitGives) {
  const struct {
    const char* name;
    Routelet::HarnessStep step;  // where the reply comes
    int wait;                    // the wait's time-out, ms
  } cases[] = {
      {"as the wait starts", Routelet::HarnessStep::WaitArmed, 60000},
      {"as the time-out comes", Routelet::HarnessStep::TimeOutCame, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRawNode proxy;
    std::atomic<int> replied{0};
    std::atomic<bool> first{true};
    CStepHook hook([&](Routelet::HarnessStep step) {
      if (step == Routelet::HarnessStep::ReplyTaken) ++replied;
      if (step != c.step || !first.exchange(false)) return;
      EXPECT_TRUE(AnswerFirstCommand(proxy, "{\"result\":\"R\"}"));
      EXPECT_TRUE(WaitUntil([&] { return replied.load() > 0; }));
    });
    lua_pushinteger(L, FreeLoopbackPort());
    lua_setglobal(L, "port");
    lua_pushinteger(L, std::stoi(proxy.Port()));
    lua_setglobal(L, "proxyPort");
    lua_pushinteger(L, c.wait);
    lua_setglobal(L, "wait");
    EXPECT_EQ(Eval("harness = routelet.CRoutelet('rl-reply') local seen = {} "
                   "harness:StartTest({ProxyType = 'MAIL', MyIP = '127.0.0.1', MyPort = port, "
                   "                   IP = '127.0.0.1', Port = proxyPort}, function() "
                   "  local ok, n = harness:SendAsyncCommand({command = 'Q'}) "
                   "  seen = {harness:WaitAsyncCommandReply(wait, n)} "
                   "end) "
                   "return seen[1], type(seen[2]) == 'table' and seen[2].result"),
              "true,R");
    ASSERT_EQ(Eval("harness = nil collectgarbage() return true"), "true");
  }
}

}  // namespace
