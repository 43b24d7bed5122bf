// Poll mode (no host in this whole program): the message queue and the
// answer of a callback record raced by many threads, and a Client collected
// while the centre floods it. Runs under AddressSanitizer and ThreadSanitizer.
#include "LuaMessageQueue.h"
#include "ModuleEntry.h"
#include "NorvikCallback.h"
#include "TestSmsc.h"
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
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(20));
  started = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.pop(out, 60));
  EXPECT_TRUE(queue.pop_all(60).empty());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(120));
  std::thread late([&queue] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.push(5);
  });
  EXPECT_TRUE(queue.pop(out, 5000));
  EXPECT_EQ(5, out);
  late.join();
}

TEST(ShortwireRecord, AnswersRacingTheWaiterAreNeverLost) {
  NorvikCallback::SetWaitLimit(std::chrono::seconds(5));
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
    EXPECT_EQ("true", RunLuaChunk(L, "local n = 0 for i = 1, 50 do n = n + #(client:GetMessages(20) or {}) "
                                     "if n > 0 then break end end return n > 0", "=chunk"));
    EXPECT_EQ("", RunLuaChunk(L, "client = nil collectgarbage() collectgarbage()", "=chunk"));
    stop = true;
    flood.join();
  }
  lua_close(L);
}

}  // namespace
