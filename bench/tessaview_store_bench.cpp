// Publication and lookup in the supervisor store. SetData copies every VCC of
// the polling thread's map, sharing the records that did not change; GetVCC is what every query does first, so its
// latency while publications run is what a supervisor feels.
// Synthetic VCC: N agents on 2 campaigns of one CALL account with one
// attention level, 2 interactions each (also on the account and level).
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Quillet.h"
#include "builders.h"
#include "logging.h"
#include "shared_data.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

caseless_map<vccdata_ptr> BuildVcc(int agents) {
  auto vcc = std::make_shared<CVCCData>("vcc");
  for (const char* campaign : {"c0", "c1"})
    vcc->AddCampaign(campaign, Campaign(campaign).Account(std::string("a") + campaign, "CALL").AL("al"));
  for (int a = 0; a < agents; ++a) {
    const std::string id = "agent" + std::to_string(a);
    AgentBuilder builder(id);
    for (const char* campaign : {"c0", "c1"})
      builder.Perm(std::string(campaign) + "@vcc", "interaction").ALs(campaign, {"al"});
    CAgent agent = builder.Build();
    for (const char* campaign : {"c0", "c1"}) {
      CAgentTestAccess::JoinCampaign(agent, campaign, "vcc", vcc->GetCampaigns(), 1000);
      CAgentTestAccess::Assign(agent,
                               Interaction(id + campaign, "CALL")
                                   .Campaign(campaign)
                                   .Account(std::string("a") + campaign)
                                   .Assigned(1000 + a),
                               "al");
    }
    vcc->GetAgents()[id] = agent;
  }
  caseless_map<vccdata_ptr> map;
  map["vcc"] = vcc;
  return map;
}

std::shared_ptr<CSharedData> NewStore() {
  if (!g_logger) {
    Quillet::SetDefaults(0, 0, 0);  // nothing logged while measuring
    g_logger.reset(new NLibQuillet2Cpp::CLogger("Tessaview"));
  }
  return std::make_shared<CSharedData>("bench", std::vector<Address>{}, std::vector<Address>{});
}

void BM_SetData(benchmark::State& state) {
  const caseless_map<vccdata_ptr> map = BuildVcc(static_cast<int>(state.range(0)));
  auto store = NewStore();
  for (auto _ : state) store->SetData(map);
  state.counters["agents"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SetData)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Heap bytes in use (from mallinfo2) by a map of the VCC built and published
// with `publish`: the map alone, and with the published copy alive beside it.
template <typename Publish>
void MeasureMemory(benchmark::State& state, Publish publish) {
  const int agents = static_cast<int>(state.range(0));
  auto store = NewStore();
  double source = 0, both = 0;
  for (auto _ : state) {
    const size_t start = mallinfo2().uordblks;
    caseless_map<vccdata_ptr> map = BuildVcc(agents);
    const size_t built = mallinfo2().uordblks;
    publish(*store, map);
    const size_t published = mallinfo2().uordblks;
    source = static_cast<double>(built - start);
    both = static_cast<double>(published - start);
    store->SetData({});
  }
  state.counters["bytes_per_agent_one_copy"] = source / agents;
  state.counters["bytes_per_agent_both_alive"] = both / agents;
  state.counters["both_over_one"] = both / source;
}

// Memory held by the polling thread's map alone and with its published copy
// alive beside it.
void BM_StoreMemory(benchmark::State& state) {
  MeasureMemory(state, [](CSharedData& store, const caseless_map<vccdata_ptr>& map) { store.SetData(map); });
}
BENCHMARK(BM_StoreMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The polling thread's map of a VCC of `agents`, published once, and its
// cycles: a new last login time for the next 1% of the agents in turn, and a
// publication.
class CPollingCycle {
public:
  explicit CPollingCycle(int agents) : m_agents(agents), m_map(BuildVcc(agents)), m_store(NewStore()) {
    Publish();
  }
  void ChangeOnePercent() {
    AgentMap& records = m_map["vcc"]->GetAgents();
    for (int changed = 0; changed < m_agents / 100; ++changed, m_next = (m_next + 1) % m_agents)
      records["agent" + std::to_string(m_next)].SetLastLoginTimestamp(++m_logout);
  }
  void Publish() { m_store->SetData(m_map); }

private:
  const int m_agents;
  caseless_map<vccdata_ptr> m_map;
  std::shared_ptr<CSharedData> m_store;
  int m_next = 0;
  double m_logout = 2000;
};

// One publication after a cycle that changed 1% of the agents; only SetData
// is timed.
void BM_SetDataOnePercentChanged(benchmark::State& state) {
  CPollingCycle cycle(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    cycle.ChangeOnePercent();
    state.ResumeTiming();
    cycle.Publish();
  }
  state.counters["agents"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SetDataOnePercentChanged)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same cycle with the changes timed too: what the polling thread pays in
// all for 1% of the agents changed and one publication.
void BM_ChangeOnePercentAndPublish(benchmark::State& state) {
  CPollingCycle cycle(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cycle.ChangeOnePercent();
    cycle.Publish();
  }
  state.counters["agents"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ChangeOnePercentAndPublish)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Memory with both copies alive after a cycle that changed 1% of the agents:
// the published copy and the polling thread's map share the other 99%.
void BM_StoreMemoryAfterOnePercentChanged(benchmark::State& state) {
  const int agents = static_cast<int>(state.range(0));
  MeasureMemory(state, [agents](CSharedData& store, caseless_map<vccdata_ptr>& map) {
    store.SetData(map);
    AgentMap& records = map["vcc"]->GetAgents();
    for (int changed = 0; changed < agents / 100; ++changed)
      records["agent" + std::to_string(changed * 100)].SetLastLoginTimestamp(3000);
    store.SetData(map);
  });
}
BENCHMARK(BM_StoreMemoryAfterOnePercentChanged)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Four readers call GetVCC, one call about every 5 microseconds each, while
// one thread publishes without pause, until five publications are done; each
// reader times every call. Publishing starts once every reader is calling:
// an unchanged VCC publishes in microseconds, so without that wait the five
// publications could end before any reader made a call.
void BM_GetVCCWhilePublishing(benchmark::State& state) {
  const caseless_map<vccdata_ptr> map = BuildVcc(static_cast<int>(state.range(0)));
  auto store = NewStore();
  store->SetData(map);
  const int kReaders = 4, kPublications = 5;
  for (auto _ : state) {
    std::atomic<int> publications{0};
    std::atomic<int> calling{0};
    std::vector<std::vector<double>> latencies(kReaders);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
      readers.emplace_back([&, r] {
        latencies[r].reserve(1 << 20);
        int age = 0;
        bool counted = false;
        do {
          const auto start = std::chrono::steady_clock::now();
          vccsnapshot_ptr vcc = store->GetVCC("VCC", age);
          const auto end = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(vcc);
          latencies[r].push_back(std::chrono::duration<double, std::micro>(end - start).count());
          if (!counted) {
            counted = true;
            ++calling;
          }
          while (std::chrono::steady_clock::now() - end < std::chrono::microseconds(5)) {
          }
        } while (publications < kPublications);
      });
    while (calling < kReaders) std::this_thread::yield();
    for (int p = 0; p < kPublications; ++p) {
      store->SetData(map);
      ++publications;
    }
    for (std::thread& reader : readers) reader.join();

    std::vector<double> all;
    for (const auto& reader : latencies) all.insert(all.end(), reader.begin(), reader.end());
    std::sort(all.begin(), all.end());
    state.counters["calls"] = static_cast<double>(all.size());
    state.counters["p50_us"] = all[all.size() / 2];
    state.counters["p99_us"] = all[all.size() * 99 / 100];
    state.counters["max_us"] = all.back();
  }
}
BENCHMARK(BM_GetVCCWhilePublishing)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
