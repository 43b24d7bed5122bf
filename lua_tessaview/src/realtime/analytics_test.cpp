// Campaign and VCC analytics documents over agents brought live by events.
#include <gtest/gtest.h>

#include "analytics.h"
#include "realtime_agents.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// A fixed present: every event is placed at `kNow` minus some seconds, and that offset is the time
// the documents should report.
const double kNow = 100000;

// Builds the campaigns first, then the agents, then replays events on both, because the events
// move the campaigns' counters as well as the agents' states. The tests share this one scene, and
// its offsets are chosen so that each expected maximum points to one agent.
class AnalyticsTest : public ::testing::Test {
protected:
  AnalyticsTest()
      : m_campaigns(Campaigns({Campaign("sales")
                                   .Account("phone", "CALL")
                                   .AL("vip")
                                   .Account("web", "CHAT")
                                   .AL("std"),
                               Campaign("support").Account("mail", "MAIL"), Campaign("empty")})) {
    // The documents find a campaign's agents through the campaign's own list, so each id is
    // registered there as well as in the agent map.
    for (const char* id : {"ann", "bob", "cid", "dan", "eve", "fred"}) {
      m_agents[id] = NorthAgent(id, "sales", {"vip", "std"});
      m_campaigns["sales"].AddAgent(id, {"vip", "std"});
    }
    // ann and bob idle for 30 and 90 seconds; cid never logs in.
    Apply(m_agents["ann"], m_campaigns, {LoginOn(kNow - 30, {"sales"})});
    Apply(m_agents["bob"], m_campaigns, {LoginOn(kNow - 90, {"sales"})});
    // dan takes three chats; eve has one in wrap-up and a mail of another campaign.
    Apply(m_agents["dan"], m_campaigns,
          {LoginOn(kNow - 60, {"sales"}), Attention(kNow - 50, "sales", "CHAT", "d1", "web", "std"),
           Attention(kNow - 40, "sales", "CHAT", "d2", "web", "std"),
           Attention(kNow - 20, "sales", "CHAT", "d3", "web", "std")});
    // Replaces the record made in the loop, since eve needs permissions on two campaigns; her
    // place in the list of "sales" is kept.
    m_agents["eve"] = Agent("eve")
                          .Limits(Limits().Set("CHAT", "north", "", "", 3))
                          .AccountTypes("sales", {"CALL", "CHAT"})
                          .AccountTypes("support", {"MAIL"})
                          .Perm("sales@north", "interaction")
                          .Perm("support@north", "interaction")
                          .ALs("sales", {"std"});
    m_campaigns["support"].AddAgent("eve", {});
    Apply(m_agents["eve"], m_campaigns,
          {LoginOn(kNow - 120, {"sales", "support"}),
           Attention(kNow - 100, "support", "MAIL", "m1", "mail", ""),
           Attention(kNow - 70, "sales", "CHAT", "w1", "web", "std"),
           Ev("AttentionInWrapup", kNow - 60,
              R"("campaign":"sales","type":"CHAT","interactionID":"w1","accountID":"web")")});
    // fred holds an interaction without a state time: it adds nothing.
    CAgentTestAccess::JoinCampaign(m_agents["fred"], "sales", "north", m_campaigns, kNow - 10);
    CAgentTestAccess::Assign(m_agents["fred"],
                             Interaction("z1", "CALL").Campaign("sales").Account("phone").Assigned(0),
                             "vip");
    // gus is logged in without the interaction permission; his chat still counts for the VCC.
    m_agents["gus"] = Agent("gus").Perm("sales@north", "supervisor");
    // gus is never added to the agent list of "sales". His chat is therefore missing from the
    // campaign document, although it sets the longest TAKEN time of the VCC.
    Apply(m_agents["gus"], m_campaigns, {LoginOn(kNow - 300, {})});
    CAgentTestAccess::JoinCampaign(m_agents["gus"], "sales", "north", m_campaigns, kNow - 300);
    CAgentTestAccess::Assign(m_agents["gus"],
                             Interaction("g1", "CHAT").Campaign("sales").Account("web").Assigned(kNow - 200),
                             "std");
  }

  CampaignMap m_campaigns;
  AgentMap m_agents;
};

// Gives -1 for a missing member, which keeps "no entry" distinct from a stored 0.
double Number(const JSONObject& document, const char* member, const char* name) {
  return document[member].Exists(name) ? document[member][name].toDouble() : -1;
}

TEST_F(AnalyticsTest, CampaignAgentDocument) {
  const JSONObject document =
      MakeAnalyticsCampaignRealtimeAgentIndicators(kNow, m_campaigns["sales"], m_agents);
  EXPECT_EQ(4, document["logged"].toInt());
  EXPECT_EQ(2, Number(document, "states", "IDLE"));
  // ann, bob, dan and eve have logged in. cid has not, and fred was placed on the campaign without
  // a global login.
  EXPECT_EQ(4, Number(document, "states", "ACTIVE"));
  // dan counts once for his three chats; eve's wrap-up counts apart.
  EXPECT_EQ(1, Number(document, "states", "TAKEN"));
  EXPECT_EQ(1, Number(document, "states", "WRAPUP"));
  // bob's 90 seconds win over ann's 30.
  EXPECT_EQ(90, Number(document, "maxStates", "IDLE"));
  // dan's oldest chat. eve's mail is older, at 100 seconds, but belongs to "support" and must not
  // show here.
  EXPECT_EQ(50, Number(document, "maxStates", "TAKEN"));
  EXPECT_EQ(60, Number(document, "maxStates", "WRAPUP"));
  EXPECT_FALSE(document["maxStates"].Exists("OFFLINE"));

  // A campaign without agents still gives all three members, with empty objects rather than
  // missing ones.
  const JSONObject empty =
      MakeAnalyticsCampaignRealtimeAgentIndicators(kNow, m_campaigns["empty"], m_agents);
  EXPECT_EQ(JSONObject::StaticParse(R"({"logged": 0, "states": {}, "maxStates": {}})"), empty);
}

TEST_F(AnalyticsTest, CampaignDocumentCarriesTheSlices) {
  CCampaign& sales = m_campaigns["sales"];
  CCampaign::CRealtimeIndicator value;
  // The first pair is spelled out because it fixes the element type of the list; the braced ones
  // have no type of their own.
  for (const auto& set : {std::make_pair("LoggedTime", 3600.0), {"InboundAttended", 4.0},
                          {"OutboundAttended", 1.0}}) {
    value.total = set.second;
    sales.SetRealtimeIndicator("15m", "CALL", set.first, value);
  }
  value.total = 20;
  sales.SetRealtimeIndicator("15m", "CHAT", "AttentionTime", value);

  const JSONObject document = MakeAnalyticsCampaignIndicators(kNow, sales, m_agents);
  // The embedded agent document has to equal the one built on its own from the same records and
  // time.
  EXPECT_EQ(MakeAnalyticsCampaignRealtimeAgentIndicators(kNow, sales, m_agents),
            document["realtimeAgents"]);
  const JSONObject& call = document["slicesIndicators"]["15m"]["CALL"];
  EXPECT_EQ(3600, call["LoggedTime"].toDouble());
  // Indicators never set for CALL are present as 0.
  EXPECT_EQ(0, call["AttentionTime"].toDouble());
  EXPECT_EQ(0, call["OccupationTime"].toDouble());
  // 4 inbound and 1 outbound.
  EXPECT_EQ(5, call["AttendedInteractions"].toDouble());
  EXPECT_EQ(0, document["slicesIndicators"]["15m"]["CHAT"]["LoggedTime"].toDouble());
  EXPECT_EQ(20, document["slicesIndicators"]["15m"]["CHAT"]["AttentionTime"].toDouble());
}

TEST_F(AnalyticsTest, VccAgentDocumentPerChannel) {
  struct Case {
    const char* channel;
    double taken, maxTaken, wrapup, maxWrapup;  // -1: no member
  };
  // The 200 seconds are gus's chat and the 100 are eve's mail, so filtering by MAIL drops the
  // maximum from 200 to 100 and removes WRAPUP altogether.
  const Case cases[] = {
      {"", 3, 200, 1, 60},      // dan, eve's mail and gus
      {"CHAT", 2, 200, 1, 60},  // dan and gus; eve's chat in wrap-up
      {"MAIL", 1, 100, -1, -1},
      {"SMS", -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    const JSONObject document = MakeAnalyticsVccRealtimeAgentIndicators(kNow, m_agents, c.channel);
    // ann, bob, dan, eve and fred (placed on the campaign directly, in no
    // global state); gus is logged in but has no interaction permission.
    EXPECT_EQ(5, document["logged"].toInt());
    // The channel limits interactions only, so "logged", OFFLINE and ACTIVE stay the same in every
    // case. The one OFFLINE agent is fred.
    EXPECT_EQ(1, Number(document, "states", "OFFLINE"));
    EXPECT_EQ(4, Number(document, "states", "ACTIVE"));
    EXPECT_EQ(c.taken, Number(document, "states", "TAKEN"));
    EXPECT_EQ(c.maxTaken, Number(document, "maxStates", "TAKEN"));
    EXPECT_EQ(c.wrapup, Number(document, "states", "WRAPUP"));
    EXPECT_EQ(c.maxWrapup, Number(document, "maxStates", "WRAPUP"));
    // Matters most for SMS, where no interaction matches and the object stays empty.
    EXPECT_EQ(JSONObject::JST_OBJ, document["maxStates"].GetType());
  }
}

}  // namespace
