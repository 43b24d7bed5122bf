// Sessions of the commonstate module against doing the same by hand:
// - a number written and read through a session object, against two C
//   functions that do the same under an uncontended std::mutex with
//   lua_rawset/lua_rawget in a second lua_State (1000 pairs per iteration);
// - DeepCopy of a 100-entry nested table held in a session, against a deep
//   copy written in Lua of the same table in the caller's own state;
// - four threads (each its own Lua state) writing and reading on four
//   sessions, against four threads on one session.
// The module is linked in and preloaded, as in the GoogleTest hosts.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <mutex>
#include <string>

#include "support/BenchHost.h"
#include "support/RunWith.h"

extern "C" int luaopen_commonstate(lua_State* L);

namespace {

// A host with the module required as `cs`.
class Host : public CBenchHost {
public:
  Host() : CBenchHost("commonstate", luaopen_commonstate) { Run("cs = require 'commonstate'"); }
};

// The hand-made store: one mutex and one second Lua state.
std::mutex g_handLock;
lua_State* g_handState = nullptr;

int HandSet(lua_State* L) {
  size_t length = 0;
  const char* key = luaL_checklstring(L, 1, &length);
  const lua_Number value = luaL_checknumber(L, 2);
  std::lock_guard<std::mutex> hold(g_handLock);
  lua_pushlstring(g_handState, key, length);
  lua_pushnumber(g_handState, value);
  lua_rawset(g_handState, LUA_GLOBALSINDEX);
  return 0;
}

int HandGet(lua_State* L) {
  size_t length = 0;
  const char* key = luaL_checklstring(L, 1, &length);
  lua_Number value;
  {
    std::lock_guard<std::mutex> hold(g_handLock);
    lua_pushlstring(g_handState, key, length);
    lua_rawget(g_handState, LUA_GLOBALSINDEX);
    value = lua_tonumber(g_handState, -1);
    lua_pop(g_handState, 1);
  }
  lua_pushnumber(L, value);
  return 1;
}

const char kPairs[] = "for i = 1, 1000 do s.x = i; local v = s.x end";

void BM_NumberThroughSession(benchmark::State& bench) {
  Host host;
  host.Run("s = cs.Create(); function run() " + std::string(kPairs) + " end");
  for (auto _ : bench) host.Run("run()");
  bench.SetItemsProcessed(bench.iterations() * 1000);
}
BENCHMARK(BM_NumberThroughSession);

void BM_NumberByHand(benchmark::State& bench) {
  Host host;
  g_handState = luaL_newstate();
  lua_register(host.State(), "hand_set", HandSet);
  lua_register(host.State(), "hand_get", HandGet);
  host.Run("function run() for i = 1, 1000 do hand_set('x', i); local v = hand_get('x') end end");
  for (auto _ : bench) host.Run("run()");
  bench.SetItemsProcessed(bench.iterations() * 1000);
  lua_close(g_handState);
  g_handState = nullptr;
}
BENCHMARK(BM_NumberByHand);

// Ten tables of nine entries under ten keys: 100 entries.
const char kNestedTable[] =
    "local t = {}\n"
    "for i = 1, 10 do\n"
    "  t['k' .. i] = {i, i * 2, i * 3, name = 'n' .. i, flag = true, x = 1.5, y = 'why', z = i, w = 'w'}\n"
    "end\n";

void BM_DeepCopyOfSessionTable(benchmark::State& bench) {
  Host host;
  host.Run(std::string("s = cs.Create(); s.t = (function() ") + kNestedTable + " return t end)()\n"
            "p = s.t; function run() return cs.DeepCopy(p) end");
  for (auto _ : bench) host.Run("run()");
}
BENCHMARK(BM_DeepCopyOfSessionTable);

void BM_DeepCopyInLua(benchmark::State& bench) {
  Host host;
  host.Run(std::string("plain = (function() ") + kNestedTable + " return t end)()\n"
            "local function deep(t)\n"
            "  local r = {}\n"
            "  for k, v in pairs(t) do if type(v) == 'table' then v = deep(v) end r[k] = v end\n"
            "  return r\n"
            "end\n"
            "function run() return deep(plain) end");
  for (auto _ : bench) host.Run("run()");
}
BENCHMARK(BM_DeepCopyInLua);

// Keeps the module loaded (and its sessions) while the threads come and go.
Host* g_anchor = nullptr;

void FourThreads(benchmark::State& bench, bool shared) {
  Host host;
  const std::string key = shared ? "shared" : "own" + std::to_string(bench.thread_index());
  host.Run("s = cs.Create('" + key + "') or cs.Open('" + key + "'); function run() " + kPairs + " end");
  for (auto _ : bench) host.Run("run()");
  bench.SetItemsProcessed(bench.iterations() * 1000);
}

void BM_FourThreadsOnFourSessions(benchmark::State& bench) { FourThreads(bench, false); }
BENCHMARK(BM_FourThreadsOnFourSessions)->Threads(4)->UseRealTime();

void BM_FourThreadsOnOneSession(benchmark::State& bench) { FourThreads(bench, true); }
BENCHMARK(BM_FourThreadsOnOneSession)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWith(argc, argv, g_anchor); }
