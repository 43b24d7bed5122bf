// shortwire under the event-loop test host (Norvik mode for this whole
// program): callbacks of the Client, the host callback records and their
// completion function, collection with posts in flight, and records the
// module did not make. Runs under AddressSanitizer and ThreadSanitizer.
#include "ModuleEntry.h"
#include "NorvikCallback.h"
#include "NorvikHostTest.h"
#include "TestSmsc.h"
#include "lgGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using Shortwire::NorvikCallback;

int Entry(lua_State* L) { return LuaGate::Guarded<Shortwire::OpenModule>(L); }

class ShortwireHostTest : public Norvik::NorvikHostTest {
protected:
  void SetUp() override {
    NorvikHostTest::SetUp();
    ASSERT_EQ("", OpenModule("sms.wire", Entry));
    Eval("sw = package.loaded['sms.wire']");
  }
  void TearDown() override {
    NorvikCallback::SetWaitLimit(std::chrono::seconds(60));
    NorvikHostTest::TearDown();
  }

  // `name` becomes a client bound to the centre.
  void NewBoundClient(const std::string& name) {
    ASSERT_EQ("0", Eval(name + " = sw.Client({serverIP = '127.0.0.1', serverPort = " + std::to_string(smsc.Port()) +
                        "}) return " + name + ":Bind()"));
  }

  // A record whose work calls the global Lua function `handler` with the
  // completion function, as the server's requests do.
  static std::shared_ptr<NorvikCallback> HandlerRecord() {
    return NorvikCallback::Make([](lua_State* L, NorvikCallback& self) {
      lua_getglobal(L, "handler");
      self.PushCompletion(L);
      if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
      return 0;
    });
  }

  libsmpp::testing::CTestSmsc smsc;
};

TEST_F(ShortwireHostTest, ClientEventsReachTheCallbacksWhole) {
  EXPECT_EQ("table,table", Eval("return type(sw.Client), type(package.loaded['sms.wire'])"));
  NewBoundClient("client");
  Eval("got = {} lost = nil "
       "client.onIncomingMessage = function(from, to, content) got[#got + 1] = from .. '>' .. to .. ':' .. content end "
       "client.onConnectionLost = function(cause) lost = cause end");
  EXPECT_EQ("nil,nil", Eval("return client.onIncomingMessage, client.onConnectionLost"));
  const std::string ucs2("\0h\0\0\0i", 6);
  ASSERT_TRUE(smsc.Deliver("100", "200", ucs2, 8));
  ASSERT_TRUE(PumpUntil("return #got == 1"));
  lua_getglobal(L, "got");
  lua_rawgeti(L, -1, 1);
  EXPECT_EQ("100>200:" + ucs2, std::string(lua_tostring(L, -1), lua_objlen(L, -1)));
  lua_pop(L, 2);

  EXPECT_EQ("error: Cannot call GetMessages when running with Norvik", Eval("return client:GetMessage(0)"));
  EXPECT_EQ("error: Cannot call GetMessages when running with Norvik", Eval("return client:GetMessages(0)"));
  EXPECT_EQ("error: Callback must be a function", Eval("client.onConnectionLost = 5"));

  smsc.Drop();
  ASSERT_TRUE(PumpUntil("return lost ~= nil"));
  EXPECT_EQ("1,false", Eval("return lost, client:IsBound()"));
}

TEST_F(ShortwireHostTest, ErrorsOfCallbacksAreSwallowed) {
  NewBoundClient("client");
  Eval("calls = 0 client.onIncomingMessage = function() calls = calls + 1 error('handler fails') end "
       "client.onConnectionLost = function() calls = calls + 1 error('lost fails') end");
  ASSERT_TRUE(smsc.Deliver("1", "2", "a"));
  ASSERT_TRUE(smsc.Deliver("1", "2", "b"));
  ASSERT_TRUE(PumpUntil("return calls == 2"));
  smsc.Drop();
  ASSERT_TRUE(PumpUntil("return calls == 3"));
  EXPECT_TRUE(host->TakeErrors().empty());
  // A callback replaced later is the one called.
  NewBoundClient("client");
  Eval("client.onIncomingMessage = function(_, _, c) last = c end client.onIncomingMessage = function(_, _, c) last = 'new ' .. c end");
  ASSERT_TRUE(smsc.Deliver("1", "2", "c"));
  EXPECT_TRUE(PumpUntil("return last == 'new c'"));
}

TEST_F(ShortwireHostTest, AnAnswerEndsTheWaitWhenEverItComes) {
  struct Case {
    const char* handler;  // Lua; `done` is its argument
    int32_t result;
  } cases[] = {
      {"function(done) done(7) end", 7},
      {"function(done) done() end", 0},
      {"function(done) done('5') end", 0},
      {"function(done) done({}) end", 0},
      {"function(done) done(-3.9) end", -3},
  };
  for (const Case& c : cases) {
    Eval(std::string("handler = ") + c.handler);
    auto record = HandlerRecord();
    std::atomic<bool> waited{false};
    std::thread library([&] {
      record->post_and_wait();
      waited = true;
    });
    while (!waited) host->Pump(10);
    library.join();
    EXPECT_TRUE(record->answered()) << c.handler;
    EXPECT_EQ(c.result, record->result()) << c.handler;
  }
  // Answered before the wait began: the wait ends at once.
  auto early = HandlerRecord();
  early->set(4);
  const auto started = std::chrono::steady_clock::now();
  early->wait();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(4, early->result());
}

TEST_F(ShortwireHostTest, ALateOrSecondAnswerTouchesNothingFreed) {
  NorvikCallback::SetWaitLimit(std::chrono::milliseconds(50));
  Eval("handler = function(done) kept = done end");
  {
    auto record = HandlerRecord();
    std::thread library([record] { record->post_and_wait(); });
    library.join();  // gave up: nobody answered within the limit
    EXPECT_FALSE(record->answered());
  }
  host->Pump(100);  // the work runs after the waiter left and dropped its share
  EXPECT_EQ("", Eval("kept(1) kept(2) kept = nil collectgarbage() collectgarbage()"));
}

TEST_F(ShortwireHostTest, PostsForACollectedClientCallNothing) {
  NewBoundClient("client");
  Eval("calls = 0 client.onIncomingMessage = function() calls = calls + 1 end");
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(smsc.Deliver("1", "2", "m" + std::to_string(i)));
  for (int i = 0; i < 500 && host->Pending() < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(20u, host->Pending());
  EXPECT_EQ("", Eval("client = nil collectgarbage() collectgarbage()"));
  EXPECT_EQ(20, host->Pump(0));
  EXPECT_EQ("0", Eval("return calls"));
  EXPECT_TRUE(host->TakeErrors().empty());
}

TEST_F(ShortwireHostTest, ExecRunsOnlyRecordsItPostedOnce) {
  EXPECT_EQ("error: chunk:1: bad argument #2 to 'NorvikCallback_exec' (userdata expected, got no value)",
            Eval("sw.NorvikCallback_exec(90)"));
  EXPECT_EQ("error: chunk:1: bad argument #1 to 'NorvikCallback_exec' (number expected, got table)",
            Eval("sw.NorvikCallback_exec({}, nil)"));
  int stranger = 0;
  lua_getglobal(L, "sw");
  lua_getfield(L, -1, "NorvikCallback_exec");
  lua_pushinteger(L, 90);
  lua_pushlightuserdata(L, &stranger);
  ASSERT_NE(0, lua_pcall(L, 2, 0, 0));
  EXPECT_NE(std::string::npos,
            std::string(lua_tostring(L, -1)).find("(no callback record of this module waits to run)"));
  lua_pop(L, 2);

  std::atomic<int> runs{0};
  auto record = NorvikCallback::Make([&runs](lua_State*, NorvikCallback&) {
    ++runs;
    return 0;
  });
  record->post();
  host->Post("sms.wire", "NorvikCallback_exec", 90, record.get());  // the same record a second time
  EXPECT_EQ(2, host->Pump(0));
  EXPECT_EQ(1, runs.load());
  const std::vector<std::string> errors = host->TakeErrors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("(no callback record of this module waits to run)"));
}

TEST_F(ShortwireHostTest, AFailingWorkFailsTheHostsCallWithItsError) {
  auto record = NorvikCallback::Make([](lua_State* L, NorvikCallback&) {
    lua_pushliteral(L, "refused here");
    return 1;
  });
  record->post();
  EXPECT_EQ(1, host->Pump(0));
  const std::vector<std::string> errors = host->TakeErrors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(0u, errors[0].find("refused here"));
}

TEST_F(ShortwireHostTest, CollectionWhileTheCentreFloods) {
  for (int round = 0; round < 3; ++round) {
    NewBoundClient("client");
    Eval("calls = 0 client.onIncomingMessage = function() calls = calls + 1 end");
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      for (int i = 0; i < 200 && !stop; ++i) smsc.Deliver("1", "2", "x");
    });
    host->Pump(5);
    EXPECT_EQ("", Eval("client = nil collectgarbage() collectgarbage()"));
    stop = true;
    flood.join();
    host->Pump(50);
  }
  EXPECT_TRUE(host->TakeErrors().empty());
}

}  // namespace
