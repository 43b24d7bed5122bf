// The agent realtime phase, agent monitoring, addresses and historical
// logins against real redis-servers.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "agent_realtime.h"
#include "builders.h"
#include "campaign_realtime.h"
#include "dialer_realtime.h"
#include "helpers.h"
#include "log_capture.h"
#include "lua_dump.h"
#include "realtime_test_support.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// VCC "north": campaign "sales" (account "phone" of calls, attention level
// "vip") with agents ann, bob and cid, one call at a time each.
vccdata_ptr North(const std::shared_ptr<const InteractionTypes>& limits) {
  vccdata_ptr north = std::make_shared<CVCCData>("north");
  CCampaign sales = Campaign("sales").Account("phone", "CALL").AL("vip").Build();
  for (const char* id : {"ann", "bob", "cid"}) {
    sales.AddAgent(id, {"vip"});
    north->GetAgents()[id] = Agent(id)
                                 .Limits(limits)
                                 .AccountTypes("sales", {"CALL"})
                                 .Perm("sales@north", "interaction")
                                 .ALs("sales", {"vip"});
  }
  north->AddCampaign("sales", sales);
  return north;
}

uint32_t Count(const std::map<std::string, uint32_t>& perState, const std::string& state) {
  auto found = perState.find(state);
  return found == perState.end() ? 0 : found->second;
}

bool Logged(const LogCapture& log, int level, const std::string& part) {
  for (const std::string& line : log.Lines(level))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

class AgentRealtimeTest : public RedisServersTest {
protected:
  AgentRealtimeTest() {
    m_limits = Limits().Set("CALL", "north", "", "", 1).Set("CHAT", "north", "", "", 2)
                   .Set("MAIL", "", "", "", 5);
    m_vccs["north"] = North(m_limits);
    m_services.utcNow = [this] { return m_now; };
    m_services.channelLimits = [this] { return m_limits; };
  }
  void SeedAgents(const char* section) {
    SeedRedis(*s_agent, RealtimeRedisFixture()[section], m_now);
  }
  void SeedMain(const char* section) { SeedRedis(*s_main, RealtimeRedisFixture()[section], m_now); }
  CVCCData& Vcc() { return *m_vccs["north"]; }
  CCampaign& Sales() { return Vcc().GetCampaigns().Edit("sales"); }
  CAgent& AgentOf(const char* id) { return Vcc().GetAgents().Edit(id); }

  double m_now = TestNow();
  std::shared_ptr<const InteractionTypes> m_limits;
  caseless_map<vccdata_ptr> m_vccs;
  AgentRealtimeServices m_services;
  CppRedis::Pool::Ptr m_agentPool = PoolOn(*s_agent);
  CppRedis::Pool::Ptr m_mainPool = PoolOn(*s_main);
};

std::string KickoutsOf(const CAgent& agent, double now) {
  LuaState L;
  agent.PushOnStack(L, "sales", "", "", now, false, CTimeZone());
  lua_getfield(L, -1, "kickouts");
  const std::string dump = LuaDump(L, -1);
  lua_pop(L, 2);
  return dump;
}

TEST_F(AgentRealtimeTest, ReplaysTimelinesIntoStatesAndCountersOnceAcrossCycles) {
  SeedAgents("agents");
  LogCapture log;
  ASSERT_TRUE(LoadAgentRealtime(m_agentPool, m_vccs, m_services));

  EXPECT_TRUE(AgentOf("ann").IsLoggedIn());
  // One call fills the agent's one call on a campaign of calls only.
  EXPECT_EQ("BUSY", AgentOf("ann").GetStateOnCampaign("sales", false));
  EXPECT_EQ("BUSY", AgentOf("bob").GetStateOnCampaign("sales", false));
  EXPECT_FALSE(AgentOf("cid").IsLoggedIn());
  const CCampaign::CAccount& phone = Sales().GetConfiguredAccounts().at("phone");
  const CCampaign::CAttentionLevel& vip = phone.GetAttentionLevels().at("vip");
  auto expectCounts = [&](uint32_t busy, uint32_t idle, int assigned) {
    EXPECT_EQ(busy, Count(Sales().GetAgentsPerState(), "BUSY"));
    EXPECT_EQ(idle, Count(Sales().GetAgentsPerState(), "IDLE"));
    EXPECT_EQ(1u, Count(Sales().GetAgentsPerState(), "OFFLINE"));
    EXPECT_EQ(2u, Sales().GetLoggedAgents());
    EXPECT_EQ(busy, Count(phone.GetAgentsPerState(), "BUSY"));
    EXPECT_EQ(busy, Count(vip.GetAgentsPerState(), "BUSY"));
    const auto& perType = Sales().GetAssignedInteractionsPerType();
    EXPECT_EQ(assigned, perType.count("CALL") ? perType.at("CALL") : 0);
    // The sum over the agents, not the last agent's (cid holds none).
    EXPECT_EQ(assigned, phone.GetAssignedInteractions());
    EXPECT_EQ(assigned, vip.GetAssignedInteractions());
  };
  expectCounts(2, 0, 2);

  // One unreadable timeline entry and one unreadable login time are logged
  // and passed over; everything else of those agents is applied.
  EXPECT_TRUE(Logged(log, Quillet::LEVEL_WARNING, "Agent ann: skipped timeline entry 1"));
  EXPECT_TRUE(Logged(log, Quillet::LEVEL_WARNING, "Agent cid: LastLogin"));
  EXPECT_EQ(m_now - 1000, AgentOf("cid").GetLastStateChange("", "", ""));

  // Of seven kickouts the last five count; one without a time and one older
  // than a day are dropped, the rest keep their order.
  const std::string kickouts = KickoutsOf(AgentOf("ann"), m_now);
  EXPECT_NE(std::string::npos, kickouts.find("k5")) << kickouts;
  EXPECT_LT(kickouts.find("k5"), kickouts.find("k6"));
  EXPECT_LT(kickouts.find("k6"), kickouts.find("k7"));
  for (const char* dropped : {"k1", "k2", "k3", "k4"})
    EXPECT_EQ(std::string::npos, kickouts.find(dropped)) << dropped;

  // Addresses of a fresh login: only the types whose key exists.
  const JSONObject addresses = AgentOf("ann").GetAddresses();
  EXPECT_EQ(1u, addresses.Size());
  EXPECT_EQ("sip:ann@pbx", addresses["CALL"]["address"].toString());
  EXPECT_EQ("res-ann", addresses["CALL"]["resourceAddress"].toString());
  EXPECT_TRUE(addresses["CALL"]["active"].toBool());

  // The next cycle reads the last events again; nothing is applied twice,
  // and an agent that stays logged in keeps the addresses it had.
  SeedAgents("agentsLater");
  ASSERT_TRUE(LoadAgentRealtime(m_agentPool, m_vccs, m_services));
  EXPECT_EQ("IDLE", AgentOf("ann").GetStateOnCampaign("sales", false));
  expectCounts(1, 1, 1);
  EXPECT_EQ("sip:ann@pbx", AgentOf("ann").GetAddresses()["CALL"]["address"].toString());
  ASSERT_TRUE(LoadAgentRealtime(m_agentPool, m_vccs, m_services));
  expectCounts(1, 1, 1);
}

// The realtime phases of a cycle after a publication, which copies the VCC
// as the store does: records that read nothing new stay the published ones,
// and a change copies only what it changes.
TEST_F(AgentRealtimeTest, CycleCopiesOnlyTheRecordsItChanges) {
  Vcc().AddRealtimeLapse("15m");
  Sales().GetInteractions()["CALL"];
  SeedMain("counters");
  SeedMain("lastMinutes");
  SeedAgents("agents");
  auto engineless = std::make_shared<NOutboundEngineClient::COutboundEngineClient>("dialers", "tv");
  VccsWithoutEngine withoutEngine;
  auto cycle = [&] {
    ASSERT_TRUE(LoadCampaignRealtime(m_mainPool, m_vccs));
    ASSERT_TRUE(LoadAgentRealtime(m_agentPool, m_vccs, m_services));
    ASSERT_TRUE(LoadDialerRealtime(engineless, m_vccs, [this] { return m_now; }, withoutEngine));
  };
  cycle();
  const CVCCData published = Vcc();
  const CVCCData& working = Vcc();
  cycle();
  for (const char* id : {"ann", "bob", "cid"})
    EXPECT_EQ(&published.GetAgents().at(id), &working.GetAgents().at(id)) << id;
  EXPECT_EQ(&published.GetCampaigns().at("sales"), &working.GetCampaigns().at("sales"));

  SeedAgents("agentsLater");  // ann ends her call
  cycle();
  EXPECT_NE(&published.GetAgents().at("ann"), &working.GetAgents().at("ann"));
  EXPECT_EQ(&published.GetAgents().at("bob"), &working.GetAgents().at("bob"));
  EXPECT_EQ(&published.GetAgents().at("cid"), &working.GetAgents().at("cid"));
  EXPECT_EQ("IDLE", working.GetAgents().at("ann").GetStateOnCampaign("sales", false));
  EXPECT_EQ(1u, Count(working.GetCampaigns().at("sales").GetAgentsPerState(), "IDLE"));
  // The published copy still shows the cycle it was taken after.
  EXPECT_EQ("BUSY", published.GetAgents().at("ann").GetStateOnCampaign("sales", false));
  EXPECT_EQ(2u, Count(published.GetCampaigns().at("sales").GetAgentsPerState(), "BUSY"));
  EXPECT_EQ(2, published.GetCampaigns().at("sales").GetConfiguredAccounts().at("phone")
                   .GetAssignedInteractions());
}

TEST_F(AgentRealtimeTest, RedisFailureOnOneAgentFailsThePhase) {
  SeedAgents("agentWrongType");
  LogCapture log;
  EXPECT_FALSE(LoadAgentRealtime(m_agentPool, m_vccs, m_services));
  EXPECT_TRUE(Logged(log, Quillet::LEVEL_WARNING, "Failed to get agent: bob info from Redis."));
  EXPECT_FALSE(Logged(log, Quillet::LEVEL_INFO, "End Loading agents' realtime data."));
  // The agent before the failure keeps what was replayed.
  EXPECT_TRUE(AgentOf("ann").IsLoggedIn());
  EXPECT_EQ(1u, Count(Sales().GetAgentsPerState(), "IDLE"));
}

TEST_F(AgentRealtimeTest, MonitoringGeolocationAndCaptureStatus) {
  SeedMain("monitoring");
  LogCapture log;
  ASSERT_TRUE(LoadAgentsMonitoring(m_mainPool, m_vccs));
  EXPECT_EQ(JSONObject::StaticParse(R"({"lat": 40.4, "lon": -3.7})"), AgentOf("ann").GetGeolocation());
  EXPECT_TRUE(AgentOf("bob").GetGeolocation().IsNull());  // no longitude
  EXPECT_TRUE(AgentOf("cid").GetGeolocation().IsNull());  // not JSON: logged, skipped
  EXPECT_TRUE(Logged(log, Quillet::LEVEL_WARNING, "AgentGeolocation:cid@north - position is not JSON"));
  EXPECT_EQ(JSONObject::StaticParse(R"({"webrtc": true, "logging": false, "browser_health": false})"),
            AgentOf("ann").GetMonitoringStatus());
  EXPECT_EQ(JSONObject::StaticParse(R"({"webrtc": false, "logging": true, "browser_health": true})"),
            AgentOf("bob").GetMonitoringStatus());
}

TEST_F(AgentRealtimeTest, MonitoringStopsAtTheFirstFailedAgent) {
  SeedMain("monitoringWrongType");
  LogCapture log;
  EXPECT_FALSE(LoadAgentsMonitoring(m_mainPool, m_vccs));
  EXPECT_TRUE(Logged(log, Quillet::LEVEL_WARNING,
                     "[CPollingThread::LoadAgentMonitoringStatus] "
                     "AgentMonitorService::CaptureStatisticsStatus:bob@north - redis error"));
  EXPECT_EQ(JSONObject::StaticParse(R"({"lat": 1, "lon": 2})"), AgentOf("ann").GetGeolocation());
}

TEST_F(AgentRealtimeTest, HistoricalLoginsFoldHalfHoursIntoHours) {
  const std::vector<std::string> slices = HalfHourSlices(m_now, 8);
  ASSERT_GE(slices.size(), 8u);
  const std::string key = "AgentService::MaxHalfAnHourConcurrentUsersOnVcc:north";
  // slices come in pairs per hour, the full hour first.
  s_main->Run({"HSET", key, slices[0], "3", slices[1], "5", slices[3], "4", slices[4], "x",
               slices[5], "2", "older-slice", "99"});
  LogCapture log;
  ASSERT_TRUE(LoadAgentHistoricalLogins(m_mainPool, m_vccs, [this] { return m_now; }));
  EXPECT_EQ(5, Vcc().GetAgentHistoricalLogin(HalfHourToHourSlice(slices[0])));
  EXPECT_EQ(4, Vcc().GetAgentHistoricalLogin(HalfHourToHourSlice(slices[2])));
  EXPECT_EQ(2, Vcc().GetAgentHistoricalLogin(HalfHourToHourSlice(slices[4])));
  EXPECT_EQ(0, Vcc().GetAgentHistoricalLogin(HalfHourToHourSlice(slices[6])));
  EXPECT_TRUE(Logged(log, Quillet::LEVEL_WARNING, "is not a number"));

  s_main->Run({"SET", key, "wrong type"});
  EXPECT_FALSE(LoadAgentHistoricalLogins(m_mainPool, m_vccs, [this] { return m_now; }));
}

}  // namespace
