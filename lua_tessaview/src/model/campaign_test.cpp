/*
 * Checks the counters and records of campaigns without Lua: agents per state, assigned
 * interactions, realtime indicators, the schedule and the copying of a whole VCC record. Campaigns
 * come from small builders, and the results are read back through getters. Several tests make the
 * same change on a campaign and on one of its accounts, because the two keep separate figures. The
 * state and schedule tests run through tables of cases, and in the state test each step builds on
 * the one before.
 */
#include <gtest/gtest.h>

#include "builders.h"
#include "data.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// Comparing whole maps also checks the states that fell to 0, which must stay in the map.
typedef std::map<std::string, uint32_t> PerState;

// The level L belongs to the second account, as the first test confirms by reading it from there.
CCampaign TwoAccounts() { return Campaign("c1").Account("A", "CALL").Account("B", "CHAT").AL("L"); }

TEST(CampaignRecords, AddingAgentsCountsThemOffline) {
  CCampaign campaign = TwoAccounts();
  // Both ids go to both accounts. L is found in one of them and M in neither, which must pass
  // without an error.
  campaign.AddAgent("x", {"L", "M"});
  campaign.AddWorkgroup("wg1", "x");
  // This agent was never added to the campaign: the workgroup lists take names as they come.
  campaign.AddWorkgroup("wg1", "y");
  const CCampaign::CAccount& a = campaign.GetConfiguredAccounts().at("A");
  const CCampaign::CAccount& b = campaign.GetConfiguredAccounts().at("B");
  const CCampaign::CAttentionLevel& l = b.GetAttentionLevels().at("L");
  EXPECT_EQ(campaign.GetAgents(), std::vector<std::string>{"x"});
  EXPECT_EQ(a.GetAgents(), std::vector<std::string>{"x"});
  EXPECT_EQ(l.GetAgents(), std::vector<std::string>{"x"});  // M is not held by B
  // One added agent is counted once at each of the four places, the campaign included, although
  // the campaign has two accounts.
  for (const PerState* perState : {&campaign.GetAgentsPerState(), &a.GetAgentsPerState(),
                                   &b.GetAgentsPerState(), &l.GetAgentsPerState()})
    EXPECT_EQ(*perState, (PerState{{"OFFLINE", 1}}));
  // An agent who is OFFLINE is counted in the states but not as logged.
  EXPECT_EQ(campaign.GetLoggedAgents(), 0u);
  EXPECT_EQ(l.GetLoggedAgents(), 0);
  EXPECT_EQ(campaign.GetWorkgroups().at("wg1"), (std::list<std::string>{"x", "y"}));
}

TEST(CampaignRecords, MovingAgentsBetweenStates) {
  // The map and the logged count are those expected after this step and all steps before it, so
  // the order of the rows matters.
  struct Step {
    std::string from, to;
    PerState perState;
    uint32_t logged;
  };
  // The last two steps use an old state with no entry. The map then changes for the new state
  // alone, while the logged count still drops if it can: the fifth step takes it from 1 to 0.
  const Step steps[] = {
      {"", "OFFLINE", {{"OFFLINE", 1}}, 0},
      {"OFFLINE", "BUSY", {{"OFFLINE", 0}, {"BUSY", 1}}, 1},
      {"BUSY", "", {{"OFFLINE", 0}, {"BUSY", 0}}, 0},
      // Unknown old state and nobody logged: only the new state counts.
      {"ATTENDING", "IDLE", {{"OFFLINE", 0}, {"BUSY", 0}, {"IDLE", 1}}, 1},
      {"idle", "OFFLINE", {{"OFFLINE", 1}, {"BUSY", 0}, {"IDLE", 1}}, 0},  // names keep case
  };
  CCampaign campaign = TwoAccounts();
  CCampaign::CAccount& account = campaign.GetConfiguredAccounts().at("A");
  for (const Step& step : steps) {
    // Campaign and account are moved by separate calls, since the campaign's method does not pass
    // the change on.
    campaign.ChangeStateOfAgent(step.from, step.to);
    account.ChangeStateOfAgent(step.from, step.to);
    EXPECT_EQ(campaign.GetAgentsPerState(), step.perState) << step.from << ">" << step.to;
    EXPECT_EQ(campaign.GetLoggedAgents(), step.logged) << step.from << ">" << step.to;
    EXPECT_EQ(account.GetAgentsPerState(), step.perState);
    EXPECT_EQ(account.GetLoggedAgents(), static_cast<int>(step.logged));
  }
}

TEST(CampaignRecords, AssignedInteractions) {
  CCampaign campaign = TwoAccounts();
  typedef std::map<std::string, int32_t> PerType;
  campaign.ChangeAssignedInteractions("CALL", 2);
  campaign.ChangeAssignedInteractions("CALL", 3);
  EXPECT_EQ(campaign.GetAssignedInteractionsPerType(), (PerType{{"CALL", 5}}));
  // Reaching exactly 0 removes the type, so the whole map is empty again and not left with a zero
  // entry.
  campaign.ChangeAssignedInteractions("CALL", -5);
  EXPECT_TRUE(campaign.GetAssignedInteractionsPerType().empty());
  // For a type without an entry neither a negative difference nor 0 may create one.
  campaign.ChangeAssignedInteractions("CALL", -1);
  campaign.ChangeAssignedInteractions("CHAT", 0);
  EXPECT_TRUE(campaign.GetAssignedInteractionsPerType().empty());
  // Counts from outside never wrap around.
  campaign.ChangeAssignedInteractions("MAIL", INT32_MAX);
  // Ten more than the largest value must stay at the largest value.
  campaign.ChangeAssignedInteractions("MAIL", 10);
  EXPECT_EQ(campaign.GetAssignedInteractionsPerType().at("MAIL"), INT32_MAX);

  CCampaign::CAccount& account = campaign.GetConfiguredAccounts().at("A");
  account.ChangeAssignedInteractions(4);
  account.ChangeAssignedInteractions(1);  // replaces
  EXPECT_EQ(account.GetAssignedInteractions(), 1);
}

TEST(CampaignRecords, RealtimeAndAttentionLevelIndexes) {
  CCampaign campaign = TwoAccounts();
  CCampaign::CRealtimeIndicator value;
  // The same value is stored in a campaign and in an account. The campaign files it by lapse, type
  // and indicator; the account has no type level.
  value.total = 7;
  value.byWorkgroup["wg1"] = 3;
  campaign.SetRealtimeIndicator("15m", "CALL", "InboundClosed", value);
  campaign.GetConfiguredAccounts().at("A").SetRealtimeIndicator("15m", "InboundClosed", value);
  // The index takes account names without checking them: the second one added here is no account
  // of this campaign. Order of adding is kept.
  campaign.AddAttentionLevels("L", "B");
  campaign.AddAttentionLevels("L", "C");
  EXPECT_EQ(campaign.GetRealtime().at("15m").at("CALL").at("InboundClosed").byWorkgroup.at("wg1"),
            3);
  EXPECT_EQ(
      campaign.GetConfiguredAccounts().at("A").GetRealtime().at("15m").at("InboundClosed").total,
      7);
  EXPECT_EQ(campaign.GetAttentionLevels().at("L"), (std::list<std::string>{"B", "C"}));
  EXPECT_EQ(campaign.GetIdAtVCC("v1"), "c1@v1");
  // A new indicator starts at 0, so it can be used before a total is set.
  EXPECT_EQ(CCampaign::CRealtimeIndicator().total, 0);
}

TEST(CampaignRecords, OnSchedule) {
  // Monday 2026-03-02 10:00 UTC is 15:30 at +5:30.
  const double monday = Utc("2026-03-02 10:00");
  // Each case holds the builder, and the campaign is built in the loop below, where its result is
  // labelled with the case's text.
  struct Case {
    const char* what;
    CampaignBuilder campaign;
    bool onSchedule;
  };
  // Window bounds are local, so now is monday + 19800 at +5:30. A start at 19801 is one second too
  // late and an end at 19799 one second too early, while both bounds at 19800 still let the
  // campaign be open. Without the zone the local time is 10:00, outside the opening hours.
  const Case cases[] = {
      {"open", Campaign("c").Zone(5, 30).Day(1, "15:00-16:00"), true},
      {"closed in local time", Campaign("c").Day(1, "15:00-16:00"), false},
      {"always valid, closed", Campaign("c").AlwaysValid().Window(monday * 2, 0), true},
      {"starts a second later",
       Campaign("c").Zone(5, 30).Day(1, "15:00-16:00").Window(monday + 19801, 0), false},
      {"starts right then",
       Campaign("c").Zone(5, 30).Day(1, "15:00-16:00").Window(monday + 19800, monday + 19800),
       true},
      {"ended", Campaign("c").Zone(5, 30).Day(1, "15:00-16:00").Window(0, monday + 19799), false},
      {"special day closes",
       Campaign("c").Zone(5, 30).Day(1, "15:00-16:00").Special("2026-03-02", true, ""), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.campaign.Build().IsOnSchedule(monday), c.onSchedule) << c.what;
  EXPECT_FALSE(CCampaign().IsOnSchedule(monday));  // seven closed days
}

TEST(VccRecord, CampaignsAgentsAndCopies) {
  CVCCData vcc("v1");
  // Names that differ in case alone are one campaign: the second call replaces the first, which
  // leaves two entries after three additions.
  vcc.AddCampaign("Sales", Campaign("Sales").Name("first"));
  vcc.AddCampaign("SALES", Campaign("SALES").Name("second"));
  vcc.AddCampaign("support", Campaign("support"));
  ASSERT_EQ(vcc.GetCampaigns().size(), 2u);
  EXPECT_EQ(vcc.GetCampaigns().at("sales").GetName(), "second");
  vcc.AddRealtimeLapse("15m");
  vcc.AddRealtimeLapse("15m");
  EXPECT_EQ(vcc.GetRealtimeLapses(), std::set<std::string>{"15m"});
  vcc.SetAgentHistoricalLogins({{"2026-03-02 10", 4}});
  EXPECT_EQ(vcc.GetAgentHistoricalLogin("2026-03-02 10"), 4);
  // An hour without a record gives 0. The next line asks the same through a const reference, which
  // must agree.
  EXPECT_EQ(vcc.GetAgentHistoricalLogin("2026-03-02 11"), 0);
  EXPECT_EQ(static_cast<const CVCCData&>(vcc).GetAgentHistoricalLogin("2026-03-02 11"), 0);

  for (const char* id : {"ag1", "ag2", "ag3"}) vcc.GetAgents()[id] = Agent(id).ALs("sales", {});
  // A separate copy of the campaigns goes to the agents' events, so it is not touched when the
  // record's own campaign is changed later.
  const CampaignMap campaigns = vcc.GetCampaigns();
  // The agent was stored in lower case and is found here in upper case.
  vcc.GetAgents().Edit("AG1").AddEvent(
      JSONObject::StaticParse(R"({"event":"AgentLogin","timestamp":1000,"initialState":"ACTIVE",)"
                              R"("campaigns":{"Sales":{"interactions":{}}}})"),
      campaigns, 0);

  // Taken after the login and before the attention request, so the copy must show the first and
  // know nothing of the second.
  const CVCCData copy = vcc;
  ASSERT_EQ(copy.GetCampaigns().size(), 2u);
  ASSERT_EQ(copy.GetAgents().size(), 3u);
  // Changes go through the map after the copy: a reference taken for a
  // change is good only until the map is next copied.
  vcc.GetCampaigns().Edit("sales").ChangeStateOfAgent("", "IDLE");
  vcc.GetAgents().Edit("AG1").AddEvent(
      JSONObject::StaticParse(R"({"event":"RequestAttention","timestamp":1100,"campaign":"Sales",)"
                              R"("type":"CALL","interactionID":"c1"})"),
      campaigns, 1);
  // The state change after the copy must not reach it: its campaign still has no agent in any
  // state.
  EXPECT_TRUE(copy.GetCampaigns().at("sales").GetAgentsPerState().empty());
  EXPECT_EQ(copy.GetAgents().at("ag1").GetAllInteractions().size(), 0u);
  EXPECT_EQ(vcc.GetAgents().at("ag1").GetAllInteractions().size(), 1u);
  // The login at 1000 is the last event the copy knows; the request at 1100 belongs to the
  // original alone.
  EXPECT_EQ(copy.GetAgents().at("ag1").GetLastEventTimestamp(), 1000);
  EXPECT_EQ(copy.GetId(), "v1");
}

}  // namespace
