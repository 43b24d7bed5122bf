// The cost of a log call whose level is off against one that is written.
#include "Quillet.h"
#include "libQuillet2Cpp.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

namespace {

void BM_LogDisabledLevel(benchmark::State& state) {
  Quillet::SetDefaults(Quillet::LEVEL_ERROR, Quillet::DEST_CONSOLE, 0);
  NLibQuillet2Cpp::CLogger logger("Bench");
  for (auto _ : state) {
    logger.Debug("CAgent::AddEvent - agent: '%s' state: %d", "agent7@vcc", 3);
  }
}

void BM_LogEnabledLevelToFile(benchmark::State& state) {
  // mkdtemp replaces the six X characters in place, so this must be a writable array; afterwards
  // it holds the path that is logged to and removed.
  char directory[] = "/tmp/quillet_benchXXXXXX";
  if (mkdtemp(directory) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  Quillet::SetLogDirectory(directory);
  Quillet::SetDefaults(Quillet::LEVEL_ALL, Quillet::DEST_FILE,
                       Quillet::OPT_PREFIX | Quillet::OPT_TIMESTAMP | Quillet::OPT_THREADID);
  {
    // The inner scope destroys the logger before the log directory is reset and its files are
    // deleted.
    NLibQuillet2Cpp::CLogger logger("Bench");
    for (auto _ : state) {
      // Same call and arguments as in the disabled case, so the difference is the cost of writing.
      logger.Debug("CAgent::AddEvent - agent: '%s' state: %d", "agent7@vcc", 3);
    }
  }
  Quillet::SetLogDirectory("");
  std::filesystem::remove_all(directory);
}

}  // namespace

BENCHMARK(BM_LogDisabledLevel);
BENCHMARK(BM_LogEnabledLevelToFile);

BENCHMARK_MAIN();
