// shortwire under the event-loop test host (Norvik mode for this whole
// program): callbacks of the Client, the host callback records and their
// completion function, collection with posts in flight, records the module
// did not make, and requests whose post the host refuses. Runs under
// AddressSanitizer and ThreadSanitizer.
#include "ModuleEntry.h"
#include "NorvikCallback.h"
#include "NorvikHostTest.h"
#include "RawEsme.h"
#include "SMPPClient.h"
#include "TestSmsc.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/WaitUntil.h"
#include "lgGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>

namespace {

using Shortwire::NorvikCallback;

int Entry(lua_State* L) { return LuaGate::Guarded<Shortwire::OpenModule>(L); }

// Gives each test its own centre next to the base's host and Lua state L. Eval hands back a
// chunk's results joined by commas, "" when there are none, and "error: ..." when the chunk fails,
// so comparing with "" also checks that nothing was raised.
class ShortwireHostTest : public Norvik::NorvikHostTest {
protected:
  void SetUp() override {
    NorvikHostTest::SetUp();
    // The name matters later: a test that posts to the host by hand must address the module as
    // "sms.wire" too.
    ASSERT_EQ("", OpenModule("sms.wire", Entry));
    Eval("sw = package.loaded['sms.wire']");
  }
  void TearDown() override {
    // The limit is static and outlives a test. Some tests shorten it to 50 or 100 ms, which would
    // make later waits give up early if it were not put back.
    NorvikCallback::SetWaitLimit(std::chrono::seconds(60));
    NorvikHostTest::TearDown();
  }

  // `name` becomes a client bound to the centre.
  void NewBoundClient(const std::string& name) {
    // Bind gives 0 on success. A failed ASSERT leaves only this helper, and the calling test goes
    // on with its next line.
    ASSERT_EQ("0", Eval(name + " = sw.Client({serverIP = '127.0.0.1', serverPort = " + std::to_string(smsc.Port()) +
                        "}) return " + name + ":Bind()"));
  }

  // A record whose work calls the global Lua function `handler` with the
  // completion function, as the server's requests do.
  static std::shared_ptr<NorvikCallback> HandlerRecord() {
    // The work returns 0 to report success to the host; a work that returns 1 leaves an error
    // message on the stack instead.
    return NorvikCallback::Make([](lua_State* L, NorvikCallback& self) {
      lua_getglobal(L, "handler");
      self.PushCompletion(L);
      // On failure pcall leaves one error value, which is popped so that the stack is as it was.
      // The error goes no further, and the record stays unanswered unless the handler had already
      // called its argument.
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
  // The two fields can be set but read back as nil, even while functions are installed.
  EXPECT_EQ("nil,nil", Eval("return client.onIncomingMessage, client.onConnectionLost"));
  // The length is given because the text begins with a zero byte: a plain C string would end there
  // and be empty, while this one keeps all 6 bytes.
  const std::string ucs2("\0h\0\0\0i", 6);
  ASSERT_TRUE(smsc.Deliver("100", "200", ucs2, 8));
  ASSERT_TRUE(PumpUntil("return #got == 1"));
  lua_getglobal(L, "got");
  lua_rawgeti(L, -1, 1);
  // lua_objlen supplies the length, since the content has zero bytes inside and would be cut short
  // without it.
  EXPECT_EQ("100>200:" + ucs2, std::string(lua_tostring(L, -1), lua_objlen(L, -1)));
  lua_pop(L, 2);

  // Under the host messages arrive through the callback, so both polling calls raise an error,
  // even with a zero timeout. The singular call reports the plural name as well.
  EXPECT_EQ("error: Cannot call GetMessages when running with Norvik", Eval("return client:GetMessage(0)"));
  EXPECT_EQ("error: Cannot call GetMessages when running with Norvik", Eval("return client:GetMessages(0)"));
  EXPECT_EQ("error: Callback must be a function", Eval("client.onConnectionLost = 5"));

  smsc.Drop();
  ASSERT_TRUE(PumpUntil("return lost ~= nil"));
  // The callback was given cause 1, and the client no longer counts as bound once it has run.
  EXPECT_EQ("1,false", Eval("return lost, client:IsBound()"));
}

// Errors raised in the Client's callbacks never reach the host's error list, unlike those of the
// Server's handlers tested further down.
TEST_F(ShortwireHostTest, ErrorsOfCallbacksAreSwallowed) {
  NewBoundClient("client");
  Eval("calls = 0 client.onIncomingMessage = function() calls = calls + 1 error('handler fails') end "
       "client.onConnectionLost = function() calls = calls + 1 error('lost fails') end");
  ASSERT_TRUE(smsc.Deliver("1", "2", "a"));
  ASSERT_TRUE(smsc.Deliver("1", "2", "b"));
  // Reaching 2 shows that the failure on "a" did not keep "b" from being delivered.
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
    // The wait needs a thread of its own: the handler that answers it runs inside Pump on the
    // test's thread, so waiting here would block the very call that ends the wait.
    std::thread library([&] {
      record->post_and_wait();
      waited = true;
    });
    while (!waited) host->Pump(10);
    // Joined before the checks and before record and waited, both captured by reference, go out of
    // scope.
    library.join();
    EXPECT_TRUE(record->answered()) << c.handler;
    EXPECT_EQ(c.result, record->result()) << c.handler;
  }
  // Answered before the wait began: the wait ends at once.
  auto early = HandlerRecord();
  early->set(4);
  const auto started = std::chrono::steady_clock::now();
  early->wait();
  // One second is far below the 60 s limit, so passing means the earlier answer was noticed and
  // the limit was not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(4, early->result());
}

TEST_F(ShortwireHostTest, ALateOrSecondAnswerTouchesNothingFreed) {
  NorvikCallback::SetWaitLimit(std::chrono::milliseconds(50));
  // The handler only stores its completion function, so the test can call it long after the waiter
  // has gone.
  Eval("handler = function(done) kept = done end");
  {
    auto record = HandlerRecord();
    // The record is captured by value, giving the thread its own share. Nothing pumps the host
    // until the join, so the 50 ms limit is what ends the wait.
    std::thread library([record] { record->post_and_wait(); });
    library.join();  // gave up: nobody answered within the limit
    EXPECT_FALSE(record->answered());
  }
  host->Pump(100);  // the work runs after the waiter left and dropped its share
  // Answers twice through the stored function and then collects it; "" means that none of these
  // steps raised an error.
  EXPECT_EQ("", Eval("kept(1) kept(2) kept = nil collectgarbage() collectgarbage()"));
}

TEST_F(ShortwireHostTest, PostsForACollectedClientCallNothing) {
  NewBoundClient("client");
  Eval("calls = 0 client.onIncomingMessage = function() calls = calls + 1 end");
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(smsc.Deliver("1", "2", "m" + std::to_string(i)));
  // Deliveries turn into posts on another thread, so the count has to be awaited. The host is not
  // pumped meanwhile, which keeps all 20 queued until the client is collected.
  WaitUntil([&] { return host->Pending() >= 20; });
  EXPECT_EQ(20u, host->Pending());
  // Two cycles, because Lua runs an object's finalizer in one and frees its memory in a later one.
  EXPECT_EQ("", Eval("client = nil collectgarbage() collectgarbage()"));
  // All 20 posts still run and are counted, but with their client gone they neither call the
  // handler nor report an error.
  EXPECT_EQ(20, host->Pump(0));
  EXPECT_EQ("0", Eval("return calls"));
  EXPECT_TRUE(host->TakeErrors().empty());
}

TEST_F(ShortwireHostTest, ExecRunsOnlyRecordsItPostedOnce) {
  // With one argument the number passes and the missing record is reported; in the next check the
  // first argument is already wrong and is reported before the nil in second place.
  EXPECT_EQ("error: chunk:1: bad argument #2 to 'NorvikCallback_exec' (userdata expected, got no value)",
            Eval("sw.NorvikCallback_exec(90)"));
  EXPECT_EQ("error: chunk:1: bad argument #1 to 'NorvikCallback_exec' (number expected, got table)",
            Eval("sw.NorvikCallback_exec({}, nil)"));
  int stranger = 0;
  lua_getglobal(L, "sw");
  lua_getfield(L, -1, "NorvikCallback_exec");
  lua_pushinteger(L, 90);
  // A light userdata passes the type check, so the refusal has to come from the address itself,
  // which belongs to a local int and to no record.
  lua_pushlightuserdata(L, &stranger);
  ASSERT_NE(0, lua_pcall(L, 2, 0, 0));
  EXPECT_NE(std::string::npos,
            std::string(lua_tostring(L, -1)).find("(no callback record of this module waits to run)"));
  // Removes the error message and the sw table; the failed pcall has already taken the function
  // and its two arguments.
  lua_pop(L, 2);

  std::atomic<int> runs{0};
  auto record = NorvikCallback::Make([&runs](lua_State*, NorvikCallback&) {
    ++runs;
    return 0;
  });
  record->post();
  // The record is still alive through the local share, so the second call is refused because the
  // record has already run, not because it was freed.
  host->Post("sms.wire", "NorvikCallback_exec", 90, record.get());  // the same record a second time
  // Both posts are handled and counted, but only the first raises runs; the other leaves the
  // single error checked below.
  EXPECT_EQ(2, host->Pump(0));
  EXPECT_EQ(1, runs.load());
  const std::vector<std::string> errors = host->TakeErrors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("(no callback record of this module waits to run)"));
}

TEST_F(ShortwireHostTest, AFailingWorkFailsTheHostsCallWithItsError) {
  auto record = NorvikCallback::Make([](lua_State* L, NorvikCallback&) {
    // Returning 1 with a string on top of the stack is how a work reports failure.
    lua_pushliteral(L, "refused here");
    return 1;
  });
  record->post();
  EXPECT_EQ(1, host->Pump(0));
  const std::vector<std::string> errors = host->TakeErrors();
  ASSERT_EQ(1u, errors.size());
  // Position 0 means that the work's text comes first, with no chunk name or line number in front
  // of it.
  EXPECT_EQ(0u, errors[0].find("refused here"));
}

// Collects the client while another thread is still delivering, so that arriving messages, queued
// posts and the teardown overlap. How many messages get through depends on timing, so calls is not
// checked.
TEST_F(ShortwireHostTest, CollectionWhileTheCentreFloods) {
  for (int round = 0; round < 3; ++round) {
    NewBoundClient("client");
    Eval("calls = 0 client.onIncomingMessage = function() calls = calls + 1 end");
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      // The result of Deliver is ignored, since the client may vanish at any moment; stop cuts the
      // flood short once it has.
      for (int i = 0; i < 200 && !stop; ++i) smsc.Deliver("1", "2", "x");
    });
    host->Pump(5);
    EXPECT_EQ("", Eval("client = nil collectgarbage() collectgarbage()"));
    stop = true;
    flood.join();
    // Runs what the round left queued before the next round reuses the name client.
    host->Pump(50);
  }
  EXPECT_TRUE(host->TakeErrors().empty());
}

// The Server under the host: a C++ client binds and submits from threads of
// its own while the test pumps.
class ShortwireServerHostTest : public ShortwireHostTest {
protected:
  // Ignores both events, because these tests look at the server's side and at the results of the
  // client's own calls.
  struct CQuiet : libsmpp::CESMECallback {
    void OnConnectionLost(int) override {}
    void OnIncomingMessage(const std::string&, const std::string&, const std::string&) override {}
  };

  void SetUp() override {
    ShortwireHostTest::SetUp();
    port = FreeLoopbackPort();
    // The base SetUp has to come first, as it creates the global sw used here.
    ASSERT_EQ("", Eval("server = sw.Server() server:Start(" + std::to_string(port) + ")"));
  }

  std::unique_ptr<libsmpp::CSMPPClient> NewClient(const std::string& systemId = "esme") {
    auto client = std::make_unique<libsmpp::CSMPPClient>(std::make_shared<CQuiet>(), "127.0.0.1", port,
                                                         libsmpp::BIND_TYPE_TRANSCEIVER);
    client->SetSystemId(systemId);
    // Only a hang should end a wait for the server, which waits for Lua.
    client->SetResponseTimeout(std::chrono::seconds(60));
    return client;
  }

  // Runs work on a thread of its own, pumping the host until it returns.
  template <class Work>
  auto WhilePumping(Work work) -> decltype(work()) {
    // The server's handlers run only inside Pump, so a blocking Bind or SendMessage made on the
    // test's thread would wait for an answer nobody could give. launch::async forces a real
    // thread; a deferred task would never become ready and the loop would not end.
    auto result = std::async(std::launch::async, work);
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) host->Pump(10);
    // Hands over the result, or rethrows here what work threw.
    return result.get();
  }

  uint16_t port = 0;
};

TEST_F(ShortwireServerHostTest, HandlersDecideLoginsAndMessages) {
  // The completion function comes last: sixth for validateUser, fifth for deliverMessage.
  // onUserDisconnected gets none, as nothing waits for it.
  Eval("seen = {} "
       "server.validateUser = function(id, bindType, systemId, password, range, done) "
       "  seen[#seen + 1] = table.concat({id, bindType, systemId, password, range}, '|') done(0) end "
       "server.deliverMessage = function(id, from, to, content, done) seen[#seen + 1] = content done(3) end "
       "server.onUserDisconnected = function(id, systemId, reason) seen[#seen + 1] = systemId .. ':' .. reason end");
  auto client = NewClient("alice");
  client->SetPassword("pw");
  EXPECT_EQ(libsmpp::LOGIN_RESULT_OK, WhilePumping([&] { return client->Bind(); }));
  const std::string content("\0a\0\0b", 5);
  // The handler's done(3) comes back to the client as this result, so a script's number travels
  // through the server to the sender.
  EXPECT_EQ(libsmpp::DELIVERY_INV_DEST_ADDR, WhilePumping([&] { return client->SendMessage("1", "2", content); }));
  WhilePumping([&] { client->Unbind(); });
  // The disconnect is reported by a post of its own, which may still be queued when Unbind
  // returns, so pumping goes on until the third entry.
  EXPECT_TRUE(PumpUntil("return #seen == 3"));
  lua_getglobal(L, "seen");
  lua_rawgeti(L, -1, 2);
  EXPECT_EQ(content, std::string(lua_tostring(L, -1), lua_objlen(L, -1)));
  lua_pop(L, 2);
  // The first entry ends in a bar because the address range is empty: id 1, bindType 2, then
  // system id and password. The comma is Eval's separator between the two results.
  EXPECT_EQ("1|2|alice|pw|,alice:0", Eval("return seen[1], seen[3]"));
  EXPECT_EQ("error: Not valid when running with Norvik", Eval("server:PollTasks(0)"));
}

// Only 0 or a call without arguments lets a login in. An explicit nil is refused although done()
// is accepted, so the number of arguments counts, not just the value. Strings and booleans are
// refused too, whereas a plain record turns them into 0.
TEST_F(ShortwireServerHostTest, AnswersFailClosed) {
  struct Case {
    const char* handler;  // Lua, given `done`
    libsmpp::LoginResult result;
    bool hostCallFails;
  } cases[] = {
      {"function(...) select(6, ...)(0) end", libsmpp::LOGIN_RESULT_OK, false},
      {"function(...) select(6, ...)() end", libsmpp::LOGIN_RESULT_OK, false},
      {"function(...) select(6, ...)(2) end", libsmpp::LOGIN_RESULT_INVALIDPWD, false},
      {"function(...) select(6, ...)('x') end", libsmpp::LOGIN_RESULT_FAIL, false},
      {"function(...) select(6, ...)(false) end", libsmpp::LOGIN_RESULT_FAIL, false},
      {"function(...) select(6, ...)(nil) end", libsmpp::LOGIN_RESULT_FAIL, false},
      {"function() error('refused by a fault') end", libsmpp::LOGIN_RESULT_FAIL, true},
  };
  for (const Case& c : cases) {
    Eval(std::string("server.validateUser = ") + c.handler);
    auto client = NewClient();
    EXPECT_EQ(c.result, WhilePumping([&] { return client->Bind(); })) << c.handler;
    // TakeErrors also empties the list, so each case sees only its own errors.
    EXPECT_EQ(c.hostCallFails, !host->TakeErrors().empty()) << c.handler;
  }
  // No handler at all.
  ASSERT_EQ("", Eval("server:Stop() server = sw.Server() server:Start(" + std::to_string(port) + ")"));
  auto client = NewClient();
  EXPECT_EQ(libsmpp::LOGIN_RESULT_FAIL, WhilePumping([&] { return client->Bind(); }));
  const std::vector<std::string> errors = host->TakeErrors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("no validateUser handler is set"));
}

// The host's traceback handles a handler's error: the handler is not called
// again with the error text, and the host records the error with its trace.
TEST_F(ShortwireServerHostTest, AFailingHandlerRunsOnceAndItsErrorKeepsItsTrace) {
  // fail notes the type of its first argument. A proper call gives "validateUser:number"; a second
  // call with the error text would add an entry ending in "string".
  Eval("calls = {} "
       "function fail(name, first) calls[#calls + 1] = name .. ':' .. type(first) error(name .. ' gave up') end");
  struct Case {
    const char* handler;
    const char* expectedCalls;
  } cases[] = {
      {"validateUser", "validateUser:number"},
      {"deliverMessage", "deliverMessage:number"},
  };
  for (const Case& c : cases) {
    const std::string name = c.handler;
    // Each handler takes id as a named parameter, so done is fifth among the remaining arguments
    // here, not sixth. In the deliverMessage case this validateUser accepts, since the login must
    // succeed before a message can be sent.
    Eval("calls = {} server.validateUser = function(id, ...) if '" + name +
         "' == 'validateUser' then fail('validateUser', id) end select(5, ...)(0) end "
         "server.deliverMessage = function(id) fail('deliverMessage', id) end");
    auto client = NewClient();
    const libsmpp::LoginResult login = WhilePumping([&] { return client->Bind(); });
    if (name == "deliverMessage") {
      ASSERT_EQ(libsmpp::LOGIN_RESULT_OK, login);
      // Drops whatever the login left, so the single error expected below can only come from the
      // message.
      host->TakeErrors();
      EXPECT_EQ(libsmpp::DELIVERY_UNKNOWN_ERROR, WhilePumping([&] { return client->SendMessage("1", "2", "x"); }));
    } else {
      EXPECT_EQ(libsmpp::LOGIN_RESULT_FAIL, login);
    }
    // Exactly one entry shows that the handler ran once.
    EXPECT_EQ(c.expectedCalls, Eval("return table.concat(calls, ',')")) << name;
    const std::vector<std::string> errors = host->TakeErrors();
    ASSERT_EQ(1u, errors.size()) << name;
    EXPECT_NE(std::string::npos, errors[0].find(name + " gave up")) << errors[0];
    EXPECT_NE(std::string::npos, errors[0].find("stack traceback")) << errors[0];
    EXPECT_EQ(std::string::npos, errors[0].find("error in error handling")) << errors[0];
  }
}

// The handler keeps its completion function and never calls it, so the login is refused after 100
// ms. Calling it with 0 afterwards, which in time would have accepted the login, must neither
// raise an error nor bind the client.
TEST_F(ShortwireServerHostTest, AnAnswerAfterTheLimitIsHarmless) {
  NorvikCallback::SetWaitLimit(std::chrono::milliseconds(100));
  Eval("server.validateUser = function(...) kept = select(6, ...) end");
  auto client = NewClient();
  EXPECT_EQ(libsmpp::LOGIN_RESULT_FAIL, WhilePumping([&] { return client->Bind(); }));
  EXPECT_EQ("", Eval("kept(0) kept(0) kept = nil collectgarbage()"));
  EXPECT_FALSE(client->IsBound());
}

// A request the host will not queue never runs, so nobody could answer it:
// it is refused at once, with the bytes a script's refusal puts on the wire.
// The limit stays at its 60 s and each session waits for its answer half of
// that, so a waiter left to the limit leaves the session without one.
TEST_F(ShortwireServerHostTest, ARequestTheHostRefusesIsRefusedAtOnce) {
  NorvikCallback::SetWaitLimit(std::chrono::seconds(60));
  constexpr int kHalfTheLimitMs = 30000;
  // Both handlers read the global answer when they are called, so the test switches between
  // accepting and refusing without replacing them.
  Eval("answer = 0 server.validateUser = function(...) select(6, ...)(answer) end "
       "server.deliverMessage = function(...) select(5, ...)(answer) end");
  struct Case {
    const char* name;
    uint32_t command;
    std::string body;
    bool bindFirst;
    int32_t refusal;  // answered by the script for the bytes to compare with
  } cases[] = {
      {"login", CRawEsme::kBindTransceiver, CRawEsme::Bind("esme", "pw"), false, libsmpp::LOGIN_RESULT_FAIL},
      {"message", CRawEsme::kSubmitSm, CRawEsme::Submit("100", "200"), true, libsmpp::DELIVERY_UNKNOWN_ERROR},
  };
  std::map<std::string, std::string> refusedByLua;
  // A login needs Lua as well, so the session for the message case has to be bound before the host
  // is closed.
  std::map<std::string, std::unique_ptr<CRawEsme>> waiting;  // bound while the host still ran posts
  for (const Case& c : cases) {
    // This session fetches the reference bytes. It sends the same PDUs as its waiting twin, so
    // their sequence numbers agree (1 for the login, 2 for a message after its bind) and whole
    // answers can be compared.
    CRawEsme byLua(port);
    waiting[c.name] = std::make_unique<CRawEsme>(port);
    if (c.bindFirst) {
      for (CRawEsme* esme : {&byLua, waiting[c.name].get()}) {
        const std::string bound =
            WhilePumping([&] { return esme->Ask(CRawEsme::kBindTransceiver, CRawEsme::Bind("esme", "pw")); });
        // A missing answer is "", whose status reads as 0xFFFFFFFF, so it fails here too.
        ASSERT_EQ(0u, CRawEsme::Status(bound)) << c.name;
      }
    }
    Eval("answer = " + std::to_string(c.refusal));
    refusedByLua[c.name] = WhilePumping([&] { return byLua.Ask(c.command, c.body); });
    // Accepts again, as the next case may have to bind first.
    Eval("answer = 0");
    ASSERT_NE("", refusedByLua[c.name]) << c.name;
  }
  host->Close();  // from now on every post is refused
  for (const Case& c : cases) {
    // Asked without pumping: the refusal must come from the server alone, with no Lua call behind
    // it.
    const std::string answer = waiting[c.name]->Ask(c.command, c.body, kHalfTheLimitMs);
    EXPECT_NE("", answer) << c.name << ": no answer within " << kHalfTheLimitMs << " ms";
    // Compared as hex so that a mismatch prints readable bytes.
    EXPECT_EQ(CRawEsme::Hex(refusedByLua[c.name]), CRawEsme::Hex(answer)) << c.name;
  }
}

TEST_F(ShortwireServerHostTest, CollectionDuringAWaitRefusesTheWaiter) {
  Eval("ran = false server.validateUser = function(...) ran = true kept = select(6, ...) end");
  auto client = NewClient();
  // Not WhilePumping, which returns only when Bind does: the test has to collect the server while
  // the login is still waiting.
  auto bind = std::async(std::launch::async, [&] { return client->Bind(); });
  // Once ran is set, the handler has stored its completion function without answering, so the
  // login is known to be pending.
  ASSERT_TRUE(PumpUntil("return ran"));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ("", Eval("server = nil collectgarbage() collectgarbage()"));
  // Nothing pumps the host any more, so the collection itself must have released the login. The 5
  // s bound below is far under the client's 60 s response timeout.
  EXPECT_EQ(libsmpp::LOGIN_RESULT_FAIL, bind.get());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ("", Eval("kept(0)"));  // the waiter is gone, the answer lands nowhere
}

}  // namespace
