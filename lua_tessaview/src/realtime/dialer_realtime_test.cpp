// The dialer realtime phase against an outbound engine played by a network
// server of the engines' cluster.
#include <gtest/gtest.h>

#include "dialer_realtime.h"
#include "fake_engine.h"
#include "log_capture.h"
#include "realtime_agents.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

const double kNow = 200000;

uint32_t Count(const std::map<std::string, uint32_t>& perState, const std::string& state) {
  auto found = perState.find(state);
  return found == perState.end() ? 0 : found->second;
}

class DialerRealtimeTest : public ::testing::Test {
protected:
  DialerRealtimeTest()
      : m_client(std::make_shared<NOutboundEngineClient::COutboundEngineClient>("dialers",
                                                                                "tessaview")) {
    m_client->SetTimeout(60);  // only a hang should end a call that is answered
    m_client->AddKnownOutboundEngine("127.0.0.1", std::to_string(m_engine.Port()));
    EXPECT_TRUE(FakeEngine::WaitUntilConnected(*m_client));

    vccdata_ptr north = std::make_shared<CVCCData>("north");
    for (const char* id : {"alpha", "beta", "idle"}) north->AddCampaign(id, Campaign(id).Build());
    CCampaign sales = Campaign("sales").Account("phone", "CALL").AL("vip").AL("std").Build();
    sales.SetConfiguredAccountsTypes({"CALL"});
    CCampaign::CRealtimeIndicator logged;
    logged.total = 3600;
    sales.SetRealtimeIndicator("15m", "CALL", "LoggedTime", logged);
    north->AddCampaign("sales", sales);
    CampaignMap& campaigns = north->GetCampaigns();
    for (const char* id : {"ann", "bob"}) {
      north->GetAgents()[id] = NorthAgent(id, "sales", {"vip"});
      campaigns["sales"].AddAgent(id, {"vip"});
      Apply(north->GetAgents()[id], campaigns, {LoginOn(kNow - 500, {"sales"})});
    }
    m_vccs["north"] = north;

    m_engine.SetIndicators(JSONObject::StaticParse(R"({
      "channels": {"CALL": {"15m": {"Dialed": 12, "Contacted": 3.5}}, "SMS": {"15m": {"Sent": 1}}},
      "accounts": {"phone": {"15m": {"Abandoned": 2}}, "ghost": {"15m": {"Abandoned": 9}}},
      "processingAgents": {
        "ann@north": {
          "o1": {"timestamp": 199900, "accountId": "phone", "proxyType": "CALL"},
          "o2": {"timestamp": 199950, "accountId": "phone", "proxyType": "CALL"}}}})"));
  }

  CCampaign& Sales() { return m_vccs["north"]->GetCampaigns().Edit("sales"); }
  CAgent& AgentOf(const char* id) { return m_vccs["north"]->GetAgents().Edit(id); }

  FakeEngine m_engine;
  OeClientPtr m_client;
  caseless_map<vccdata_ptr> m_vccs;
  VccsWithoutEngine m_withoutEngine;
};

TEST_F(DialerRealtimeTest, IndicatorsReservesAndCounterMoves) {
  ASSERT_EQ("IDLE", AgentOf("ann").GetStateOnCampaign("sales", false));
  ASSERT_EQ(2u, Count(Sales().GetAgentsPerState(), "IDLE"));
  LogCapture log;
  EXPECT_TRUE(LoadDialerRealtime(m_client, m_vccs, [] { return kNow; }, m_withoutEngine));

  // Failing campaigns are logged each on its own; the next one is handled.
  const std::vector<std::string> errors = log.Lines(Quillet::LEVEL_ERROR);
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ("[CPollingThread::LoadDialerRealtimeForCampaign] alpha@north - "
            "error getting indicators: no such process",
            errors[0]);
  EXPECT_EQ("[CPollingThread::LoadDialerRealtimeForCampaign] beta@north - "
            "error getting indicators: outboundengine service unavailable",
            errors[1]);

  // The analytics document the engine received for sales.
  const std::vector<NServiceCall::Request> swaps = m_engine.Swaps();
  ASSERT_EQ(3u, swaps.size());  // alpha, beta, sales; idle has no process
  const JSONObject& sent = swaps[2].arguments;
  EXPECT_EQ("p-sales@north", sent["processId"].toString());
  EXPECT_EQ(2, sent["indicators"]["realtimeAgents"]["logged"].toInt());
  EXPECT_EQ(2, sent["indicators"]["realtimeAgents"]["states"]["IDLE"].toInt());
  EXPECT_EQ(500, sent["indicators"]["realtimeAgents"]["maxStates"]["IDLE"].toDouble());
  EXPECT_EQ(3600, sent["indicators"]["slicesIndicators"]["15m"]["CALL"]["LoggedTime"].toDouble());

  // Channels the campaign is configured for, accounts it has; every
  // attention level carries its account's figures.
  const auto call = Sales().GetRealtime().at("15m").at("CALL");
  EXPECT_EQ(12, call.at("Dialed").total);
  EXPECT_EQ(3.5, call.at("Contacted").total);
  EXPECT_TRUE(call.at("Dialed").byWorkgroup.empty());
  EXPECT_EQ(0u, Sales().GetRealtime().at("15m").count("SMS"));
  const CCampaign::CAccount& phone = Sales().GetConfiguredAccounts().at("phone");
  EXPECT_EQ(2, phone.GetRealtime().at("15m").at("Abandoned").total);
  for (const auto& level : phone.GetAttentionLevels())
    EXPECT_EQ(2, level.second.GetRealtime().at("15m").at("Abandoned").total) << level.first;

  // ann is processed for two calls: reserved, and the counters follow her.
  EXPECT_EQ("RESERVED", AgentOf("ann").GetStateOnCampaign("sales", false));
  EXPECT_EQ("IDLE", AgentOf("bob").GetStateOnCampaign("sales", false));
  EXPECT_EQ(1u, Count(Sales().GetAgentsPerState(), "RESERVED"));
  EXPECT_EQ(1u, Count(Sales().GetAgentsPerState(), "IDLE"));
  EXPECT_EQ(1u, Count(phone.GetAgentsPerState(), "RESERVED"));
  // A reserve names no attention level: the level moves only as the agent's own state there.
  const bool levelReserved =
      AgentOf("ann").GetStateOnAL("sales", "phone", "vip", false) == "RESERVED";
  EXPECT_EQ(levelReserved ? 1u : 0u,
            Count(phone.GetAttentionLevels().at("vip").GetAgentsPerState(), "RESERVED"));

  // When the engine stops reporting her, the reserves go and she is idle again.
  m_engine.SetIndicators(JSONObject::StaticParse(R"({"processingAgents": {}})"));
  EXPECT_TRUE(LoadDialerRealtime(m_client, m_vccs, [] { return kNow; }, m_withoutEngine));
  EXPECT_EQ("IDLE", AgentOf("ann").GetStateOnCampaign("sales", false));
  EXPECT_EQ(2u, Count(Sales().GetAgentsPerState(), "IDLE"));
  EXPECT_EQ(0u, Count(phone.GetAgentsPerState(), "RESERVED"));
}

// The engine is optional: without one configured nothing is asked, and each
// VCC logs one line when that state begins and one when it ends.
TEST(DialerWithoutEngine, LogsOnlyWhenTheStateBeginsAndEnds) {
  auto client = std::make_shared<NOutboundEngineClient::COutboundEngineClient>("dialers",
                                                                               "tessaview");
  client->SetTimeout(60);  // only a hang should end a call that is answered
  caseless_map<vccdata_ptr> vccs;
  for (const char* name : {"north", "south"}) {
    vccs[name] = std::make_shared<CVCCData>(name);
    for (const char* id : {"sales", "support"}) vccs[name]->AddCampaign(id, Campaign(id).Build());
  }
  VccsWithoutEngine withoutEngine;
  auto lines = [](const LogCapture& log, int level, const std::string& part) {
    int count = 0;
    for (const std::string& line : log.Lines(level))
      if (line.find(part) != std::string::npos) ++count;
    return count;
  };
  LogCapture log;
  for (int cycle = 0; cycle < 3; ++cycle)
    EXPECT_TRUE(LoadDialerRealtime(client, vccs, [] { return kNow; }, withoutEngine));
  EXPECT_EQ(2, lines(log, Quillet::LEVEL_WARNING, "No outbound engine configured"));
  EXPECT_EQ(1, lines(log, Quillet::LEVEL_WARNING, "no dialer data for VCC north"));
  EXPECT_TRUE(log.Lines(Quillet::LEVEL_ERROR).empty());

  FakeEngine engine;
  client->AddKnownOutboundEngine("127.0.0.1", std::to_string(engine.Port()));
  ASSERT_TRUE(FakeEngine::WaitUntilConnected(*client));
  for (int cycle = 0; cycle < 2; ++cycle)
    EXPECT_TRUE(LoadDialerRealtime(client, vccs, [] { return kNow; }, withoutEngine));
  EXPECT_EQ(2, lines(log, Quillet::LEVEL_INFO, "Outbound engine configured"));
  EXPECT_EQ(1, lines(log, Quillet::LEVEL_INFO, "dialer data for VCC south again"));
  EXPECT_EQ(2, lines(log, Quillet::LEVEL_WARNING, "No outbound engine configured"));
  EXPECT_EQ(8u, engine.Swaps().size());  // two cycles of four campaigns
}

}  // namespace
