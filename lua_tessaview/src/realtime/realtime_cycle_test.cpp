// One whole polling cycle of a running store: configuration from the
// in-memory Cassandra server, realtime data from two redis-servers, the
// exchange with an outbound engine, and a lookup through the Elasticsearch
// stand-in; the store publishes the VCC they describe.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_engine.h"
#include "log_capture.h"
#include "realtime_test_support.h"
#include "store_testing.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

const char* const kGrant = R"({"int_conversations_mng": true})";

std::string Configuration() {
  CassandraRows rows;
  rows.Agent("Campaigns", "sales@north", {{"AlwaysValid", "1"}})
      .AddSuper("Agent", "CampaignAccounts", "sales@north",
                {{"acc", {{"id", "phone"}, {"proxyType", "CALL"}, {"AttentionLevels", R"({"vip": 1})"}}}})
      .Agent("InteractionTypes", "CALL@system", {{"attentionCapability", "1"}})
      .Agent("GroupPermission", "agent@system", {{"interaction", kGrant}})
      .Agent("Users", "ann@north", {{"UserGroup", "agent"}, {"VccGroup", "system"}, {"WorkgroupId", "team1"}})
      .Agent("UserCampaigns", "ann@north", {{"sales@north", ""}})
      .Agent("AttentionLevelsByUser", "ann@north", {{"vip", "sales@north"}})
      .Add("Provisioning", "RealTimeLapses", "15m", {{"size", "15"}});
  return rows.Text();
}

// Answers every search with one interaction queued since a known time.
class ElasticPeer {
public:
  ElasticPeer() {
    m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bodies.push_back(request.target + " " + request.body);
      }
      response.set_content(
          R"({"hits": {"hits": [{"_source": {"state_timestamp": "2026-03-05 13:00:00",
              "start_timestamp": "2026-03-05 12:00:00"}}]}})",
          "application/json");
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ElasticPeer() {
    m_server.stop();
    m_thread.join();
  }
  int Port() const { return m_port; }
  std::vector<std::string> Bodies() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bodies;
  }

private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<std::string> m_bodies;
};

class RealtimeCycleTest : public RedisServersTest {
protected:
  std::shared_ptr<CSharedData> Start(StoreCassandra& cassandra, int elasticPort, int enginePort) {
    std::shared_ptr<CSharedData> store = cassandra.MakeStore();
    store->StartPollingThread(10, Address{"127.0.0.1", s_main->Port(), s_main->Password(), ""},
                              Address{"127.0.0.1", s_agent->Port(), s_agent->Password(), ""},
                              {Address{"127.0.0.1", elasticPort, "", ""}},
                              {Address{"127.0.0.1", enginePort, "", ""}});
    return store;
  }
};

TEST_F(RealtimeCycleTest, StorePublishesTheVccOfOneCycle) {
  const double now = TestNow();
  const JSONObject& fixture = RealtimeRedisFixture();
  SeedRedis(*s_main, fixture["counters"], now);
  SeedRedis(*s_main, fixture["lastMinutes"], now);
  SeedRedis(*s_main, fixture["monitoring"], now);
  SeedRedis(*s_agent, fixture["agents"], now);

  StoreCassandra cassandra(Configuration());
  FakeEngine engine("test-cluster");
  engine.SetIndicators(JSONObject::StaticParse(
      R"({"channels": {"CALL": {"15m": {"Dialed": 12}}}, "accounts": {}, "processingAgents": {}})"));
  ElasticPeer elastic;

  std::shared_ptr<CSharedData> store = Start(cassandra, elastic.Port(), engine.Port());

  // The engine may be reached only after the first cycles: wait for its
  // figure, as long as a loaded machine may take.
  vccsnapshot_ptr north;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int age = 0;
    north = store->GetVCC("NORTH", age);
    if (north && !north->GetCampaigns().empty()) {
      const auto realtime = north->GetCampaigns().begin()->second.GetRealtime();
      if (realtime.count("15m") && realtime.at("15m").count("CALL") &&
          realtime.at("15m").at("CALL").count("Dialed"))
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(north);
  const CCampaign& sales = north->GetCampaigns().at("sales");
  const auto call = sales.GetRealtime().at("15m").at("CALL");
  EXPECT_EQ(12, call.at("Dialed").total);
  EXPECT_EQ(7, call.at("InboundAnswered").total);
  EXPECT_EQ(3, call.at("InboundAnswered").byWorkgroup.at("team1"));
  EXPECT_EQ(2, InteractionsField(sales.GetInteractions().at("CALL"), "inbound", "assigned"));
  EXPECT_EQ(1, InteractionsField(sales.GetInteractions().at("CALL"), "inbound",
                                 "assignedOnWorkgroup", "team1"));

  const CAgent& ann = north->GetAgents().at("ann");
  EXPECT_TRUE(ann.IsLoggedIn());
  // One call on a campaign that also takes other channels.
  EXPECT_EQ("ATTENDING", ann.GetStateOnCampaign("sales", false));
  EXPECT_EQ(1u, sales.GetAgentsPerState().at("ATTENDING"));
  EXPECT_EQ(1, sales.GetConfiguredAccounts().at("phone").GetAssignedInteractions());
  EXPECT_EQ(JSONObject::StaticParse(R"({"lat": 40.4, "lon": -3.7})"), ann.GetGeolocation());

  // The lookup searches with the published spelling of the VCC.
  std::shared_ptr<JSONObject> times = store->GetMaxInteractionTimes("NORTH", "sales", "", "");
  ASSERT_TRUE(times);
  EXPECT_LT(0, (*times)["WAITING"].toDouble());
  const std::vector<std::string> bodies = elastic.Bodies();
  ASSERT_EQ(6u, bodies.size());
  EXPECT_EQ(0u, bodies[0].find("/interactions-north/_search ")) << bodies[0];
  EXPECT_NE(std::string::npos, bodies[0].find("sales@north")) << bodies[0];

  store->Stop();
}

TEST_F(RealtimeCycleTest, KeyOfTheWrongTypeKeepsEveryCycleFromPublishing) {
  SeedRedis(*s_main, RealtimeRedisFixture()["wrongType"], TestNow());
  StoreCassandra cassandra(Configuration());
  FakeEngine engine("test-cluster");
  ElasticPeer elastic;
  LogCapture log;
  std::shared_ptr<CSharedData> store = Start(cassandra, elastic.Port(), engine.Port());
  // Wait for a few cycles to have failed at the campaign phase.
  auto failures = [&log] {
    int count = 0;
    for (const std::string& line : log.Lines(Quillet::LEVEL_WARNING))
      if (line == "Failed to get campaign queue info from Redis.") ++count;
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (failures() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(failures(), 3);
  int age = 0;
  EXPECT_FALSE(store->GetVCC("north", age));
  store->Stop();
}

// The cycles that began, told apart by how they began: with the
// configuration reload, or with the live figures only. The phases are the
// store's own, each group behind a counting phase.
struct CycleCounts {
  std::mutex mutex;
  std::condition_variable changed;
  int reloads = 0;
  int realtimeOnly = 0;
};

CPollingThread::Phases CountedPhases(const std::shared_ptr<CycleCounts>& counts) {
  CPollingThread::Phases phases = CPollingThread::DefaultPhases();
  auto counter = [counts](int CycleCounts::*field) {
    return [counts, field](CPollingThread&) {
      std::lock_guard<std::mutex> lock(counts->mutex);
      ++(counts.get()->*field);
      counts->changed.notify_all();
      return true;
    };
  };
  phases.reload.insert(phases.reload.begin(), counter(&CycleCounts::reloads));
  phases.realtime.insert(phases.realtime.begin(), counter(&CycleCounts::realtimeOnly));
  return phases;
}

// A server down from the start: each cycle that fails logs one line with the
// cause. Cassandra is read on the first and every twentieth cycle, so its
// line comes with those cycles alone (each reload fails, so no realtime
// phase follows a reload in its cycle); Redis is read on every cycle.
TEST_F(RealtimeCycleTest, EveryFailedCycleLogsOneLineWithItsCause) {
  StoreCassandra cassandra(Configuration());
  const Address redis{"127.0.0.1", s_main->Port(), s_main->Password(), ""};
  const Address noRedis{"127.0.0.1", 1, "", ""};  // nothing listens on port 1
  struct Case {
    const char* down;
    bool cassandraUp;
    Address redis;
    std::string cause;  // the start of each Error line
    bool everyCycle;    // false: reload cycles only
  };
  const Case cases[] = {
      {"Cassandra", false, redis, "Campaigns get failed: no cassandra node reachable (127.0.0.1:1: ", false},
      {"Redis", true, noRedis, "Unexpected error fetching data: CppRedis: cannot connect to 127.0.0.1:1: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.down) + " down");
    LogCapture log;
    auto counts = std::make_shared<CycleCounts>();
    std::shared_ptr<CSharedData> store =
        c.cassandraUp ? cassandra.MakeStore()
                      : std::make_shared<CSharedData>("test-cluster",
                                                      std::vector<Address>{{"127.0.0.1", 1, "", ""}},
                                                      std::vector<Address>{});
    CSharedDataTestAccess::Start(*store, 5, c.redis, CountedPhases(counts));
    {
      // Cycle 1 and 21 reload. Stopped in a realtime-only cycle after the
      // 21st: a reload that sees the stop gives up without a line.
      std::unique_lock<std::mutex> lock(counts->mutex);
      ASSERT_TRUE(counts->changed.wait_for(lock, std::chrono::seconds(60), [&] {
        return counts->reloads >= 2 && counts->realtimeOnly >= 20;
      }));
    }
    store->Stop();

    const std::vector<std::string> errors = log.Lines(Quillet::LEVEL_ERROR);
    for (const std::string& line : errors) EXPECT_EQ(0u, line.find(c.cause)) << line;
    std::lock_guard<std::mutex> lock(counts->mutex);
    EXPECT_EQ(errors.size(), static_cast<size_t>(counts->reloads + (c.everyCycle ? counts->realtimeOnly : 0)));
    const std::vector<std::string> warnings = log.Lines(Quillet::LEVEL_WARNING);
    EXPECT_EQ(static_cast<size_t>(counts->reloads),
              std::count(warnings.begin(), warnings.end(),
                         "Configuration reload failed; the previous configuration stays in use"));
    int age = 0;
    EXPECT_FALSE(store->GetVCC("north", age));
  }
}

}  // namespace
