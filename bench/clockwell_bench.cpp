// The cluster time from Lua: clock:GetTime() through clockwell.so beside
// os.time(), 1000 calls in a Lua loop per iteration.
#include "lgHostState.h"
#include "support/RunOrThrow.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Runs `before`, then `body` 1000 times, in one Lua function per iteration.
void RunLoop(benchmark::State& bench, const char* before, const char* body) {
  LuaHostState host;
  lua_State* L = host.State();
  const std::string setup = std::string("clock = require('clockwell').Clockwell('bench')\n"
                                        "function loop() local clock = clock ") +
                            before + " for i = 1, 1000 do " + body + " end end";
  RunOrThrow(L, setup);
  for (auto _ : bench) {
    lua_getglobal(L, "loop");
    lua_call(L, 0, 0);
  }
  bench.SetItemsProcessed(bench.iterations() * 1000);
}

void BM_GetTime(benchmark::State& bench) { RunLoop(bench, "", "clock:GetTime()"); }
BENCHMARK(BM_GetTime);

// The method looked up once, as a loop that reads the clock often may do.
void BM_GetTimeLocalMethod(benchmark::State& bench) {
  RunLoop(bench, "local GetTime = clock.GetTime", "GetTime(clock)");
}
BENCHMARK(BM_GetTimeLocalMethod);

void BM_OsTime(benchmark::State& bench) { RunLoop(bench, "local time = os.time", "time()"); }
BENCHMARK(BM_OsTime);

}  // namespace

BENCHMARK_MAIN();
