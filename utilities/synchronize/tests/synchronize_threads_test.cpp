// CallWithLock as hosts use it: Lua states on their own threads sharing named
// locks, nesting, results, errors of any kind, and the lock table emptying
// behind them. Run under ThreadSanitizer.

#include "NamedLocks.h"
#include "lgPreloadHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" int luaopen_Synchronize(lua_State* L);

namespace {

// What the Lua functions under test did, in order, across threads.
std::mutex g_eventsLock;
// Written under g_eventsLock while threads run; the test reads it without the lock, after joining
// them.
std::vector<std::string> g_events;
// Tells the second thread that the first is inside its locked function.
std::atomic<bool> g_firstStarted{false};

int Mark(lua_State* L) {
  std::lock_guard<std::mutex> hold(g_eventsLock);
  g_events.push_back(luaL_checkstring(L, 1));
  return 0;
}

int Started(lua_State*) {
  g_firstStarted = true;
  return 0;
}

int SleepMs(lua_State* L) {
  std::this_thread::sleep_for(std::chrono::milliseconds(luaL_checkinteger(L, 1)));
  return 0;
}

// Takes the table's own lock, as other threads may be adding or erasing entries. Callers must not
// expect the size to stay the same while such threads run.
size_t LockTableSize() {
  boost::recursive_mutex::scoped_lock hold(g_lockMapCs);
  return g_locks.size();
}

// Passed to CallWithLock as the function to run, so it counts the entries while the locks around
// it are still held.
int LockCount(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(LockTableSize()));
  return 1;
}

// A Lua host with CallWithLock and the helpers above as globals. Each thread needs a host of its
// own, while the lock table is shared by the whole process.
class LockHost : public CPreloadHost {
public:
  LockHost() : CPreloadHost({{"Synchronize", luaopen_Synchronize}}) {
    lua_register(State(), "mark", Mark);
    lua_register(State(), "started", Started);
    lua_register(State(), "sleep_ms", SleepMs);
    lua_register(State(), "lock_count", LockCount);
    Run("CallWithLock = require 'Synchronize'");
  }
};

// The second thread asks for "a" while the first holds "A". If these were two locks, "g starts"
// would land between the two marks of the first thread during its 200 ms sleep.
TEST(SynchronizeThreads, NamesDifferingInCaseExcludeEachOther) {
  g_events.clear();
  g_firstStarted = false;
  LockHost first, second;
  std::thread one([&] {
    first.Run("CallWithLock('A', function() started(); mark('f starts'); sleep_ms(200); mark('f ends') end)");
  });
  // Waiting for the flag fixes who comes first: it is set inside the locked function, so "A" is
  // already held when this thread asks for "a".
  std::thread two([&] {
    while (!g_firstStarted) std::this_thread::yield();
    second.Run("CallWithLock('a', function() mark('g starts') end)");
  });
  one.join();
  two.join();
  EXPECT_EQ((std::vector<std::string>{"f starts", "f ends", "g starts"}), g_events);
  EXPECT_EQ(0u, LockTableSize());
}

// A name is all its bytes: the inner call under a name that differs after a
// zero byte takes a lock of its own (two entries), one that differs only in
// case takes the outer lock again (one entry).
TEST(SynchronizeThreads, NamesDifferingAfterAZeroByteAreOtherLocks) {
  LockHost host;
  const struct {
    const char* outer;
    const char* inner;
    const char* entries;
  } cases[] = {
      {"'a'", "'a\\0b'", "2"},       {"'a\\0b'", "'a'", "2"},     {"'a\\0b'", "'a\\0c'", "2"},
      {"'a\\0'", "'a'", "2"},        {"'\\0'", "''", "2"},        {"'a\\0b'", "'a\\0b'", "1"},
      {"'A\\0b'", "'a\\0B'", "1"}, {"'\\0A'", "'\\0a'", "1"},
  };
  for (const auto& c : cases) {
    const std::string code = std::string("return CallWithLock(") + c.outer + ", function() return CallWithLock(" +
                             c.inner + ", lock_count) end)";
    // The inner call runs lock_count while both names are held, so the number returned is 2 for
    // separate locks and 1 when the outer lock is taken again.
    EXPECT_EQ(c.entries, host.Run(code)) << code;
  }
  EXPECT_EQ(0u, LockTableSize());
}

// A number is accepted as a name, since Lua converts it to a string. The nil in the third case
// must survive as an argument, hence the count of 2. The nested case would block forever if the
// lock were not recursive. Bad arguments are refused before a lock is looked up, so they leave no
// entry.
TEST(SynchronizeThreads, PassesArgumentsAndEveryResult) {
  LockHost host;
  const struct {
    const char* code;
    const char* expected;
  } cases[] = {
      {"return CallWithLock('x', function(a, b) return b, a end, 1, 2)", "2,1"},
      {"return select('#', CallWithLock('x', function() end))", "0"},
      {"return CallWithLock(7, function(...) return select('#', ...), ... end, nil, 'b')", "2,nil,b"},
      {"return CallWithLock('x', function() return CallWithLock('X', function() return 'nested' end) end)",
       "nested"},
      {"return pcall(CallWithLock, {}, print)", "false,bad argument #1 to '?' (string expected, got table)"},
      {"return pcall(CallWithLock, 'x', 5)", "false,bad argument #2 to '?' (function expected, got number)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, host.Run(c.code)) << c.code;
  EXPECT_EQ(0u, LockTableSize());
}

// The error value must arrive as the same object, which rawequal checks for a table, and percent
// signs or a nil must pass through untouched.
TEST(SynchronizeThreads, AnErrorGoesOnUnchangedAfterTheLockIsFree) {
  LockHost host, other;
  const struct {
    const char* code;
    const char* expected;
  } cases[] = {
      {"return pcall(CallWithLock, 'x', function() error('100% %d %s', 0) end)", "false,100% %d %s"},
      {"local t = {}; local ok, e = pcall(CallWithLock, 'x', function() error(t) end); return ok, rawequal(e, t)",
       "false,true"},
      {"local ok, e = pcall(CallWithLock, 'x', function() error() end); return ok, e", "false,nil"},
      // Lua 5.1 cannot yield across the protected call: an error, the lock released.
      {"return coroutine.wrap(function() return pcall(CallWithLock, 'x', function() coroutine.yield(1) end) end)()",
       "false,attempt to yield across metamethod/C-call boundary"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, host.Run(c.code)) << c.code;
    std::string taken;
    // The check needs another thread: the lock is recursive, so this one could take it again even
    // if it were still held. If it were, the join would never return.
    std::thread([&] { taken = other.Run("return CallWithLock('x', function() return 'taken' end)"); }).join();
    EXPECT_EQ("taken", taken);
  }
  EXPECT_EQ(0u, LockTableSize());
}

// Both threads go through the same 10000 names, so they sometimes meet on one. ReleaseLock erases
// an entry at a count of 2, the table's reference and its own; with another caller present the
// count is at least 3, and the entry is left for that caller to erase.
TEST(SynchronizeThreads, ManyNamesLeaveNoEntries) {
  LockHost first, second;
  const char* loop = "for i = 1, 10000 do CallWithLock('name' .. i, function() end) end; return 'done'";
  std::string firstResult, secondResult;
  std::thread one([&] { firstResult = first.Run(loop); });
  std::thread two([&] { secondResult = second.Run(loop); });
  one.join();
  two.join();
  EXPECT_EQ("done", firstResult);
  EXPECT_EQ("done", secondResult);
  // Even one missed removal among the 20000 calls would leave an entry here.
  EXPECT_EQ(0u, LockTableSize());
}

}  // namespace
