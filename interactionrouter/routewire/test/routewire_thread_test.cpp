// routewire under the test host with router threads at work: sends racing
// the host's pump, links collected with work in flight, two hosts in one
// process, and module functions called with what they did not make. Runs
// under AddressSanitizer and ThreadSanitizer.
#include "ModuleEntry.h"
#include "NorvikHostTest.h"
#include "RouterPeer.h"
#include "SendSteps.h"
#include "WorkerPool.h"
#include "lgGuard.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/RequestFlood.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMs = IRTest::CRouterPeer::kWaitMs;

int Entry(lua_State* L) { return LuaGate::Guarded<RouteWire::OpenModule>(L); }

class RoutewireTest : public Norvik::NorvikHostTest {
protected:
  void SetUp() override {
    NorvikHostTest::SetUp();
    ASSERT_EQ("", OpenModule("routewire.core", Entry));
    Eval("wire = package.loaded['routewire.core']");
  }

  // Makes `name` a link on a free port; gives the port.
  uint16_t NewLink(const std::string& name, const std::string& cluster) {
    const uint16_t port = FreeLoopbackPort();
    EXPECT_EQ("", Eval(name + " = wire.IRLink('127.0.0.1', " + std::to_string(port) + ", 'MAIL', '" + cluster + "')"));
    return port;
  }
};

TEST_F(RoutewireTest, RouterThreadsSendWhileTheHostPumps) {
  IRTest::CRouterPeer peer("threads");
  const uint16_t port = NewLink("link", "threads");
  Eval("answered = 0 link._handle_callbacks = function(command, reply) answered = answered + 1 reply(command) end");
  ASSERT_TRUE(peer.GreetProxy("127.0.0.1:" + std::to_string(port)));

  std::atomic<int> echoed{0};
  std::vector<std::thread> routers;
  for (int t = 0; t < 4; ++t)
    routers.emplace_back([&peer, &echoed, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string text = "{\"n\":" + std::to_string(t * 100 + i) + "}";
        const NNetwork::UserReply reply = peer.SendToProxy(text, 60);
        if (reply.success && reply.response == text) ++echoed;
      }
    });
  EXPECT_TRUE(PumpWhileRunning("return answered == 100", kWaitMs));
  for (std::thread& router : routers) router.join();
  EXPECT_EQ(100, echoed.load());
}

TEST_F(RoutewireTest, ALinkCollectedWithWorkInFlightLeavesNothingBehind) {
  IRTest::CRouterPeer peer("inflight");
  peer.SetSilence("Slow");
  const uint16_t port = NewLink("link", "inflight");
  Eval("replies = {} link._handle_callbacks = function(_, reply) replies[#replies + 1] = reply end");
  ASSERT_TRUE(peer.GreetProxy("127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(PumpUntil("return link:GetIRs('')[1] ~= nil and link:GetIRs('')[1].IRStatus == 'CONNECTED'", kWaitMs));

  // A handled command with its reply closure kept, commands still posted,
  // raw sends the router leaves unanswered, and replies still to come.
  // Long time-outs: the link's end, not a time-out, fails them.
  peer.PostToProxy("", "{\"first\":1}", 60);
  ASSERT_TRUE(PumpUntil("return #replies == 1", kWaitMs));
  for (int i = 0; i < 5; ++i) peer.PostToProxy("", "{\"later\":1}", 60);
  Eval("for i = 1, 5 do link:RawSendCommand('{\"command\":\"Slow\"}', function() end, i) end "
       "for i = 1, 5 do link:RawSendCommand('{\"command\":\"Fast\"}', function() end, i) end");
  peer.Received("Fast", 5);
  EXPECT_EQ("", Eval("link = nil collectgarbage() collectgarbage()"));

  host->Pump(200);
  EXPECT_EQ("", Eval("replies[1]('too late')"));  // the link is gone: nothing happens
  // Every command the node sent it fails: none was answered.
  const std::vector<NNetwork::UserReply> answers = peer.Answers(6);
  ASSERT_EQ(6u, answers.size());
  for (const NNetwork::UserReply& answer : answers) EXPECT_FALSE(answer.success);
  EXPECT_TRUE(host->TakeErrors().empty());
}

struct TakingCase {
  const char* name;
  const char* handler;  // Lua code that sets _handle_callbacks, run once the link is up
  bool pumped;          // whether the host runs the posts while the commands come
  bool kept;            // whether the handler keeps the replies, answered at the end
};

// A router command holds its connection's reading until the Lua thread has
// taken it (_handle_callbacks was called with it, or there was none): what
// Lua keeps afterwards, the commands left unanswered, does not stop the
// router's next commands. What waits for the Lua thread still counts: while
// the host runs nothing, the link stops reading past 1 MiB, so the router is
// left with commands it cannot send, and Pings the router meanwhile.
// Commands of 1 MB; none is answered until the end.
TEST_F(RoutewireTest, ACommandHoldsItsRoutersReadingUntilLuaTakesIt) {
  const std::size_t commands = 40;
  const char* keep = "link._handle_callbacks = function(_, reply) "
                     "  if answering then reply('late') else kept[#kept + 1] = reply end "
                     "end";
  const TakingCase cases[] = {
      {"_handle_callbacks keeps every reply", keep, true, true},
      {"no _handle_callbacks", "link._handle_callbacks = nil", true, false},
      {"the host runs nothing yet", keep, false, true},
  };
  for (const TakingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t port = NewLink("link", "taking");
    Eval(std::string("kept, answering = {}, false ") + c.handler);
    CRequestFlood router(port, "taking");
    ASSERT_TRUE(router.Welcomed());
    router.Send(commands, [](std::size_t n) {
      std::string text = "{\"n\":" + std::to_string(n) + ",\"pad\":\"";
      text.resize(1000000, 'p');
      return text + "\"}";
    });
    std::size_t run = 0;
    // Runs the posts until `total` commands have run; only kWaitMs without one gives up.
    const auto pumpUntilRun = [&](std::size_t total) {
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      while (run < total && std::chrono::steady_clock::now() < until) {
        const std::size_t ran = host->Pump(100);
        run += ran;
        if (ran > 0) until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      }
    };
    if (c.pumped) {
      pumpUntilRun(commands);
      EXPECT_EQ(commands, run);
    } else {
      ASSERT_TRUE(router.WaitPing());
      router.WaitSentOrBlocked();
      EXPECT_TRUE(router.Sending());
      // Two fill the pause; the handler threads that pass commands on may read one more each.
      // A worker posts its command once it starts, which may be after the pause.
      EXPECT_TRUE(WaitUntil([&] { return host->Pending() >= 2; }, kWaitMs)) << host->Pending();
      EXPECT_GE(2 + NNetwork::CWorkerPool::HandlerThreads(), host->Pending());
    }
    // Every reply kept is answered now, and later commands at once; all
    // reach the router. Commands that found no handler stay unanswered: no
    // reply of theirs comes before the answer of one more command, answered
    // at once, nor between it and the answer of another sent after it.
    Eval("answering = true for n, reply in ipairs(kept) do reply('kept ' .. n) end");
    pumpUntilRun(commands);
    EXPECT_TRUE(router.Sent());
    Eval("link._handle_callbacks = function(_, reply) reply('last') end");
    const auto small = [](std::size_t n) { return "{\"n\":" + std::to_string(n) + "}"; };
    router.Send(1, small, commands);
    pumpUntilRun(commands + 1);
    const std::size_t answered = c.kept ? commands + 1 : 1;
    std::map<std::size_t, std::string> replies = router.Replies(answered, kWaitMs);
    EXPECT_EQ(answered, replies.size());
    EXPECT_EQ("last", replies[commands]);
    EXPECT_TRUE(router.Sent());
    router.Send(1, small, commands + 1);
    pumpUntilRun(commands + 2);
    replies = router.Replies(answered + 1, kWaitMs);
    EXPECT_EQ(answered + 1, replies.size());
    EXPECT_EQ("last", replies[commands + 1]);
    EXPECT_TRUE(router.Sent());
    EXPECT_EQ("", Eval("link = nil collectgarbage()"));
  }
}

// Which comes first for a send with a time-out of 0 s: its request handed on
// to a connection, or its time-out.
enum class LateOrder { HandedOnFirst, TimeOutFirst };

// While it lives, forces that order on the first send after a time-out has
// been dealt with, through the send-step hook of every client in the process
// (only the router's sends here have time-outs). HandedOnFirst holds the I/O
// thread that dealt with that time-out until the object ends, so the send is
// handed on before its own time-out can fire; TimeOutFirst holds the send
// before it is handed on until its own time-out has been dealt with too.
class CLateOrder {
public:
  explicit CLateOrder(LateOrder order) {
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      s_order = order;
      s_timeOuts = 0;
      s_released = s_held = false;
    }
    NNetwork::SetSendStepHook(&OnStep);
  }
  ~CLateOrder() {
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      s_released = true;
    }
    s_changed.notify_all();
    NNetwork::SetSendStepHook(nullptr);
  }
  // Waits for a time-out to be dealt with; false when none is within kWaitMs.
  bool WaitTimeOut() {
    std::unique_lock<std::mutex> lock(s_mutex);
    return s_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [] { return s_timeOuts > 0; });
  }
  // With TimeOutFirst: whether a send was held until its time-out had been dealt with.
  bool Held() const {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_held;
  }

private:
  static void OnStep(NNetwork::SendStep step) {
    std::unique_lock<std::mutex> lock(s_mutex);
    if (step == NNetwork::SendStep::TimeOutHandled) {
      s_changed.notify_all();
      if (++s_timeOuts == 1 && s_order == LateOrder::HandedOnFirst)
        s_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [] { return s_released; });
    } else if (s_timeOuts > 0 && s_order == LateOrder::TimeOutFirst) {
      // Its own time-out is the second; it may have fired before this step.
      s_held = s_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [] { return s_timeOuts > 1; });
    }
  }
  static inline std::mutex s_mutex;
  static inline std::condition_variable s_changed;
  static inline LateOrder s_order = LateOrder::HandedOnFirst;
  static inline int s_timeOuts = 0;
  static inline bool s_released = false;
  static inline bool s_held = false;
};

// A command whose sender's time-out has passed is let go as if answered: its
// reply closure does nothing from then on, so a proxy that leaves a kind of
// command unanswered holds it for its time-out only. Lua still sees a command
// whose time-out passed before the Lua thread took it; one sent without a
// time-out stays answerable; and the other kind is answered meanwhile. A
// command sent with a time-out of 0 s is either handed on first, and so
// reaches Lua, or failed unsent by its time-out, and never reaches Lua: both
// orders are forced, once Expiring's time-out has been dealt with.
TEST_F(RoutewireTest, ACommandIsLetGoOnceItsSendersTimeOutHasPassed) {
  const struct {
    const char* command;
    int timeout;           // of the router's send, in seconds
    bool answerableLater;  // the reply closure still answers once the others timed out
  } cases[] = {
      {"Answered", 30, false},
      {"Expiring", 1, false},
      {"Forever", NNetwork::NoTimeout, true},
      {"Late", 0, false},
  };
  for (const LateOrder order : {LateOrder::HandedOnFirst, LateOrder::TimeOutFirst}) {
    SCOPED_TRACE(order == LateOrder::HandedOnFirst ? "Late handed on first" : "Late's time-out first");
    // Only a 0 s time-out can come before its request is handed on.
    const auto reachesLua = [order](const auto& c) { return c.timeout != 0 || order == LateOrder::HandedOnFirst; };
    IRTest::CRouterPeer peer("expiry");
    const uint16_t port = NewLink("link", "expiry");
    Eval("replies = {} link._handle_callbacks = function(command, reply) "
         "  local name = command:match('\"command\":\"(%w+)\"') replies[name] = reply "
         "  if name == 'Answered' then reply('{\"result\":\"OK\"}') end "
         "end");
    ASSERT_TRUE(peer.GreetProxy("127.0.0.1:" + std::to_string(port)));
    std::string seen = "return true";
    {
      CLateOrder forced(order);
      // Late, the last, goes once Lua has taken the others and Expiring's time-out has fired.
      for (const auto& c : cases) {
        if (c.timeout == 0) {
          ASSERT_TRUE(PumpUntil(seen));
          ASSERT_TRUE(forced.WaitTimeOut());
        }
        peer.PostToProxy("", std::string("{\"command\":\"") + c.command + "\"}", c.timeout);
        if (reachesLua(c)) seen += std::string(" and replies.") + c.command + " ~= nil";
      }
      if (order == LateOrder::TimeOutFirst) {
        ASSERT_TRUE(forced.Held());
      }
    }
    ASSERT_TRUE(PumpUntil(seen));
    // The router has its answer to Answered and has failed Late and Expiring.
    ASSERT_EQ(3u, peer.Answers(3).size());
    for (const auto& c : cases) {
      if (!reachesLua(c)) continue;
      SCOPED_TRACE(c.command);
      // A call with no text raises while the command waits, and does nothing once it is let go.
      const std::string quiet = std::string("return (pcall(replies.") + c.command + ", nil))";
      EXPECT_EQ(!c.answerableLater, PumpUntil(quiet, c.answerableLater ? 0 : kWaitMs));
    }
    Eval("replies.Forever('{\"late\":true}')");
    std::vector<std::string> answers;
    std::size_t unsent = 0;
    for (const NNetwork::UserReply& answer : peer.Answers(4)) {
      answers.push_back(answer.success ? answer.response : "failed");
      if (!answer.sent) ++unsent;
    }
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ((std::vector<std::string>{"failed", "failed", "{\"late\":true}", "{\"result\":\"OK\"}"}), answers);
    // Late's time-out, when first, failed it unsent: it never reached Lua.
    EXPECT_EQ(order == LateOrder::TimeOutFirst ? 1u : 0u, unsent);
    EXPECT_EQ(order == LateOrder::TimeOutFirst ? "true" : "false", Eval("return replies.Late == nil"));
    EXPECT_EQ("", Eval("link = nil collectgarbage()"));
  }
}

TEST_F(RoutewireTest, ModuleFunctionsIgnoreWhatTheyDidNotMake) {
  lua_newtable(L);
  const int foreign = luaL_ref(L, LUA_REGISTRYINDEX);
  const std::string ref = std::to_string(foreign);
  EXPECT_EQ("true,true,true", Eval("local t = {} return wire.CallbackFunction(" + ref + ", nil), "
                                   "wire.CallbackFunction(" + ref + ", newproxy and newproxy() or io.stdout), "
                                   "wire.CallbackFunction(" + ref + ")"));
  EXPECT_EQ("", Eval("wire.CommandCallback(1, nil) wire.CommandCallback(2)"));
  NewLink("link", "foreign");
  // A light userdata that is no live link, even one next to a live one.
  lua_getglobal(L, "link");
  void* memory = lua_touserdata(L, -1);
  lua_pop(L, 1);
  lua_getglobal(L, "wire");
  lua_getfield(L, -1, "CommandCallback");
  lua_pushinteger(L, 0);
  lua_pushlightuserdata(L, static_cast<char*>(memory) + 1);
  EXPECT_EQ(0, lua_pcall(L, 2, 0, 0));
  lua_pop(L, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, foreign);
  EXPECT_TRUE(lua_istable(L, -1));
  lua_pop(L, 1);
  luaL_unref(L, LUA_REGISTRYINDEX, foreign);
}

TEST_F(RoutewireTest, ListsSiblingsThatMadeThemselvesKnown) {
  const uint16_t port = NewLink("link", "siblings");
  NNetwork::CServer sibling("siblings", FreeLoopbackPort(), [](auto&&...) {}, [](auto&&...) {}, nullptr);
  sibling.Start();
  sibling.MakeKnown(NNetwork::Endpoint("127.0.0.1", std::to_string(port)), "127.0.0.1");
  EXPECT_TRUE(PumpUntil("return #link:GetSiblings('') == 1", kWaitMs));
  EXPECT_EQ("127.0.0.1,true", Eval("local row = link:GetSiblings('s.')[1] "
                                   "return row['s.SiblingIP'], row['s.SiblingAddress'] == row['s.SiblingIP'] .. ':' .. row['s.SiblingPort']"));
}

TEST_F(RoutewireTest, IgnoresGreetingsThatNameNoRouter) {
  const uint16_t port = NewLink("link", "greetings");
  const NNetwork::Endpoint proxy("127.0.0.1", std::to_string(port));
  std::vector<std::unique_ptr<NNetwork::CClient>> greeters;
  for (const char* greeting : {"", "not json", "[1]", R"({"IP":"127.0.0.1"})", R"({"port":"7000"})",
                               R"({"IP":"127.0.0.1","port":true,"nodeType":"IR"})"}) {
    greeters.emplace_back(new NNetwork::CClient("greetings", greeting, 500, nullptr));
    greeters.back()->DiscoverServers({proxy});
  }
  for (const auto& greeter : greeters)
    EXPECT_TRUE(WaitUntil([&] { return greeter->GetConnectedServers(false).count(proxy) > 0; }, kWaitMs));
  EXPECT_EQ("0", Eval("return #link:GetIRs('')"));
  // A proper one still counts, and only it: the others were welcomed first.
  NNetwork::CClient node("greetings", R"({"IP":"127.0.0.1","port":"1","nodeType":"IR"})", 500, nullptr);
  node.DiscoverServers({proxy});
  EXPECT_TRUE(PumpUntil("return #link:GetIRs('') > 0", kWaitMs));
  EXPECT_EQ("1,1", Eval("return #link:GetIRs(''), link:GetIRs('')[1].IRPort"));
}

TEST(RoutewireHosts, EachLinkPostsToTheHostOfItsOwnState) {
  struct CState {
    lua_State* L = luaL_newstate();
    std::unique_ptr<Norvik::CTestHost> host;
    uint16_t port = FreeLoopbackPort();
    CState() {
      luaL_openlibs(L);
      host.reset(new Norvik::CTestHost(L));
      host->Install();
      lua_pushcfunction(L, Entry);
      lua_pushliteral(L, "routewire.core");
      lua_call(L, 1, 1);
      lua_setglobal(L, "wire");
      EXPECT_EQ("", RunLuaChunk(L, "got = nil link = wire.IRLink('127.0.0.1', " + std::to_string(port) +
                                    ", 'MAIL', 'two') link._handle_callbacks = function(c, reply) got = c reply(c) end",
                                "=chunk"));
    }
    ~CState() {
      host->Close();
      lua_close(L);
    }
  } a, b;
  IRTest::CRouterPeer peer("two");
  ASSERT_TRUE(peer.GreetProxy("127.0.0.1:" + std::to_string(a.port)));
  EXPECT_TRUE(peer.SendToProxy("to a", 0).response.empty());  // no wait: the host has not pumped
  EXPECT_TRUE(WaitUntil([&a] { return a.host->Pending() > 0; }, kWaitMs));
  EXPECT_EQ(1u, a.host->Pending());
  EXPECT_EQ(0u, b.host->Pending());
  a.host->Pump(0);
  EXPECT_EQ("to a", RunLuaChunk(a.L, "return got", "=chunk"));
  EXPECT_EQ("nil", RunLuaChunk(b.L, "return got", "=chunk"));
}

}  // namespace
