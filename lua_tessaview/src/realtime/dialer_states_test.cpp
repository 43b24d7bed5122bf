// The agent realtime phase followed by the dialer phase, against a
// redis-server and an outbound engine that goes away mid-run: a reserve ends
// with the engine's report of it, and campaigns count only their own agents.
#include <gtest/gtest.h>

#include "agent_realtime.h"
#include "dialer_realtime.h"
#include "fake_engine.h"
#include "log_capture.h"
#include "realtime_agents.h"
#include "realtime_test_support.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

uint32_t Count(const std::map<std::string, uint32_t>& perState, const std::string& state) {
  auto found = perState.find(state);
  return found == perState.end() ? 0 : found->second;
}

// Agents counted in any state, and as logged in.
template <typename Entity>
std::pair<uint32_t, uint32_t> Counted(const Entity& entity) {
  uint32_t total = 0;
  for (const auto& state : entity.GetAgentsPerState()) total += state.second;
  return {total, static_cast<uint32_t>(entity.GetLoggedAgents())};
}

// VCC "north": "sales" (account "phone" of calls, attention level "vip") and
// "promo" (account "web" of chats). ann may work interactions on sales only,
// but her login lists both.
class DialerStatesTest : public RedisServersTest {
protected:
  DialerStatesTest()
      : m_engine(std::make_unique<FakeEngine>("dialers")),
        m_client(std::make_shared<NOutboundEngineClient::COutboundEngineClient>("dialers",
                                                                                "tessaview")) {
    m_client->SetTimeout(60);  // only a hang should end a call that is answered
    m_client->AddKnownOutboundEngine("127.0.0.1", std::to_string(m_engine->Port()));
    EXPECT_TRUE(FakeEngine::WaitUntilConnected(*m_client));
    m_engine->SetIndicators(JSONObject::StaticParse(R"({"processingAgents": {"ann@north": {
        "o1": {"timestamp": )" + std::to_string(m_now - 10) +
                                                    R"(, "accountId": "phone", "proxyType": "CALL"}}}})"));

    vccdata_ptr north = std::make_shared<CVCCData>("north");
    north->AddCampaign("sales", Campaign("sales").Account("phone", "CALL").AL("vip").Build());
    north->AddCampaign("promo", Campaign("promo").Account("web", "CHAT").Build());
    north->GetAgents()["ann"] = NorthAgent("ann", "sales", {"vip"});
    north->GetCampaigns()["sales"].AddAgent("ann", {"vip"});
    m_vccs["north"] = north;
    m_services.utcNow = [this] { return m_now; };
    m_services.channelLimits = [] { return std::make_shared<const InteractionTypes>(); };
  }

  // After the base class has emptied the servers.
  void SetUp() override {
    RedisServersTest::SetUp();
    const std::string login = LoginOn(m_now - 500, {"sales", "promo"}).Stringify();
    s_agent->Run({"HSET", "AgentService::Agent:ann@north", "Session", "s1", "LastLogin",
                  std::to_string(m_now - 500), "LastLogout", "0"});
    s_agent->Run({"ZADD", "AgentService::AgentTimeline:ann@north", std::to_string(m_now - 500),
                  login});
  }

  void Cycle() {
    ASSERT_TRUE(LoadAgentRealtime(PoolOn(*s_agent), m_vccs, m_services));
    ASSERT_TRUE(LoadDialerRealtime(m_client, m_vccs, [this] { return m_now; }, m_withoutEngine));
  }
  CCampaign& CampaignOf(const char* id) { return m_vccs["north"]->GetCampaigns().Edit(id); }

  double m_now = TestNow();
  std::unique_ptr<FakeEngine> m_engine;
  OeClientPtr m_client;
  caseless_map<vccdata_ptr> m_vccs;
  AgentRealtimeServices m_services;
  VccsWithoutEngine m_withoutEngine;
};

TEST_F(DialerStatesTest, ReservesEndWithTheEngineAndOnlyCountedAgentsMoveCounters) {
  CCampaign& sales = CampaignOf("sales");
  const CCampaign::CAccount& phone = sales.GetConfiguredAccounts().at("phone");
  CCampaign& promo = CampaignOf("promo");
  const CCampaign::CAccount& web = promo.GetConfiguredAccounts().at("web");
  auto expectPromoEmpty = [&] {
    EXPECT_EQ(Counted(promo), std::make_pair(0u, 0u));
    EXPECT_EQ(Counted(web), std::make_pair(0u, 0u));
  };

  Cycle();
  const CAgent& ann = m_vccs["north"]->GetAgents().at("ann");
  EXPECT_EQ("RESERVED", ann.GetStateOnCampaign("sales", false));
  EXPECT_EQ(1u, Count(sales.GetAgentsPerState(), "RESERVED"));
  EXPECT_EQ(1u, Count(phone.GetAgentsPerState(), "RESERVED"));
  // Her presence on promo has a state too, but promo counts nobody.
  EXPECT_NE("OFFLINE", ann.GetStateOnCampaign("promo", false));
  expectPromoEmpty();

  // The engine goes away: the exchange fails, the reserve ends, and the
  // state and counters follow in the same cycle.
  m_engine.reset();
  LogCapture log;
  Cycle();
  EXPECT_FALSE(log.Lines(Quillet::LEVEL_ERROR).empty());
  EXPECT_EQ("IDLE", ann.GetStateOnCampaign("sales", false));
  EXPECT_EQ(1u, Count(sales.GetAgentsPerState(), "IDLE"));
  EXPECT_EQ(0u, Count(sales.GetAgentsPerState(), "RESERVED"));
  EXPECT_EQ(1u, Count(phone.GetAgentsPerState(), "IDLE"));
  EXPECT_EQ(0u, Count(phone.GetAgentsPerState(), "RESERVED"));
  EXPECT_EQ(Counted(sales), std::make_pair(1u, 1u));
  expectPromoEmpty();
}

}  // namespace
