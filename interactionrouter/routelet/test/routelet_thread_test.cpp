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
#include <stdexcept>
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
// once, with the proxy's port, and stays connected, as a real proxy does.
bool GreetOnce(CRawNode& proxy, int nodePort, const std::string& cluster, int proxyPort = 7999) {
  const std::string greeting =
      "{\"nodeType\":\"MAIL\",\"IP\":\"127.0.0.1\",\"port\":" + std::to_string(proxyPort) + "}";
  return proxy.Connect(static_cast<uint16_t>(nodePort)) &&
         proxy.Write(CRawNode::Hello, std::string(1, '\1') + CRawNode::Text16(cluster) + greeting) &&
         proxy.ReadType(CRawNode::WelcomeType).type == CRawNode::WelcomeType;
}

// A client's request to a node, played from the wire layout on a connection
// of its own, welcomed first; the client stays connected.
bool SendRequest(CRawNode& client, int nodePort, const std::string& cluster, const std::string& text) {
  return client.Connect(static_cast<uint16_t>(nodePort)) &&
         client.Write(CRawNode::Hello, std::string(1, '\1') + CRawNode::Text16(cluster)) &&
         client.ReadType(CRawNode::WelcomeType).type == CRawNode::WelcomeType &&
         client.Write(CRawNode::RequestType,
                      std::string(8, '\1') + CRawNode::BigEndian(60, 4) + CRawNode::Text16("") + text);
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
// here while StartTest has yet to start the next node. Every node's first
// greeting counts, once: the set is completed by the greeting of the last
// node greeted, and a second greeting of a node, on another connection,
// changes nothing. A start that fails forgets the greetings its nodes got,
// so that the next start on the object counts its own.
TEST_F(RouteletThreadTest, AGreetingCountsOnceFromTheMomentItsNodeListens) {
  struct Greeting {
    int node;       // from 0
    int proxyPort;  // the port the greeting gives
  };
  const struct {
    const char* name;
    int nodes;
    // Made at the n-th NodeListening, each on a connection of its own, and
    // dealt with before StartTest goes on.
    std::vector<std::vector<Greeting>> atListening;
    // Once the last node's greetings were dealt with, the start fails (the
    // hook throws, standing for a later node that cannot start: only a start
    // whose nodes were all greeted can leave a greeting behind). The test
    // starts again with one node, which is greeted with 7990 as its wait
    // yields.
    bool startFails;
    const char* expected;  // the first start's failure or "started", then what the wait gave
  } cases[] = {
      {"each of three nodes as it listens", 3, {{{0, 7999}}, {{1, 7999}}, {{2, 7999}}}, false, "started,true,7999"},
      {"a second greeting on another connection", 2, {{{0, 7999}}, {{0, 7998}, {1, 7997}, {0, 7996}}}, false,
       "started,true,7997"},
      {"a start that fails after its node was greeted", 1, {{{0, 7999}}}, true,
       "a later node cannot start,true,7990"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> ports;
    while (static_cast<int>(ports.size()) < c.nodes + 1) {
      const int port = FreeLoopbackPort();
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    lua_newtable(L);
    for (int i = 0; i < c.nodes; ++i) {
      lua_pushinteger(L, ports[i]);
      lua_rawseti(L, -2, i + 1);
    }
    lua_setglobal(L, "ports");
    lua_pushinteger(L, ports[c.nodes]);
    lua_setglobal(L, "againPort");
    lua_pushboolean(L, c.startFails);
    lua_setglobal(L, "again");
    std::vector<std::unique_ptr<CRawNode>> proxies;
    std::atomic<int> listening{0}, greeted{0};
    CStepHook hook([&](Routelet::HarnessStep step) {
      if (step == Routelet::HarnessStep::GreetingTaken) ++greeted;
      if (step == Routelet::HarnessStep::WaitYielding && c.startFails) {
        proxies.push_back(std::make_unique<CRawNode>());
        EXPECT_TRUE(GreetOnce(*proxies.back(), ports[c.nodes], "rl-greet", 7990));
        EXPECT_TRUE(WaitUntil([&] { return greeted.load() == static_cast<int>(proxies.size()); }));
      }
      if (step != Routelet::HarnessStep::NodeListening) return;
      const int node = listening++;
      if (node >= c.nodes) return;  // the start after the failed one
      for (const Greeting& greeting : c.atListening[node]) {
        proxies.push_back(std::make_unique<CRawNode>());
        EXPECT_TRUE(GreetOnce(*proxies.back(), ports[greeting.node], "rl-greet", greeting.proxyPort));
        EXPECT_TRUE(WaitUntil([&] { return greeted.load() == static_cast<int>(proxies.size()); }));
      }
      if (c.startFails && node == c.nodes - 1) throw std::runtime_error("a later node cannot start");
    });
    EXPECT_EQ(Eval("harness = routelet.CRoutelet('rl-greet') local seen = {} "
                   "local function nodes(ports) "
                   "  local servers = {} "
                   "  for i, port in ipairs(ports) do servers[i] = {type = 'IR', IP = '127.0.0.1', port = port} end "
                   "  return {ProxyType = 'MAIL', Servers = servers} "
                   "end "
                   "local function test() seen = {harness:WaitNodeConnected(60000)} end "
                   "local started, failure = harness:StartTest(nodes(ports), test) "
                   "if again then assert(harness:StartTest(nodes({againPort}), test)) end "
                   "return started and 'started' or failure, seen[1], type(seen[2]) == 'table' and seen[2].port"),
              c.expected);
    EXPECT_EQ(listening.load(), c.nodes + (c.startFails ? 1 : 0));
    ASSERT_EQ(Eval("harness = nil collectgarbage() return true"), "true");
  }
}

// Plays an event the test waits for at a step of its wait: at
// WaitFoundNothing, where the harness holds its lock, it only starts the
// event, sees it come to the lock and gives it a moment that a harness
// arming outside that section would let it use; the event cannot be dealt
// with before the section ends. Elsewhere it waits until the event was
// dealt with.
void PlayAt(Routelet::HarnessStep step, const std::function<bool()>& start, const std::atomic<int>& coming,
            const std::atomic<int>& dealtWith) {
  EXPECT_TRUE(start());
  if (step != Routelet::HarnessStep::WaitFoundNothing) {
    EXPECT_TRUE(WaitUntil([&] { return dealtWith.load() > 0; }));
    return;
  }
  EXPECT_TRUE(WaitUntil([&] { return coming.load() > 0; }));
  WaitUntil([&] { return dealtWith.load() > 0; }, 200);
}

// The steps of a wait at which its event is made to come, and the wait's
// time-out at each: only the last lets the time-out come first.
const struct {
  const char* name;
  Routelet::HarnessStep step;  // where the event comes
  int wait;                    // the wait's time-out, ms
} kWaitSteps[] = {
    {"as the test yields for the wait", Routelet::HarnessStep::WaitYielding, 60000},
    {"between the wait's look and its arming", Routelet::HarnessStep::WaitFoundNothing, 60000},
    {"once the wait is armed", Routelet::HarnessStep::WaitArmed, 60000},
    {"as the time-out comes", Routelet::HarnessStep::TimeOutCame, 1},
};

// The greeting comes at each step of a wait: once the wait has found none,
// before the test function yields; after the yield, between the wait's
// second look and its arming; once it is armed; or once its time-out has
// come but before it ended the wait. It resumes that wait, once.
TEST_F(RouteletThreadTest, AGreetingThatComesAsItsWaitStartsOrEndsIsWhatTheWaitGives) {
  for (const auto& c : kWaitSteps) {
    SCOPED_TRACE(c.name);
    CRawNode proxy;
    std::atomic<int> coming{0}, greeted{0};
    std::atomic<bool> first{true};
    const int port = FreeLoopbackPort();
    CStepHook hook([&](Routelet::HarnessStep step) {
      if (step == Routelet::HarnessStep::EventComing) ++coming;
      if (step == Routelet::HarnessStep::GreetingTaken) ++greeted;
      if (step != c.step || !first.exchange(false)) return;
      PlayAt(step, [&] { return GreetOnce(proxy, port, "rl-greet"); }, coming, greeted);
    });
    lua_pushinteger(L, port);
    lua_setglobal(L, "port");
    lua_pushinteger(L, c.wait);
    lua_setglobal(L, "wait");
    EXPECT_EQ(Eval("harness = routelet.CRoutelet('rl-greet') local seen = {} "
                   "harness:StartTest({ProxyType = 'MAIL', MyIP = '127.0.0.1', MyPort = port}, function() "
                   "  seen = {harness:WaitNodeConnected(wait)} "
                   "end) "
                   "return seen[1], type(seen[2]) == 'table' and seen[2].port"),
              "true,7999");
    EXPECT_FALSE(first.load());
    ASSERT_EQ(Eval("harness = nil collectgarbage() return true"), "true");
  }
}

// An asynchronous command's reply that comes at each step of the wait for
// it (as for a greeting, above) is what the wait gives.
TEST_F(RouteletThreadTest, AReplyThatComesAsItsWaitStartsOrEndsIsWhatTheWaitGives) {
  for (const auto& c : kWaitSteps) {
    SCOPED_TRACE(c.name);
    CRawNode proxy;
    std::atomic<int> coming{0}, replied{0};
    std::atomic<bool> first{true};
    CStepHook hook([&](Routelet::HarnessStep step) {
      if (step == Routelet::HarnessStep::EventComing) ++coming;
      if (step == Routelet::HarnessStep::ReplyTaken) ++replied;
      if (step != c.step || !first.exchange(false)) return;
      PlayAt(step, [&] { return AnswerFirstCommand(proxy, "{\"result\":\"R\"}"); }, coming, replied);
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
    EXPECT_FALSE(first.load());
    ASSERT_EQ(Eval("harness = nil collectgarbage() return true"), "true");
  }
}

// Every wait takes a time-out up to the longest its timer holds, 2^31-1 ms,
// and waits for its event then; a longer one, inf among them, is refused, and
// so is one below 0 or NaN, as Sleep refuses its own. A wait armed with a
// refused time-out would end at once. A time-out below 1 ms still ends the
// wait, as its own: it does not lift the limit.
TEST_F(RouteletThreadTest, EveryWaitTakesATimeOutUpToTheLongestItsTimerHolds) {
  enum Event { Greeting, Request, Reply, None };
  const struct {
    const char* call;    // Lua: the wait with time-out t (n: an asynchronous command's number)
    Event event;         // what comes once the wait is armed
    const char* answer;  // what the wait gives then
    const char* timedOut;
    const char* tooLong;
    const char* tooSmall;
  } waits[] = {
      {"harness:WaitNodeConnected(t)", Greeting, "true,7999", "false,Error, timeout waiting node connection",
       "Error, parameter 1 must be at most 2147483647", "Error, parameter 1 must be greater or equal than 0"},
      {"harness:WaitRequest(t)", Request, "true,5", "true,nil", "Error, parameter 1 (timeout) must be at most 2147483647",
       "Error, parameter 1 (timeout) must be greater or equal than 0"},
      {"harness:WaitAsyncCommandReply(t, n)", Reply, "true,R", "true,nil",
       "Error, parameter 1 (timeout) must be at most 2147483647",
       "Error, parameter 1 (timeout) must be greater or equal than 0"},
      {"harness:Sleep(t)", None, nullptr, nullptr, "Error, number must be at most 2147483647",
       "Error, number must be greater than 0"},
  };
  enum Outcome { Waits, TimesOut, TooLong, TooSmall };
  const struct {
    const char* value;  // Lua
    Outcome outcome;
  } timeouts[] = {
      {"2^31 - 1", Waits}, {"2^31", TooLong}, {"1e12", TooLong}, {"1/0", TooLong},
      {"0/0", TooSmall},   {"-1", TooSmall},  {"0.5", TimesOut},
  };
  for (const auto& w : waits) {
    for (const auto& t : timeouts) {
      // A sleep of 24 days ends on nothing sooner; one of 0.5 ms is refused.
      if (w.event == None && t.outcome == Waits) continue;
      const Outcome outcome = w.event == None && t.outcome == TimesOut ? TooSmall : t.outcome;
      SCOPED_TRACE(std::string(w.call) + " with t = " + t.value);
      CRawNode proxy, client;
      std::atomic<int> dealtWith{0}, timeOuts{0}, armed{0};
      const int port = FreeLoopbackPort();
      std::function<void()> play = [&] {
        switch (w.event) {
          case Greeting:
            EXPECT_TRUE(GreetOnce(proxy, port, "rl-long"));
            break;
          case Request:
            // It reaches the test on the worker, maybe this thread, once the hook returns.
            EXPECT_TRUE(SendRequest(client, port, "rl-long", "{\"n\":5}"));
            return;
          case Reply:
            EXPECT_TRUE(AnswerFirstCommand(proxy, "{\"result\":\"R\"}"));
            break;
          case None:
            return;
        }
        EXPECT_TRUE(WaitUntil([&] { return dealtWith.load() > 0; }));
      };
      CStepHook hook([&](Routelet::HarnessStep step) {
        if (step == Routelet::HarnessStep::GreetingTaken || step == Routelet::HarnessStep::ReplyTaken) ++dealtWith;
        if (step == Routelet::HarnessStep::TimeOutCame) ++timeOuts;
        // A wait armed with a time-out it should have refused ends on its event too, and so fails.
        if (step == Routelet::HarnessStep::WaitArmed && armed++ == 0 && outcome != TimesOut) play();
      });
      // A wait whose time-out never comes is ended by its event after a while, so that it fails.
      std::thread watchdog([&] {
        if (outcome == TimesOut && !WaitUntil([&] { return timeOuts.load() > 0; }, 60000)) play();
      });
      lua_pushinteger(L, port);
      lua_setglobal(L, "port");
      lua_pushinteger(L, std::stoi(proxy.Port()));
      lua_setglobal(L, "proxyPort");
      const std::string expected = outcome == Waits      ? w.answer
                                   : outcome == TimesOut ? w.timedOut
                                   : outcome == TooLong  ? std::string("false,") + w.tooLong
                                                         : std::string("false,") + w.tooSmall;
      EXPECT_EQ(Eval(std::string("harness = routelet.CRoutelet('rl-long') local seen = {} "
                                 "harness:StartTest({ProxyType = 'MAIL', MyIP = '127.0.0.1', MyPort = port, "
                                 "                   IP = '127.0.0.1', Port = proxyPort}, function() "
                                 "  local ok, n = harness:SendAsyncCommand({command = 'Q'}) "
                                 "  local t = ") +
                     t.value + " seen = {" + w.call + "} " +
                     "end) "
                     "local got = seen[2] "
                     "if type(got) == 'table' then got = got.port or got.result or got.n end "
                     "return seen[1], got"),
                expected);
      watchdog.join();
      EXPECT_EQ(armed.load(), outcome == Waits || outcome == TimesOut ? 1 : 0);
      ASSERT_EQ(Eval("harness = nil collectgarbage() return true"), "true");
    }
  }
}

}  // namespace
