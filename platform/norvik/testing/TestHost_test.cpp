// The test host and the shared load check, against a small module of the
// test's own that records what the host calls.
#include "NorvikHostTest.h"
#include "lgGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Norvik::CTestHost;

// A module "probe": the load check, then `calls` records each post as
// "key:pointer-is-null"; "Boom" raises; "Again" posts "Record" from Lua's thread.
Norvik::CHostBinding g_probe;

// Appends one text to the global table `calls`: the key, a colon, then "p" for a pointer or "nil"
// for a null one. A post of key 2 with nullptr leaves "2:nil".
int Record(lua_State* L) {
  lua_getglobal(L, "calls");
  lua_pushfstring(L, "%d:%s", static_cast<int>(lua_tointeger(L, 1)), lua_touserdata(L, 2) ? "p" : "nil");
  // The table lies just under the new text, so index -2 names it both for its length and for the
  // store. With three entries the text becomes entry 4.
  lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2) + 1));
  return 0;
}
int Boom(lua_State* L) { return luaL_error(L, "boom %d", static_cast<int>(lua_tointeger(L, 1))); }
// Posts from inside a call that the host is running, with the key raised by one so that the two
// calls can be told apart: 41 comes back as "42:nil".
int Again(lua_State* L) {
  lua_pushboolean(L, g_probe.Post("Record", static_cast<int>(lua_tointeger(L, 1)) + 1, nullptr));
  return 1;
}

int OpenProbe(lua_State* L) {
  // The check comes before the registration, so a refused load raises with no module table made.
  // Argument 2 picks the need; nil or false means Required.
  g_probe = Norvik::CheckHost(L, lua_toboolean(L, 2) ? Norvik::HostNeed::Optional : Norvik::HostNeed::Required);
  static const luaL_Reg s_functions[] = {{"Record", Record}, {"Boom", Boom}, {"Again", Again}, {nullptr, nullptr}};
  // luaL_register leaves the module table on top of the stack, where "hosted" is set and from
  // where it is returned.
  luaL_register(L, g_probe.moduleName.c_str(), s_functions);
  lua_pushboolean(L, g_probe.Present());
  lua_setfield(L, -2, "hosted");
  return 1;
}
int EntryProbe(lua_State* L) { return LuaGate::Guarded<OpenProbe>(L); }

class TestHostTest : public Norvik::NorvikHostTest {
protected:
  void SetUp() override {
    NorvikHostTest::SetUp();
    ASSERT_EQ("", OpenModule("probe", EntryProbe));
    // Record indexes the global `calls`, so the table must exist before the first pump.
    Eval("calls = {}");
  }
};

TEST(NorvikLoadCheck, RefusesEveryHostButAProperOne) {
  using Api = CTestHost::CInstall::Api;
  // `how` holds the interface version, the form of the api and whether "process" is present.
  // `result` is the whole error text, empty for a load that must succeed.
  struct Case {
    CTestHost::CInstall how;
    bool optional;
    std::string result;
  } cases[] = {
      {{1, Api::Full, true}, false, ""},
      {{1, Api::Full, false}, false, "This module needs to be run by Norvik"},
      {{1, Api::Missing, true}, false, "This module needs to be run by Norvik"},
      {{1, Api::Light, true}, false, "This module needs to be run by Norvik"},
      {{1, Api::Short, true}, false, "This module needs to be run by Norvik"},
      {{2, Api::Full, true}, false, "Incompatible Norvik interface. This module requires version 1."},
      {{0, Api::Full, true}, false, "Incompatible Norvik interface. This module requires version 1."},
      // A module that can do without the host goes on without "process"...
      {{1, Api::Full, false}, true, ""},
      // ...but not with a broken one.
      {{1, Api::Light, true}, true, "This module needs to be run by Norvik"},
  };
  for (const Case& c : cases) {
    // A fresh state for each row keeps the installed host and the loaded module of one row out of
    // the next.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    {
      // The host lives in an inner block so that it is gone before lua_close ends the state it was
      // given.
      CTestHost host(L);
      host.Install(c.how);
      lua_pushcfunction(L, EntryProbe);
      lua_pushliteral(L, "probe");
      lua_pushboolean(L, c.optional);
      const bool opened = lua_pcall(L, 2, 1, 0) == 0;
      EXPECT_EQ(c.result, opened ? "" : lua_tostring(L, -1)) << c.how.version << " " << static_cast<int>(c.how.api);
      if (opened) {
        lua_getfield(L, -1, "hosted");
        // The optional row without "process" loads too, but must report hosted as false.
        EXPECT_EQ(c.how.norvik, lua_toboolean(L, -1) != 0);
        EXPECT_EQ("probe", g_probe.moduleName);
      }
    }
    lua_close(L);
  }
}

TEST_F(TestHostTest, RunsPostsInOrderWithKeyAndPointer) {
  // Only the address matters here: it makes the pointer non-null, which Record shows as "p".
  int marker = 0;
  EXPECT_TRUE(g_probe.Post("Record", 1, &marker));
  EXPECT_TRUE(g_probe.Post("Record", 2, nullptr));
  EXPECT_TRUE(g_probe.Post("Record", -3, &marker));
  // Posting only queues. Nothing runs until Pump, which returns the number of calls it ran.
  EXPECT_EQ(3u, host->Pending());
  EXPECT_EQ(3, host->Pump(0));
  EXPECT_EQ(0u, host->Pending());
  EXPECT_EQ("1:p,2:nil,-3:p", Eval("return table.concat(calls, ',')"));
  EXPECT_EQ(0, host->Pump(0));
}

TEST_F(TestHostTest, TakesPostsFromManyThreadsAndFromItsOwnLuaThread) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 250; ++i) g_probe.Post("Record", i, nullptr);
    });
  // Pumping starts while the threads may still be posting. Their order is open, so only the total
  // of 4 * 250 calls is checked.
  EXPECT_TRUE(PumpUntil("return #calls == 1000"));
  for (std::thread& thread : threads) thread.join();
  // A call made by the pump posts again; the same pump runs it.
  Eval("calls = {}");
  g_probe.Post("Again", 41, nullptr);
  // Two calls are counted: Again with 41, then the Record with 42 that it queued.
  EXPECT_EQ(2, host->Pump(100));
  EXPECT_EQ("42:nil", Eval("return table.concat(calls, ',')"));
}

TEST_F(TestHostTest, RecordsErrorsWithTracebackAndGoesOn) {
  g_probe.Post("Boom", 7, nullptr);
  g_probe.Post("Missing", 0, nullptr);
  host->Post("nomodule", "Record", 0, nullptr);
  g_probe.Post("Record", 8, nullptr);
  // Failed calls count as well, so all four posts are run and the last one still reaches Record
  // after three errors.
  EXPECT_EQ(4, host->Pump(0));
  const std::vector<std::string> errors = host->TakeErrors();
  ASSERT_EQ(3u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("boom 7\nstack traceback:"));
  EXPECT_NE(std::string::npos, errors[1].find("module 'probe' has no function 'Missing'"));
  EXPECT_NE(std::string::npos, errors[2].find("module 'nomodule' is not loaded"));
  EXPECT_EQ("8:nil", Eval("return table.concat(calls, ',')"));
  EXPECT_TRUE(host->TakeErrors().empty());
}

TEST_F(TestHostTest, WaitsForAPostButNotBeyondItsTime) {
  std::thread late([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_probe.Post("Record", 5, nullptr);
  });
  // The limit is far above the 50 ms delay, so a slow machine does not fail the test.
  EXPECT_EQ(1, host->Pump(30000));  // returns once the post has run
  late.join();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, host->Pump(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST_F(TestHostTest, CloseRunsWhatIsQueuedThenRefusesPosts) {
  g_probe.Post("Record", 1, nullptr);
  // Again queues Record with key 2 while Close is running the queue, so "2:nil" shows that Close
  // also runs posts made by its own calls.
  g_probe.Post("Again", 1, nullptr);
  host->Close();
  EXPECT_EQ("1:nil,2:nil", Eval("return table.concat(calls, ',')"));
  EXPECT_FALSE(g_probe.Post("Record", 3, nullptr));
  EXPECT_EQ(0u, host->Pending());
}

TEST(NorvikTestHosts, EachHostHasItsOwnPostFunctionAndAGoneHostRefuses) {
  lua_State* a = luaL_newstate();
  lua_State* b = luaL_newstate();
  luaL_openlibs(a);
  luaL_openlibs(b);
  // This copy outlives hostA, so its function can still be called after the host is gone.
  NorvikModuleInterface recordOfA;
  {
    CTestHost hostA(a), hostB(b);
    recordOfA = hostA.Record();
    // norvik_post takes no host argument, so the function pointer itself has to tell which host is
    // meant.
    EXPECT_NE(hostA.Record().norvik_post, hostB.Record().norvik_post);
    EXPECT_TRUE(hostA.Record().norvik_post("m", "f", 1, nullptr));
    EXPECT_EQ(1u, hostA.Pending());
    EXPECT_EQ(0u, hostB.Pending());
    hostA.Close();  // the queued post meets no module: recorded, not lost silently
    EXPECT_EQ(1u, hostA.TakeErrors().size());
  }
  EXPECT_FALSE(recordOfA.norvik_post("m", "f", 1, nullptr));
  lua_close(a);
  lua_close(b);
}

}  // namespace
