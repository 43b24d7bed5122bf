// The process utilities against their plain equivalents:
// - Synchronize's CallWithLock of an empty function against pcall of it;
// - journalcore's LogInfoM with five Base64 tokens to a file logger against
//   Quillet::InfoM from C++ with the five entries already decoded;
// - journalcore's LogDebug on a disabled level against a Lua call of an empty
//   C function with the same arguments.
// Each Lua figure is 1000 calls from a Lua loop. The modules are linked in
// and preloaded.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "Quillet.h"
#include "support/BenchHost.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" int luaopen_Synchronize(lua_State* L);
extern "C" int luaopen_journalcore_core(lua_State* L);

namespace {

const char kTokens[] = "a2V5MT12YWx1ZTE= a2V5Mj12YWx1ZTI= a2V5Mz12YWx1ZTM= a2V5ND12YWx1ZTQ= a2V5NT12YWx1ZTU=";
const char* const kEntries[] = {"key1=value1", "key2=value2", "key3=value3", "key4=value4", "key5=value5"};

int Empty(lua_State*) { return 0; }

void RunLoop(benchmark::State& bench, const std::string& setUp, const std::string& body) {
  CBenchHost host({{"Synchronize", luaopen_Synchronize}, {"journalcore.core", luaopen_journalcore_core}});
  lua_register(host.State(), "empty", Empty);
  host.Run("CallWithLock = require 'Synchronize'; journal = require 'journalcore.core'");
  host.Run(setUp + "\nfunction run() for i = 1, 1000 do " + body + " end end");
  for (auto _ : bench) host.Run("run()");
  bench.SetItemsProcessed(bench.iterations() * 1000);
}

void BM_CallWithLockOfEmpty(benchmark::State& bench) {
  RunLoop(bench, "f = function() end", "CallWithLock('bench', f)");
}
BENCHMARK(BM_CallWithLockOfEmpty);

void BM_PcallOfEmpty(benchmark::State& bench) { RunLoop(bench, "f = function() end", "pcall(f)"); }
BENCHMARK(BM_PcallOfEmpty);

// File lines go to a fresh directory, removed at the end.
class LogDirectory {
public:
  LogDirectory() {
    char pattern[] = "/tmp/utilities_bench.XXXXXX";
    m_path = mkdtemp(pattern);
    Quillet::SetLogDirectory(m_path);
  }
  ~LogDirectory() {
    Quillet::SetLogDirectory("");
    std::system(("rm -rf " + m_path).c_str());
  }

private:
  std::string m_path;
};

void BM_LogInfoMFromLua(benchmark::State& bench) {
  LogDirectory directory;
  RunLoop(bench, "log = journal.custom('bench_lua', 63, journal.dest.file, 0)",
          std::string("journal.LogInfoM(log, 'a message', '") + kTokens + "')");
}
BENCHMARK(BM_LogInfoMFromLua);

void BM_InfoMFromCpp(benchmark::State& bench) {
  LogDirectory directory;
  logger_instance logger = Quillet::CreateCustomLogger("bench_cpp", 63, Quillet::DEST_FILE, 0, 0);
  for (auto _ : bench)
    for (int i = 0; i < 1000; ++i) Quillet::InfoM(kEntries, 5, logger, "%s", "a message");
  bench.SetItemsProcessed(bench.iterations() * 1000);
  Quillet::DeleteLogger(logger);
}
BENCHMARK(BM_InfoMFromCpp);

void BM_LogDebugDisabled(benchmark::State& bench) {
  RunLoop(bench, "log = journal.custom('bench_off', journal.level.error, 0)", "journal.LogDebug(log, 'x')");
}
BENCHMARK(BM_LogDebugDisabled);

void BM_EmptyCFunction(benchmark::State& bench) {
  RunLoop(bench, "log = journal.custom('bench_empty', journal.level.error, 0)", "empty(log, 'x')");
}
BENCHMARK(BM_EmptyCFunction);

}  // namespace

BENCHMARK_MAIN();
