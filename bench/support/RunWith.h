// Benchmark support: a main() that keeps one object alive while the
// benchmarks run, reachable through `global`. It is made once the arguments
// are checked, so that a wrong flag starts no server.
//
//   int main(int argc, char** argv) { return RunWith(argc, argv, g_world); }
#pragma once

#include <benchmark/benchmark.h>

template <typename World>
int RunWith(int argc, char** argv, World*& global) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  World world;
  global = &world;
  benchmark::RunSpecifiedBenchmarks();
  global = nullptr;
  return 0;
}
