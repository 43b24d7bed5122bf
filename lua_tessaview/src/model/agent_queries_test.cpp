/*
 * Checks the agent's queries against small scenarios with hand-computed results. Most cases share
 * the Working fixture, which replays a fixed list of events at 1000 to 1400, so its expected
 * stamps and durations all follow from those times. The later tests build their own agents: one
 * watches state changes being reported, one the service status, and the last puts presences
 * straight into the agent to combine states that events would make awkward to reach.
 */
#include <gtest/gtest.h>

#include <vector>

#include "builders.h"
#include "data.h"
#include "events.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

typedef CAgentTestAccess Access;

// The level "std" exists under both phone and web, which shows that levels are kept per account;
// mail has no levels, for the empty-children checks.
CampaignMap TwoCampaigns() {
  return Campaigns({Campaign("sales")
                        .Account("phone", "CALL")
                        .AL("vip")
                        .AL("std")
                        .Account("web", "CHAT")
                        .AL("std"),
                    Campaign("support").Account("mail", "MAIL")});
}

// The agent may take one CALL at a time, so a single call is enough to make phone busy. It holds
// "interaction" on sales but only "supervisor" on support, a difference the service status test
// relies on.
AgentBuilder Worker() {
  return Agent("ag1")
      .Name("Ann Lee")
      .NamePart("Name", "Ann")
      .DefaultCampaign("sales")
      .Limits(Limits().Set("CALL", "v1", "", "", 1))
      .AccountTypes("sales", {"CALL", "CHAT"})
      .AccountTypes("support", {"MAIL"})
      .Perm("sales@v1", "interaction")
      .Perm("support@v1", "supervisor")
      .ALs("sales", {"vip", "std"})
      .ALs("support", {});
}

// The campaign is fixed to sales. Arguments are pasted into the JSON text without escaping, so ids
// must not contain quotes or backslashes. With no al, the attention level is sent as an empty
// string and the request stays at account level.
JSONObject Request(double t, const std::string& id, const std::string& type,
                   const std::string& account, const std::string& al = "") {
  return Ev("RequestAttention", t,
            R"("campaign":"sales","type":")" + type + R"(","interactionID":")" + id +
                R"(","accountID":")" + account + R"(","use_attention_level":")" + al + "\"");
}

// Logged out at 900, logged in at 1000; a call on phone/vip at 1100 and two
// chats on web at 1200 and 1300; present on an unconfigured campaign too.
struct Working : ::testing::Test {
  Working() : campaigns(TwoCampaigns()), agent(Worker()) {
    // Gives the agent a last logout time, which GetLastStateChange returns for missing presences;
    // 900 differs from all event times, so the fallback is easy to recognise.
    agent.LogOut(900);
    const std::vector<JSONObject> events = {
        Ev("AgentLogin", 1000,
           R"("initialState":"ACTIVE","vcc":"v1","campaigns":{"sales":{"interactions":{}},)"
           R"("support":{"interactions":{}}})"),
        Request(1100, "call1", "CALL", "phone", "vip"),
        Request(1200, "h1", "CHAT", "web"),
        Request(1300, "h2", "CHAT", "web"),
        Ev("AddAgentToCampaign", 1400, R"("campaign":"extra")"),
    };
    // Events are fed in time order, as each state depends on those before it.
    for (size_t i = 0; i < events.size(); ++i) agent.AddEvent(events[i], campaigns, int(i));
  }

  CampaignMap campaigns;
  CAgent agent;
};

TEST_F(Working, StatesByScope) {
  struct Case {
    std::string campaign, account, al, state;
  };
  // call1 fills the single CALL slot, so phone and vip are BUSY, while std has no interaction of
  // its own and shows the cross-campaign form. The same holds for support, where the agent is
  // present but has no work.
  const Case cases[] = {
      {"sales", "", "", "ATTENDING"},
      {"SALES", "", "", "OFFLINE"},  // presences are found by exact id
      {"sales", "phone", "", "BUSY"},
      {"sales", "phone", "vip", "BUSY"},
      {"sales", "phone", "std", "BUSY CROSS CAMPAIGN"},
      {"sales", "phone", "gold", "OFFLINE"},
      {"sales", "web", "", "ATTENDING"},
      {"sales", "fax", "", "OFFLINE"},
      {"support", "", "", "ATTENDING CROSS CAMPAIGN"},
      {"nowhere", "", "", "OFFLINE"},
  };
  for (const Case& c : cases) {
    // Empty ids choose the query, in the same order as GetLastStateChange does.
    std::string state;
    if (c.account.empty())
      state = agent.GetStateOnCampaign(c.campaign, false);
    else if (c.al.empty())
      state = agent.GetStateOnAccount(c.campaign, c.account, false);
    else
      state = agent.GetStateOnAL(c.campaign, c.account, c.al, false);
    EXPECT_EQ(state, c.state) << c.campaign << "/" << c.account << "/" << c.al;
  }
}

TEST_F(Working, LastStateChangeOfTheMostSpecificPresence) {
  struct Case {
    std::string campaign, account, al;
    double stamp;
  };
  // The call at 1100 changes even support, which goes to a cross-campaign state. web changes again
  // at 1200 with its first own chat, but not at 1300, since the second chat leaves it ATTENDING.
  // Missing presences give the logout time, 900.
  const Case cases[] = {
      {"sales", "", "", 1100},         {"sales", "", "anything", 1100},
      {"sales", "phone", "", 1100},    {"sales", "phone", "vip", 1100},
      {"sales", "web", "", 1200},      {"sales", "fax", "", 900},
      {"sales", "phone", "gold", 900}, {"nowhere", "phone", "vip", 900},
      {"support", "", "", 1100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(agent.GetLastStateChange(c.campaign, c.account, c.al), c.stamp)
        << c.campaign << "/" << c.account << "/" << c.al;
}

TEST_F(Working, SessionTimes) {
  EXPECT_EQ(agent.GetSessionLoggedTimeOnCampaign("sales", 2000), 1000);
  // A clock earlier than the login gives a negative time: 900 - 1000 = -100.
  EXPECT_EQ(agent.GetSessionLoggedTimeOnCampaign("sales", 900), -100);
  EXPECT_EQ(agent.GetSessionLoggedTimeOnAccount("sales", "phone", 2000), 1000);
  EXPECT_EQ(agent.GetSessionLoggedTimeOnAL("sales", "phone", "vip", 2000), 1000);
  EXPECT_EQ(agent.GetSessionLoggedTimeOnAL("sales", "phone", "gold", 2000), 0);
  // Busy or attending since 1100; not idle since then either.
  EXPECT_EQ(agent.GetSessionOccupiedTimeOnCampaign("sales", 2000), 900);
  // Counted from web's own first chat: 2000 - 1200 = 800. The cross-campaign state it had from
  // 1100 is not occupied time.
  EXPECT_EQ(agent.GetSessionOccupiedTimeOnAccount("sales", "web", 2000), 800);
  // std has been in a cross-campaign state only, so it has no occupied time at all.
  EXPECT_EQ(agent.GetSessionOccupiedTimeOnAL("sales", "phone", "std", 2000), 0);
  EXPECT_EQ(agent.GetSessionUnavailableTimeOnCampaign("sales", 2000), 900);
  // Unavailable time does include the cross-campaign state, so web counts from 1100: 2000 - 1100 =
  // 900, against 800 occupied.
  EXPECT_EQ(agent.GetSessionUnavailableTimeOnAccount("sales", "web", 2000), 900);
  EXPECT_EQ(agent.GetSessionUnavailableTimeOnAL("sales", "phone", "std", 2000), 900);
  EXPECT_EQ(agent.GetSessionOccupiedTimeOnCampaign("nowhere", 2000), 0);
  EXPECT_EQ(agent.GetSessionUnavailableTimeOnAccount("sales", "fax", 2000), 0);
}

TEST_F(Working, Interactions) {
  // Of the two chats, the earlier one at 1200 is kept.
  EXPECT_EQ(agent.GetOldestAssignedOnCampaign("sales"),
            (std::map<std::string, double>{{"CALL", 1100}, {"CHAT", 1200}}));
  EXPECT_TRUE(agent.GetOldestAssignedOnCampaign("support").empty());

  std::vector<std::string> ids;
  for (const auto& interaction : agent.GetAllInteractions()) ids.push_back(interaction.GetID());
  EXPECT_EQ(ids, (std::vector<std::string>{"call1", "h1", "h2"}));  // once each

  std::vector<std::string> assigned;
  // TypeCampaign sorts by type before campaign. support has no interactions and so adds no entry.
  for (const auto& entry : agent.GetAssignedByTypeAndCampaign())
    assigned.push_back(entry.first.type + "/" + entry.first.campaign + "=" +
                       std::to_string(entry.second));
  EXPECT_EQ(assigned, (std::vector<std::string>{"CALL/sales=1", "CHAT/sales=2"}));

  const auto tree = agent.GetAssignedByAccountAndSL();
  // sales, support and extra: this tree is not filtered by permission. The assert stops the test
  // before at() could throw on a missing campaign.
  ASSERT_EQ(tree.size(), 3u);
  const AssignedInteractionsAccountAL& sales = tree.at("sales");
  // Stays 0 although the accounts below hold three interactions.
  EXPECT_EQ(sales.interactions, 0);
  EXPECT_EQ(sales.children.at("phone").interactions, 1);
  EXPECT_EQ(sales.children.at("phone").children.at("vip").interactions, 1);
  EXPECT_EQ(sales.children.at("phone").children.at("std").interactions, 0);
  EXPECT_EQ(sales.children.at("web").interactions, 2);
  EXPECT_TRUE(tree.at("support").children.at("mail").children.empty());

  EXPECT_EQ(agent.GetInteractionStateTimeOnCampaign("sales", false), 1100);
  EXPECT_EQ(agent.GetInteractionStateTimeOnCampaign("sales", true), 1300);
  EXPECT_EQ(agent.GetInteractionStateTimeOnAccount("sales", "web", false), 1200);
  EXPECT_EQ(agent.GetInteractionStateTimeOnAL("sales", "phone", "vip", true), 1100);
  EXPECT_EQ(agent.GetInteractionStateTimeOnCampaign("nowhere", true), 0);
  EXPECT_EQ(agent.GetInteractionAssignedTimeOnCampaign("sales", true), 1300);
  EXPECT_EQ(agent.GetInteractionAssignedTimeOnAccount("sales", "web", false), 1200);
  // The level exists, but both chats were requested without one, so it holds nothing and gives 0.
  EXPECT_EQ(agent.GetInteractionAssignedTimeOnAL("sales", "web", "std", false), 0);

  EXPECT_TRUE(agent.CampaignInteractionsStateFilter("sales", "Taken", 0, 2000));
  EXPECT_FALSE(agent.CampaignInteractionsStateFilter("sales", "Wrapup", 0, 2000));
  // An empty state does not restrict the match. At 2000 the older chat has lasted 800, so a limit
  // of 700 passes and 801 fails.
  EXPECT_TRUE(agent.AccountInteractionsStateFilter("sales", "web", "", 700, 2000));
  EXPECT_FALSE(agent.AccountInteractionsStateFilter("sales", "web", "", 801, 2000));
  // The limit is inclusive: the call has lasted exactly 2000 - 1100 = 900.
  EXPECT_TRUE(agent.AlInteractionsStateFilter("sales", "phone", "vip", "Taken", 900, 2000));
  // With no interactions on the level, even the widest filter finds nothing to match.
  EXPECT_FALSE(agent.AlInteractionsStateFilter("sales", "phone", "std", "", 0, 2000));
  EXPECT_FALSE(agent.CampaignInteractionsStateFilter("nowhere", "", 0, 2000));
}

TEST_F(Working, AccountsCountTheirFirstTypeOnly) {
  // The result is still 1, but it now counts "odd", whose type sorts before "CALL".
  agent.AddEvent(Request(1500, "odd", "AAA", "phone"), campaigns, 0);
  EXPECT_EQ(agent.GetAssignedByAccountAndSL().at("sales").children.at("phone").interactions, 1);
  agent.AddEvent(Ev("AttentionEnd", 1600,
                    R"("campaign":"sales","type":"AAA","interactionID":"odd","accountID":"phone")"),
                 campaigns, 0);
  // "AAA" sorts first and has nothing left; the call is not counted.
  EXPECT_EQ(agent.GetAssignedByAccountAndSL().at("sales").children.at("phone").interactions, 0);
  // at() would throw if the entry were gone, so this also proves that an emptied type keeps its
  // place.
  EXPECT_EQ(agent.GetAssignedByTypeAndCampaign().at(TypeCampaign("AAA", "sales")), 0);
}

TEST_F(Working, StateTreeOfPermittedCampaigns) {
  const std::map<std::string, AgentState> tree = agent.GetStateOnAllCampaigns();
  ASSERT_EQ(tree.size(), 2u);  // "extra" has no interaction-permission entry
  const AgentState& sales = tree.at("sales");
  EXPECT_EQ(sales.state, "ATTENDING");
  EXPECT_EQ(sales.children.at("phone").state, "BUSY");
  EXPECT_EQ(sales.children.at("phone").children.at("std").state, "BUSY CROSS CAMPAIGN");
  EXPECT_EQ(sales.children.at("web").children.at("std").state, "ATTENDING CROSS CAMPAIGN");
  EXPECT_EQ(tree.at("support").children.at("mail").state, "ATTENDING CROSS CAMPAIGN");
  EXPECT_TRUE(tree.at("support").children.at("mail").children.empty());
}

// Follows one agent from no presences through a reserve and back, checking both the from/to report
// and the stamps that ApplyStateChange leaves.
TEST(AgentStateChange, ReservesReportedAtEveryLevel) {
  CampaignMap campaigns = TwoCampaigns();
  CAgent agent = Worker();
  EXPECT_TRUE(agent.ApplyStateChange(500).IsEmpty());  // no presences
  agent.AddEvent(Ev("AgentLogin", 1000,
                    R"("initialState":"ACTIVE","campaigns":{"sales":{"interactions":{}},)"
                    R"("support":{"interactions":{}}})"),
                 campaigns, 0);
  // AddEvent has already brought the states up to date, so there is nothing to report.
  EXPECT_TRUE(agent.ApplyStateChange(1500).IsEmpty());

  // Adding a reserve does not recompute the states by itself; the change shows up only in the next
  // ApplyStateChange.
  agent.AddReserve(
      Interaction("r1", "CHAT").Campaign("sales").Account("web").Initiative("OUTBOUND"));
  const JSONObject report = agent.ApplyStateChange(2000);
  // Only sales and web own the reserve and become RESERVED; all others take the cross-campaign
  // form, web's own level included. mail has no levels, and its entry has no "als" key.
  const JSONObject expected = JSONObject::StaticParse(R"({
    "sales": {
      "campaign": {"from": "IDLE", "to": "RESERVED"},
      "accounts": {
        "phone": {"account": {"from": "IDLE", "to": "RESERVED CROSS CAMPAIGN"},
                  "als": {"std": {"from": "IDLE", "to": "RESERVED CROSS CAMPAIGN"},
                          "vip": {"from": "IDLE", "to": "RESERVED CROSS CAMPAIGN"}}},
        "web": {"account": {"from": "IDLE", "to": "RESERVED"},
                "als": {"std": {"from": "IDLE", "to": "RESERVED CROSS CAMPAIGN"}}}}},
    "support": {
      "campaign": {"from": "IDLE", "to": "RESERVED CROSS CAMPAIGN"},
      "accounts": {"mail": {"account": {"from": "IDLE", "to": "RESERVED CROSS CAMPAIGN"}}}}})");
  EXPECT_EQ(report, expected) << report.Stringify();
  EXPECT_EQ(agent.GetLastStateChange("sales", "web", "std"), 2000);
  // The report covers changes since the previous call, so a second one is empty.
  EXPECT_TRUE(agent.ApplyStateChange(2100).IsEmpty());

  // Never recomputed before the last event: the stamps are the event's.
  agent.CleanReserves();
  // The time 10 lies before the login event at 1000, so the stamps checked below are 1000 rather
  // than 10.
  const JSONObject back = agent.ApplyStateChange(10);
  EXPECT_EQ(back["sales"]["campaign"]["to"].toString(), "IDLE");
  EXPECT_EQ(agent.GetLastStateChange("sales", "", ""), 1000);
  EXPECT_EQ(agent.GetLastStateChange("support", "mail", ""), 1000);
}

TEST(AgentServiceStatus, StatusOfAnAgent) {
  CampaignMap campaigns = TwoCampaigns();
  // The agent's own state text is "Lunch", so the "OFFLINE" below cannot come from it.
  CAgent agent = Worker().State("Lunch");
  const JSONObject offline = agent.GetAgentServiceStatus();
  EXPECT_EQ(offline["state"].toString(), "OFFLINE");  // no event yet
  EXPECT_TRUE(offline["interactions"].IsEmpty());
  // An agent without permissions gets null here, not an empty object.
  EXPECT_TRUE(Agent("bare").Build().GetAgentServiceStatus()["campaigns"].IsNull());

  agent.AddEvent(Ev("AgentLogin", 1000,
                    R"("initialState":"ONLINE","campaigns":{"sales":{"interactions":{}}})"),
                 campaigns, 0);
  agent.AddEvent(Request(1100, "call1", "CALL", "phone", "vip"), campaigns, 1);
  JSONObject addresses = JSONObject::MakeObject();
  addresses["CALL"] = JSONObject("1001");
  agent.SetAddresses(addresses);
  // The description is the "Name" part, "Ann", not the full name. The campaigns come from the
  // permissions: support is listed as false although the login did not include it.
  const JSONObject expected = JSONObject::StaticParse(R"({
    "agentID": "ag1", "defaultCampaign": "sales", "description": "Ann", "state": "ONLINE",
    "lastLoginTime": 1000.0, "lastStatusChangeTime": 1000.0, "addresses": {"CALL": "1001"},
    "interactions": {"call1": {"type": "CALL", "campaign": "sales", "address": "",
                               "assignmentTime": 1100.0, "inWrapup": false}},
    "campaigns": {"sales": true, "support": false}})");
  EXPECT_EQ(agent.GetAgentServiceStatus(), expected) << agent.GetAgentServiceStatus().Stringify();
  // Reading the permissions added no "interaction" flag to support.
  EXPECT_EQ(agent.GetCampaignsWithPermissions().at("support@v1").count("interaction"), 0u);

  EXPECT_EQ(agent.GetInteractionsByChannel(), JSONObject::StaticParse(R"({"sales": {"CALL": 1}})"));
  agent.AddEvent(
      Ev("AttentionEnd", 1200,
         R"("campaign":"sales","type":"CALL","interactionID":"call1","accountID":"phone")"),
      campaigns, 2);
  EXPECT_TRUE(agent.GetInteractionsByChannel().IsNull());  // the empty type is left out
  EXPECT_TRUE(agent.GetAgentServiceInteractions().IsNull());
}

// A campaign presence in the given state, with its own maps so that states
// can be mixed freely on one agent.
CAgentCampaign PresenceIn(const std::string& state) {
  // The presence derives its state from these maps together with its own interactions. Work put
  // into a map alone belongs to the agent but not to this presence, which produces the
  // cross-campaign states.
  auto interactions = std::make_shared<CAgentEntity::InteractionMap>();
  auto reserves = std::make_shared<CAgentEntity::InteractionMap>();
  const CAgentEntity::CInteraction work = Interaction("i", "CALL");
  std::set<std::string> channels = {"CALL"};
  // The channel set separates the pairs: with the same interaction added, no channels gives BUSY
  // and "CALL" gives ATTENDING. Without an interaction, no channels gives BUSY CROSS CAMPAIGN.
  if (state == "BUSY" || state == "BUSY CROSS CAMPAIGN") channels.clear();  // no capacity
  if (state == "ATTENDING CROSS CAMPAIGN") (*interactions)["CALL"].emplace("x", work);
  if (state == "RESERVED CROSS CAMPAIGN") (*reserves)["CALL"].emplace("x", work);
  CAgentCampaign presence("ag1", "v1", 1000, nullptr, interactions, reserves, channels, "c");
  if (state == "BUSY" || state == "ATTENDING") presence.AddInteraction(work);
  if (state == "RESERVED") presence.AddReserve(work);
  if (state == "NOT AVAILABLE") presence.SetInBreak(true, 1000, "Lunch");
  // Must follow the changes above, as the state is computed from them.
  presence.CalculateState(1000);
  // Checks the helper itself, since a wrong state here would make the case table meaningless.
  EXPECT_EQ(presence.GetState(false), state);
  return presence;
}

TEST(AgentServiceStatus, OneStateOverCampaigns) {
  struct Case {
    std::vector<std::string> states;
    std::string result;
  };
  // BUSY needs every campaign to be busy; beside an idle one it becomes ATTENDING. When no
  // combination applies, as for BUSY CROSS CAMPAIGN beside IDLE, or with no campaigns, the agent's
  // own state text is returned.
  const Case cases[] = {
      {{"BUSY", "BUSY"}, "BUSY"},
      {{"BUSY", "IDLE"}, "ATTENDING"},
      {{"ATTENDING", "RESERVED"}, "ATTENDING"},
      {{"RESERVED", "IDLE"}, "RESERVED"},
      {{"BUSY CROSS CAMPAIGN", "BUSY CROSS CAMPAIGN"}, "BUSY CROSS CAMPAIGN"},
      {{"ATTENDING CROSS CAMPAIGN"}, "ATTENDING CROSS CAMPAIGN"},
      {{"RESERVED CROSS CAMPAIGN"}, "RESERVED CROSS CAMPAIGN"},
      {{"IDLE", "IDLE"}, "IDLE"},
      {{"BUSY CROSS CAMPAIGN", "IDLE"}, "Lunch"},
      {{"NOT AVAILABLE"}, "Lunch"},
      {{}, "Lunch"},
  };
  for (const Case& c : cases) {
    // A new agent for each case keeps presences of earlier cases out of the result.
    CAgent agent = Agent("ag1").State("Lunch");
    for (size_t i = 0; i < c.states.size(); ++i)
      Access::Campaigns(agent)["c" + std::to_string(i)] = PresenceIn(c.states[i]);
    // An empty scope takes in all campaigns.
    EXPECT_EQ(agent.GetStateOnCampaigns({}), c.result) << ::testing::PrintToString(c.states);
  }

  CAgent agent = Agent("ag1").State("Lunch");
  Access::Campaigns(agent)["c0"] = PresenceIn("BUSY");
  Access::Campaigns(agent)["c1"] = PresenceIn("IDLE");
  // Over both campaigns BUSY and IDLE would give ATTENDING; the scope leaves only c1. A scope that
  // matches no presence falls back to the agent's own state.
  EXPECT_EQ(agent.GetStateOnCampaigns({{"c1@v1", {}}}), "IDLE");  // scoped by campaign key
  EXPECT_EQ(agent.GetStateOnCampaigns({{"c9@v1", {}}}), "Lunch");
}

}  // namespace
