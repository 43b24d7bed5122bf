// The store and its polling cycle on several threads (also run under
// ThreadSanitizer). Cycles run with injected phases; nothing here sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Quillet.h"
#include "builders.h"
#include "log_capture.h"
#include "store_testing.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<CSharedData> NewStore() {
  return std::make_shared<CSharedData>("cluster", std::vector<Address>{},
                                       std::vector<Address>{});
}

// ---------------------------------------------------------------- singleton

TEST(SharedDataSingletonTest, ConcurrentInitializeCreatesOneStoreAndLaterCallsOnlyUpdate) {
  EXPECT_THROW(
      {
        try {
          CSharedData::Instance();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Shared data singleton not initialized");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_FALSE(CSharedData::AlreadyInitialized());

  LogCapture log;
  const Address redis{"127.0.0.1", 6379, "", ""};
  std::vector<std::thread> threads;
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([i, start, redis] {
      start.wait();
      // Each caller names other Cassandra nodes (port 0 cannot be seeded)
      // and a fetch interval long enough that no cycle runs.
      const std::vector<Address> cassandras = {{"127.0.0.1", 9160 + i, "", ""},
                                               {"bad-node", 0, "", ""}};
      CSharedData::InitInstance(3600000 + i, "cluster" + std::to_string(i), redis, redis,
                                {{"127.0.0.1", 9200 + i, "", "user"}}, cassandras, {},
                                {{"127.0.0.1", 7000 + i, "", ""}});
    });
  }
  go.set_value();
  for (std::thread& thread : threads) thread.join();

  ASSERT_TRUE(CSharedData::AlreadyInitialized());
  const std::shared_ptr<CSharedData> store = CSharedData::Instance();
  EXPECT_EQ(CSharedData::Instance(), store);
  const auto info = log.Lines(Quillet::LEVEL_INFO);
  EXPECT_EQ(std::count(info.begin(), info.end(), "[CSharedData::StartPollingThread] thread started"), 1);
  EXPECT_EQ(std::count(info.begin(), info.end(), "[CSharedData::UpdatePollingThread] thread updated"), 5);

  // One node of the winning call could not be seeded: the engine client knows
  // only the other one, and later calls changed nothing of that.
  const JSONObject::JSONArray nodes = store->GetOeClient()->GetCassandraNodes();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]["host"].toString(), "127.0.0.1");
  const auto errors = log.Lines(Quillet::LEVEL_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Problems seeding cassandra with bad-node:0: ", 0), 0u) << errors[0];

  const auto elastic = CSharedDataTestAccess::Elastic(*store);
  const std::thread::id thread = CSharedDataTestAccess::PollingThreadId(*store);
  CSharedData::InitInstance(1, "other", redis, redis, {{"127.0.0.1", 9300, "", ""}},
                            {{"127.0.0.1", 9999, "", ""}}, {}, {{"127.0.0.1", 7100, "", ""}});
  EXPECT_EQ(CSharedData::Instance(), store);
  EXPECT_EQ(CSharedDataTestAccess::Elastic(*store), elastic);  // servers replaced, same client
  EXPECT_EQ(CSharedDataTestAccess::PollingThreadId(*store), thread);
  EXPECT_EQ(store->GetOeClient()->GetCassandraNodes().size(), 1u);
  EXPECT_FALSE(store->IsStopped(0));
  // The store stays for the rest of the process: its exit handler stops it.
}

// ---------------------------------------------------------------- snapshot

caseless_map<vccdata_ptr> OneVcc(const std::string& vcc) {
  auto data = std::make_shared<CVCCData>(vcc);
  data->AddCampaign("c1", Campaign("c1").Account("a1", "CALL").AL("al1"));
  CAgent agent = Agent("ag1").Perm("c1@" + vcc, "interaction").ALs("c1", {"al1"});
  CAgentTestAccess::JoinCampaign(agent, "c1", vcc, data->GetCampaigns(), 1000);
  CAgentTestAccess::Assign(agent, Interaction("i1", "CALL").Campaign("c1").Account("a1").Assigned(1000),
                           "al1");
  data->GetAgents()["ag1"] = agent;
  caseless_map<vccdata_ptr> map;
  map[vcc] = data;
  return map;
}

TEST(SharedDataSnapshotTest, GetVccFindsAnyCaseAndCountsTheAge) {
  auto store = NewStore();
  int age = -1;
  EXPECT_EQ(store->GetVCC("v1", age), nullptr);
  EXPECT_EQ(age, 0);
  store->SetData(OneVcc("Vcc1"));
  const vccsnapshot_ptr found = store->GetVCC("vCC1", age);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetId(), "Vcc1");
  EXPECT_EQ(age, 0);
  EXPECT_EQ(store->GetVCCNames(), std::vector<std::string>{"Vcc1"});
}

TEST(SharedDataSnapshotTest, PublishedCopiesSeeNothingOfTheWritersLaterChanges) {
  auto store = NewStore();
  caseless_map<vccdata_ptr> working = OneVcc("v1");
  store->SetData(working);
  int age = 0;
  const vccsnapshot_ptr published = store->GetVCC("v1", age);
  ASSERT_NE(published, nullptr);
  ASSERT_NE(published, working["v1"]);

  // Readers walk the published copy while the writer changes its own map.
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!done) {
        const CAgent& agent = published->GetAgents().at("ag1");
        ASSERT_EQ(CAgentTestAccess::AllInteractions(agent)->size(), 1u);
        ASSERT_EQ(published->GetCampaigns().at("c1").GetAgents().size(), 0u);
        int seconds = 0;
        ASSERT_NE(store->GetVCC("V1", seconds), nullptr);
      }
    });
  CVCCData& source = *working["v1"];
  for (int i = 2; i < 200; ++i) {
    CAgentTestAccess::Assign(source.GetAgents().Edit("ag1"),
                             Interaction("i" + std::to_string(i), "CALL").Campaign("c1").Account("a1").Assigned(1000 + i),
                             "al1");
    source.GetCampaigns().Edit("c1").AddAgent("ag" + std::to_string(i), {});
    if (i % 50 == 0) store->SetData(working);  // later publications do not touch held copies
  }
  done = true;
  for (std::thread& reader : readers) reader.join();

  const CAgent& agent = published->GetAgents().at("ag1");
  EXPECT_EQ(CAgentTestAccess::AllInteractions(agent)->size(), 1u);
  // The copy's presences point at the copy's own agent-wide maps.
  const auto& presence = CAgentTestAccess::Campaigns(agent).at("c1");
  EXPECT_EQ(presence.GetInteractions().size(), 1u);

  // A VCC that leaves the map leaves the store; a held copy stays readable.
  store->SetData(caseless_map<vccdata_ptr>());
  EXPECT_EQ(store->GetVCC("v1", age), nullptr);
  EXPECT_EQ(published->GetAgents().size(), 1u);
}

// What a reader sees of a VCC: every agent's last login and the campaign's
// agents per state, walked record by record.
std::string Walk(const CVCCData& vcc) {
  std::string seen;
  for (const auto& agent : vcc.GetAgents())
    seen += agent.first + "=" + std::to_string(agent.second.GetLastLoginTimestamp()) + ";";
  for (const auto& state : vcc.GetCampaigns().at("c1").GetAgentsPerState())
    seen += state.first + ":" + std::to_string(state.second) + ";";
  return seen;
}

TEST(SharedDataSnapshotTest, ReaderSeesExactlyThePublicationItTookWhileLaterOnesShareRecords) {
  const int kAgents = 40, kPublications = 300;
  auto store = NewStore();
  caseless_map<vccdata_ptr> working = OneVcc("v1");
  CVCCData& source = *working["v1"];
  for (int a = 0; a < kAgents; ++a) source.GetAgents()["ag" + std::to_string(a)];
  // Agent "clock" carries the number of the publication it belongs to; the
  // writer notes each publication's walk before it publishes it.
  std::mutex mutex;
  std::vector<std::string> published;
  auto publish = [&](int number) {
    source.GetAgents().Edit("clock").SetLastLoginTimestamp(number);
    std::lock_guard<std::mutex> lock(mutex);
    published.push_back(Walk(source));
    store->SetData(working);
  };
  publish(0);

  std::atomic<bool> done{false};
  std::atomic<int> walks{0}, failed{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      struct Leaving {
        std::atomic<int>& failed;
        ~Leaving() {
          if (::testing::Test::HasFatalFailure()) ++failed;
        }
      } leaving{failed};
      while (!done) {
        int age = 0;
        const vccsnapshot_ptr snapshot = store->GetVCC("v1", age);
        const int number = static_cast<int>(snapshot->GetAgents().at("clock").GetLastLoginTimestamp());
        std::string expected;
        {
          std::lock_guard<std::mutex> lock(mutex);
          expected = published.at(number);
        }
        for (int again = 0; again < 3; ++again) ASSERT_EQ(Walk(*snapshot), expected) << number;
        ++walks;
      }
    });
  // Each cycle changes a few agents and the campaign, now and then adds or
  // drops an agent; everything else stays shared with earlier publications.
  for (int p = 1; p < kPublications; ++p) {
    for (int a = p % 7; a < kAgents; a += 13)
      source.GetAgents().Edit("ag" + std::to_string(a)).SetLastLoginTimestamp(1000 * p + a);
    source.GetCampaigns().Edit("c1").ChangeStateOfAgent(p % 2 ? "" : "IDLE", p % 2 ? "IDLE" : "");
    if (p % 10 == 0) source.GetAgents().Set("new" + std::to_string(p), Agent("new").Build());
    if (p % 10 == 5) source.GetAgents().Erase("new" + std::to_string(p - 5));
    publish(p);
  }
  while (walks < 30 && !failed) std::this_thread::yield();
  done = true;
  for (std::thread& reader : readers) reader.join();

  // Untouched records are the published ones, not copies of them.
  int age = 0;
  const vccsnapshot_ptr last = store->GetVCC("v1", age);
  EXPECT_EQ(&last->GetAgents().at("ag1"), &source.GetAgents().at("ag1"));
  EXPECT_EQ(Walk(*last), published.back());
}

// ---------------------------------------------------------------- stop

TEST(SharedDataStopTest, StopWakesTheWaitAtOnce) {
  auto store = NewStore();
  CSharedDataTestAccess::Start(*store, 3600000, CPollingThread::Phases());
  // A running store waits the whole time: the age still counts from construction.
  const Clock::time_point waitStart = Clock::now();
  EXPECT_FALSE(store->IsStopped(1100));
  EXPECT_GE(Clock::now() - waitStart, std::chrono::milliseconds(1100));
  int age = 0;
  store->GetVCC("none", age);
  EXPECT_EQ(age, 1);

  // At once: far below the hour of the wait and the minute of the question,
  // however loaded the machine.
  const Clock::time_point stopStart = Clock::now();
  store->Stop();
  EXPECT_LT(Clock::now() - stopStart, std::chrono::seconds(10));
  const Clock::time_point askStart = Clock::now();
  EXPECT_TRUE(store->IsStopped(60000));
  EXPECT_LT(Clock::now() - askStart, std::chrono::seconds(10));
}

// Thrift's own line for a connect that fails reaches the module's log at
// debug level; the host's standard error gets nothing from it.
TEST(SharedDataLogTest, ThriftConnectFailuresGoToTheLogNotToStandardError) {
  LogCapture lines;
  testing::internal::CaptureStderr();
  {
    // Nothing listens on port 1.
    CSharedData store("cluster", {{"127.0.0.1", 1, "", ""}}, {});
    EXPECT_ANY_THROW(store.GetChannelLimits());
  }
  const std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(stderrText.find("TSocket"), std::string::npos) << stderrText;
  const std::vector<std::string> debug = lines.Lines(Quillet::LEVEL_DEBUG);
  EXPECT_TRUE(std::any_of(debug.begin(), debug.end(), [](const std::string& line) {
    return line.find("TSocket::open()") != std::string::npos;
  }));
}

// ---------------------------------------------------------------- cycles

// What the injected phases saw, cycle by cycle.
struct CycleLog {
  std::mutex mutex;
  std::condition_variable changed;
  int cycles = 0;                  // cycles that ended (realtime run or reload failed)
  std::vector<int> reloadCycles;   // cycle numbers that began with a reload
  std::vector<std::set<std::string>> publishedAtStart;  // lapses of published "v"
  std::vector<std::set<std::string>> workingAtStart;    // VCC ids of the working map

  void EndCycle() {
    std::lock_guard<std::mutex> lock(mutex);
    ++cycles;
    changed.notify_all();
  }
  void WaitCycles(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return cycles >= count; });
  }
};

std::set<std::string> PublishedLapses(CSharedData& store) {
  int age = 0;
  vccsnapshot_ptr v = store.GetVCC("v", age);
  return v ? v->GetRealtimeLapses() : std::set<std::string>();
}

// Reloads build "v" (and "w" from the second reload on); `failSecondReload`
// fails the second reload after it built "w". The realtime phase adds the
// lapse "rt<cycle>" and throws in cycle `throwInCycle`.
CPollingThread::Phases ScriptedPhases(std::shared_ptr<CycleLog> log, CSharedData* store,
                                      bool failSecondReload, int throwInCycle) {
  auto reloads = std::make_shared<int>(0);
  CPollingThread::Phases phases;
  phases.reload.push_back([log, reloads](CPollingThread& thread) {
    caseless_map<vccdata_ptr>& vccs = CPollingThreadTestAccess::VCCs(thread);
    EXPECT_TRUE(vccs.empty());  // every reload starts from a fresh map
    ++*reloads;
    {
      std::lock_guard<std::mutex> lock(log->mutex);
      log->reloadCycles.push_back(log->cycles + 1);
    }
    vccs["v"] = std::make_shared<CVCCData>("v");
    vccs["v"]->AddRealtimeLapse("reload" + std::to_string(*reloads));
    if (*reloads >= 2) vccs["w"] = std::make_shared<CVCCData>("w");
    return true;
  });
  phases.reload.push_back([log, reloads, failSecondReload](CPollingThread&) {
    if (failSecondReload && *reloads == 2) {
      log->EndCycle();  // the cycle ends here, without realtime or publication
      return false;
    }
    return true;
  });
  phases.realtime.push_back([log, store, throwInCycle](CPollingThread& thread) {
    caseless_map<vccdata_ptr>& vccs = CPollingThreadTestAccess::VCCs(thread);
    int cycle;
    {
      std::lock_guard<std::mutex> lock(log->mutex);
      cycle = log->cycles + 1;
      log->publishedAtStart.push_back(PublishedLapses(*store));
      std::set<std::string> ids;
      for (const auto& vcc : vccs) ids.insert(vcc.first);
      log->workingAtStart.push_back(ids);
    }
    vccs.at("v")->AddRealtimeLapse("rt" + std::to_string(cycle));
    log->EndCycle();
    if (cycle == throwInCycle) throw std::runtime_error("boom");
    return true;
  });
  return phases;
}

TEST(PollingCycleTest, ReloadsOnTheFirstAndEveryTwentiethCycleAndPublishesEachCycle) {
  auto store = NewStore();
  auto log = std::make_shared<CycleLog>();
  LogCapture lines;
  CSharedDataTestAccess::Start(*store, 0, ScriptedPhases(log, store.get(), false, 2));
  log->WaitCycles(23);
  store->Stop();

  std::lock_guard<std::mutex> lock(log->mutex);
  ASSERT_GE(log->reloadCycles.size(), 2u);
  EXPECT_EQ(log->reloadCycles[0], 1);
  EXPECT_EQ(log->reloadCycles[1], 21);
  // Realtime phase of cycle k sees what cycle k-1 published.
  EXPECT_TRUE(log->publishedAtStart[0].empty());
  EXPECT_EQ(log->publishedAtStart[1], (std::set<std::string>{"reload1", "rt1"}));
  // Cycle 2 threw after changing the map: it published nothing.
  EXPECT_EQ(log->publishedAtStart[2], (std::set<std::string>{"reload1", "rt1"}));
  EXPECT_EQ(log->publishedAtStart[3], (std::set<std::string>{"reload1", "rt1", "rt2", "rt3"}));
  EXPECT_EQ(log->publishedAtStart[21], (std::set<std::string>{"reload2", "rt21"}));
  EXPECT_EQ(lines.Lines(Quillet::LEVEL_ERROR),
            std::vector<std::string>{"Unexpected error fetching data: boom"});
}

TEST(PollingCycleTest, FailedReloadKeepsTheLastGoodConfiguration) {
  auto store = NewStore();
  auto log = std::make_shared<CycleLog>();
  LogCapture lines;
  CSharedDataTestAccess::Start(*store, 0, ScriptedPhases(log, store.get(), true, 0));
  log->WaitCycles(42);
  store->Stop();

  std::lock_guard<std::mutex> lock(log->mutex);
  ASSERT_GE(log->reloadCycles.size(), 3u);
  EXPECT_EQ(log->reloadCycles[0], 1);
  EXPECT_EQ(log->reloadCycles[1], 21);
  EXPECT_EQ(log->reloadCycles[2], 41);
  // Cycle 21 failed: cycle 22 works on the map of the first reload and
  // publishes it, without the half-built "w".
  EXPECT_EQ(log->workingAtStart[20], std::set<std::string>{"v"});
  EXPECT_EQ(log->publishedAtStart[20].count("reload1"), 1u);
  EXPECT_EQ(log->publishedAtStart[21].count("rt22"), 1u);
  EXPECT_EQ(log->workingAtStart[39], (std::set<std::string>{"v", "w"}));
  EXPECT_EQ(lines.Lines(Quillet::LEVEL_WARNING),
            std::vector<std::string>{
                "Configuration reload failed; the previous configuration stays in use"});
  int age = 0;
  EXPECT_NE(store->GetVCC("w", age), nullptr);  // published by the third reload's cycle
}

// The loads give up when the store stops, so that Stop returns promptly; a
// reload cut short that way is no failure and logs nothing. Each case holds
// the reload until the stop was asked for, then runs one real load against
// the in-memory Cassandra server.
TEST(PollingCycleTest, AReloadCutShortByAStopLogsNothing) {
  struct Case {
    const char* load;
    CPollingThread::Phase phase;
  } cases[] = {
      {"campaigns", &CPollingThread::LoadCampaignBasicData},
      {"agents", &CPollingThread::LoadCampaignAgents},
  };
  CassandraRows rows;
  rows.Agent("Campaigns", "c1@v", {{"AlwaysValid", "1"}})
      .Agent("InteractionTypes", "CALL@system", {{"attentionCapability", "2"}})
      .Agent("GroupPermission", "agent@system", {{"interaction", R"({"int_conversations_mng": true})"}})
      .Agent("Users", "a@v", {{"UserGroup", "agent"}, {"VccGroup", "system"}, {"WorkgroupId", "wg"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    StoreCassandra cassandra(rows.Text());
    std::shared_ptr<CSharedData> store = cassandra.MakeStore();
    LogCapture lines;
    auto entered = std::make_shared<std::promise<void>>();
    auto loaded = std::make_shared<std::promise<bool>>();
    std::future<void> reloading = entered->get_future();
    std::future<bool> loadResult = loaded->get_future();
    std::weak_ptr<CSharedData> weakStore = store;
    CPollingThread::Phases phases;
    phases.reload.push_back([entered, weakStore](CPollingThread&) {
      entered->set_value();
      std::shared_ptr<CSharedData> running = weakStore.lock();
      return running && running->IsStopped(60000);
    });
    phases.reload.push_back([loaded, load = c.phase](CPollingThread& thread) {
      const bool done = load(thread);
      loaded->set_value(done);
      return done;
    });
    CSharedDataTestAccess::Start(*store, 0, phases);
    reloading.wait();
    store->Stop();
    ASSERT_EQ(loadResult.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(loadResult.get());  // cut short by the stop
    EXPECT_EQ(lines.Lines(Quillet::LEVEL_WARNING), std::vector<std::string>{});
    EXPECT_EQ(lines.Lines(Quillet::LEVEL_ERROR), std::vector<std::string>{});
  }
}

TEST(PollingCycleTest, StoreReleasedDuringACycleIsDestroyedOnThePollingThread) {
  std::promise<void> entered, release;
  std::shared_future<void> releaseFuture = release.get_future().share();
  // Destroyed with the polling thread's copy of the phases, when the thread
  // ends; the promise belongs to the deleter, which may outlive this test.
  auto threadEnded = std::make_shared<std::promise<void>>();
  std::future<void> ended = threadEnded->get_future();
  auto sentinel = std::shared_ptr<int>(new int(0), [threadEnded](int* p) {
    delete p;
    threadEnded->set_value();
  });
  CPollingThread::Phases phases;
  phases.realtime.push_back([&entered, releaseFuture, sentinel](CPollingThread&) {
    entered.set_value();
    releaseFuture.wait();
    return true;
  });
  std::weak_ptr<CSharedData> weak;
  std::thread::id pollingThread;
  {
    auto store = NewStore();
    weak = store;
    CSharedDataTestAccess::Start(*store, 0, phases);
    pollingThread = CSharedDataTestAccess::PollingThreadId(*store);
    entered.get_future().wait();
  }
  phases = CPollingThread::Phases();
  sentinel.reset();
  EXPECT_FALSE(weak.expired());  // the cycle holds the last reference
  release.set_value();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(weak.expired());
  EXPECT_NE(pollingThread, std::this_thread::get_id());
}

}  // namespace
