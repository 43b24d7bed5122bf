// Poll mode (no host in this whole program): the message queue and the
// answer of a callback record raced by many threads, and a Client collected
// while the centre floods it. Runs under AddressSanitizer and ThreadSanitizer.
#include "LuaMessageQueue.h"
#include "LuaSMPPServer.h"
#include "ModuleEntry.h"
#include "NorvikCallback.h"
#include "SMPPClient.h"
#include "TestSmsc.h"
#include "testing/FreeLoopbackPort.h"
#include "lgGuard.h"
#include "lgTestChunk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Shortwire::LuaMessageQueue;
using Shortwire::NorvikCallback;

TEST(ShortwireQueue, ManyProducersOneConsumerLoseNothingAndKeepOrder) {
  LuaMessageQueue<std::pair<int, int>> queue;
  constexpr int kProducers = 4, kEach = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kEach; ++i) queue.push({p, i});
    });
  std::map<int, int> next;
  int received = 0;
  while (received < kProducers * kEach) {
    std::pair<int, int> one;
    if (queue.pop(one, 5)) {
      EXPECT_EQ(next[one.first]++, one.second);
      ++received;
    }
    for (const auto& item : queue.pop_all(1)) {
      EXPECT_EQ(next[item.first]++, item.second);
      ++received;
    }
  }
  for (std::thread& producer : producers) producer.join();
  EXPECT_EQ(kProducers * kEach, received);
}

TEST(ShortwireQueue, ZeroNeverWaitsAndATimeoutIsKept) {
  LuaMessageQueue<int> queue;
  int out = 0;
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.pop(out, 0));
  EXPECT_TRUE(queue.pop_all(0).empty());
  // Returns at once; the bound leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  started = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.pop(out, 60));
  EXPECT_TRUE(queue.pop_all(60).empty());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(120));
  std::thread late([&queue] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.push(5);
  });
  EXPECT_TRUE(queue.pop(out, 30000));
  EXPECT_EQ(5, out);
  late.join();
}

TEST(ShortwireRecord, AnswersRacingTheWaiterAreNeverLost) {
  NorvikCallback::SetWaitLimit(std::chrono::seconds(60));  // every wait is answered
  for (int round = 0; round < 200; ++round) {
    auto record = NorvikCallback::Make([](lua_State*, NorvikCallback&) { return 0; });
    std::thread answer([record, round] { record->set(round); });
    std::thread again([record] { record->set(-1); });
    record->wait();  // ends at the first answer, whichever thread gave it
    answer.join();
    again.join();
    EXPECT_TRUE(record->answered());
    EXPECT_TRUE(record->result() == round || record->result() == -1);
  }
}

int Entry(lua_State* L) { return LuaGate::Guarded<Shortwire::OpenModule>(L); }

TEST(ShortwirePollClient, CollectedWhileTheCentreFloods) {
  libsmpp::testing::CTestSmsc smsc;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, Entry);
  lua_pushliteral(L, "shortwire");
  ASSERT_EQ(0, lua_pcall(L, 1, 1, 0));
  lua_setglobal(L, "sw");
  const std::string bind = "client = sw.Client({serverIP = '127.0.0.1', serverPort = " + std::to_string(smsc.Port()) +
                           "}) return client:Bind()";
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ("0", RunLuaChunk(L, bind, "=chunk"));
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      for (int i = 0; i < 300 && !stop; ++i) smsc.Deliver("1", "2", "x");
    });
    // Up to a minute for the flood's first message.
    EXPECT_EQ("true", RunLuaChunk(L, "local n = 0 for i = 1, 50 do n = n + #(client:GetMessages(1200) or {}) "
                                     "if n > 0 then break end end return n > 0", "=chunk"));
    EXPECT_EQ("", RunLuaChunk(L, "client = nil collectgarbage() collectgarbage()", "=chunk"));
    stop = true;
    flood.join();
  }
  lua_close(L);
}

struct CQuiet : libsmpp::CESMECallback {
  void OnConnectionLost(int) override {}
  void OnIncomingMessage(const std::string&, const std::string&, const std::string&) override {}
};

// A Lua state with the module open as "shortwire" and the global `sw`.
lua_State* OpenState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, Entry);
  lua_pushliteral(L, "shortwire");
  lua_call(L, 1, 1);
  lua_setglobal(L, "sw");
  return L;
}

TEST(ShortwirePollServer, SixteenClientsBindAndSubmitWhileLuaPollsAndReplies) {
  // Requests wait for Lua, which a loaded machine slows: only a hang should end them.
  Shortwire::CLuaSMPPServer::SetPollWaitLimit(std::chrono::seconds(60));
  lua_State* L = OpenState();
  const uint16_t port = FreeLoopbackPort();
  ASSERT_EQ("", RunLuaChunk(L, "server = sw.Server() server:Start(" + std::to_string(port) + ") answered = 0 "
                               "function serve(ms) for _, t in ipairs(server:PollTasks(ms)) do "
                               "  if t.ticket then server:ReplyCommand(t.ticket) "
                               "  answered = answered + 1 end end return answered end", "=chunk"));
  constexpr int kClients = 16, kMessages = 20;
  std::atomic<int> delivered{0}, bound{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      libsmpp::CSMPPClient client(std::make_shared<CQuiet>(), "127.0.0.1", port, libsmpp::BIND_TYPE_TRANSCEIVER);
      client.SetSystemId("esme" + std::to_string(c));
      client.SetResponseTimeout(std::chrono::seconds(60));
      if (client.Bind() != libsmpp::LOGIN_RESULT_OK) return;
      ++bound;
      for (int i = 0; i < kMessages; ++i)
        if (client.SendMessage("1", "2", "message " + std::to_string(i)) == libsmpp::DELIVERY_OK) ++delivered;
      client.Unbind();
    });
  const int expected = kClients * (kMessages + 1);
  // Serves while requests keep coming: only a minute without one gives up.
  std::string served, before;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((served = RunLuaChunk(L, "return serve(20)", "=chunk")) != std::to_string(expected) &&
         std::chrono::steady_clock::now() < deadline) {
    if (served != before) deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    before = served;
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(kClients, bound.load());
  EXPECT_EQ(kClients * kMessages, delivered.load());
  lua_close(L);
}

// Four logins to the server on port, each on a thread of its own.
class CWaitingLogins {
public:
  explicit CWaitingLogins(uint16_t port) {
    for (int c = 0; c < 4; ++c)
      m_clients.emplace_back([this, port] {
        libsmpp::CSMPPClient client(std::make_shared<CQuiet>(), "127.0.0.1", port, libsmpp::BIND_TYPE_TRANSCEIVER);
        client.SetResponseTimeout(std::chrono::seconds(60));  // the server's answer refuses them
        if (client.Bind() == libsmpp::LOGIN_RESULT_FAIL) ++m_refused;
      });
  }
  ~CWaitingLogins() { Join(); }

  // How many were refused, once all have their answer.
  int Refused() {
    Join();
    return m_refused;
  }

private:
  void Join() {
    for (std::thread& client : m_clients)
      if (client.joinable()) client.join();
  }

  std::atomic<int> m_refused{0};
  std::vector<std::thread> m_clients;
};

TEST(ShortwirePollServer, CollectionRefusesWhatWaitsAndLateRepliesStayQuiet) {
  Shortwire::CLuaSMPPServer::SetPollWaitLimit(std::chrono::milliseconds(200));
  lua_State* L = OpenState();
  const uint16_t port = FreeLoopbackPort();
  ASSERT_EQ("", RunLuaChunk(L, "server = sw.Server() server:Start(" + std::to_string(port) + ")", "=chunk"));
  // One login left to time out: its ticket leaves the map, a late reply is quiet.
  libsmpp::CSMPPClient late(std::make_shared<CQuiet>(), "127.0.0.1", port, libsmpp::BIND_TYPE_TRANSCEIVER);
  EXPECT_EQ(libsmpp::LOGIN_RESULT_FAIL, late.Bind());
  EXPECT_EQ("ValidateUser", RunLuaChunk(L, "local t = server:PollTasks(0)[1] server:ReplyCommand(t.ticket, 0) "
                                            "return t.name", "=chunk"));
  // Logins waiting while the server is collected are refused at once.
  Shortwire::CLuaSMPPServer::SetPollWaitLimit(std::chrono::seconds(60));
  CWaitingLogins logins(port);
  // Up to a minute for the four logins to arrive.
  EXPECT_EQ("true", RunLuaChunk(L, "local n = 0 for i = 1, 100 do n = n + #server:PollTasks(600) "
                                   "if n == 4 then return true end end return n", "=chunk"));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ("", RunLuaChunk(L, "server = nil collectgarbage() collectgarbage()", "=chunk"));
  EXPECT_EQ(4, logins.Refused());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  lua_close(L);
}

TEST(ShortwirePollServer, StopRefusesWhatWaitsAndRepliesToItsTicketsStayQuiet) {
  Shortwire::CLuaSMPPServer::SetPollWaitLimit(std::chrono::seconds(60));  // Stop, not the limit, refuses them
  lua_State* L = OpenState();
  const uint16_t port = FreeLoopbackPort();
  ASSERT_EQ("", RunLuaChunk(L, "server = sw.Server() server:Start(" + std::to_string(port) + ") tickets = {}", "=chunk"));
  CWaitingLogins logins(port);
  // Up to a minute for the four logins to arrive.
  EXPECT_EQ("true", RunLuaChunk(L, "for i = 1, 100 do for _, t in ipairs(server:PollTasks(600)) do "
                                   "tickets[#tickets + 1] = t.ticket end "
                                   "if #tickets == 4 then return true end end return #tickets", "=chunk"));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ("", RunLuaChunk(L, "server:Stop()", "=chunk"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(4, logins.Refused());
  EXPECT_EQ("", RunLuaChunk(L, "for _, t in ipairs(tickets) do server:ReplyCommand(t, 0) end", "=chunk"));
  lua_close(L);
}

}  // namespace
