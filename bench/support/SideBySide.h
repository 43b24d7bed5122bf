// Benchmark support: two calls timed side by side in one run. On a shared
// machine the load changes between two benchmarks more than the two calls
// differ, so each iteration makes both calls, timing each on its own, and the
// run reports each one's mean time in microseconds and the first's total over
// the second's (0 when the second took no time).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>

class CSideBySide {
public:
  enum EOrder {
    FIRST_FIRST,  // the first call always leads
    TAKE_TURNS,   // either call leads in turn, so neither always pays for the other's garbage
  };

  // The counters' names: each call's mean time, and their ratio.
  CSideBySide(std::string firstName, std::string secondName, std::string ratioName, EOrder order = FIRST_FIRST)
      : m_firstName(std::move(firstName)),
        m_secondName(std::move(secondName)),
        m_ratioName(std::move(ratioName)),
        m_order(order) {}

  // Each call gives false when it failed (having said why with SkipWithError),
  // which ends the run.
  template <typename First, typename Second>
  void Run(benchmark::State& state, First first, Second second) {
    bool firstLeads = true;
    for (auto _ : state) {
      const bool done = firstLeads ? Time(m_first, first) && Time(m_second, second)
                                   : Time(m_second, second) && Time(m_first, first);
      if (!done) break;
      firstLeads = m_order == FIRST_FIRST || !firstLeads;
    }
    const double n = static_cast<double>(state.iterations());
    Report(state, m_firstName, Micro(m_first) / n);
    Report(state, m_secondName, Micro(m_second) / n);
    Report(state, m_ratioName, m_second.count() > 0 ? Micro(m_first) / Micro(m_second) : 0);
  }

private:
  using Clock = std::chrono::steady_clock;

  template <typename Call>
  static bool Time(Clock::duration& total, Call& call) {
    const auto start = Clock::now();
    const bool done = call();
    total += Clock::now() - start;
    return done;
  }
  static double Micro(Clock::duration total) { return std::chrono::duration<double, std::micro>(total).count(); }
  // With several threads, each counter is the threads' mean.
  static void Report(benchmark::State& state, const std::string& name, double value) {
    state.counters[name] = benchmark::Counter(value, benchmark::Counter::kAvgThreads);
  }

  std::string m_firstName, m_secondName, m_ratioName;
  EOrder m_order;
  Clock::duration m_first{}, m_second{};
};
