/*
 * Checks how an agent is built, queried, joined to campaigns and copied, and how a whole VCC is
 * loaded from a JSON fixture. Builders describe agents, campaigns and interactions, and the access
 * class then joins an agent to a campaign, which creates its presences on the campaign, its
 * accounts and their attention levels. Work is assigned or reserved only after that join, since it
 * is placed on those presences. The copy test relies on a helper that asks each presence in turn
 * whether it sees the agent-wide maps.
 */
#include <gtest/gtest.h>

#include "builders.h"
#include "data.h"
#include "vcc_fixture.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// Gives the tests the agent's campaign presences and agent-wide maps, and the join, assign and
// reserve steps.
typedef CAgentTestAccess Access;

TEST(Agent, ConstructionAndAccessors) {
  JSONObject brevant = JSONObject::MakeObject();
  brevant["enabled"] = JSONObject(true);
  const CAgent agent = Agent("ann.lee")
                           .Name("Ann Lee")
                           .NamePart("Name", "Ann")
                           .State("Lunch")
                           .Workgroup("wg1")
                           .DefaultCampaign("c1")
                           .Role("agent")
                           .Skill("es", 3)
                           .Perm("c1@v1", "interaction")
                           .Brevant(brevant);
  EXPECT_EQ(agent.GetId(), "ann.lee");
  EXPECT_EQ(agent.GetIdUpper(), "ANN.LEE");
  EXPECT_EQ(agent.GetNameUpper(), "ANN LEE");
  EXPECT_EQ(agent.GetNameParts().at("Name"), "Ann");
  EXPECT_EQ(agent.GetState(), "Lunch");
  EXPECT_EQ(agent.GetWorkgroup(), "wg1");
  EXPECT_EQ(agent.GetDefaultCampaign(), "c1");
  EXPECT_EQ(agent.GetRole(), "agent");
  EXPECT_EQ(agent.getSkills(), (std::map<std::string, int>{{"es", 3}}));
  EXPECT_EQ(agent.GetBrevantIntegration(), brevant);
  // Not offline, but no event has been applied yet.
  EXPECT_FALSE(agent.IsLoggedIn());
  EXPECT_EQ(agent.GetLastEventTimestamp(), 0);
  EXPECT_EQ(agent.GetLastGlobalStateChange(), 0);
  EXPECT_TRUE(agent.GetGeolocation().IsNull());
  EXPECT_TRUE(agent.GetMonitoringStatus().IsEmpty());
  EXPECT_TRUE(agent.GetAddresses().IsEmpty());

  // The setters run on a copy so that the original can be checked afterwards: its geolocation must
  // still be null.
  CAgent changed = agent;
  JSONObject where = JSONObject::MakeObject();
  where["lat"] = JSONObject(40.4);
  changed.SetGeolocation(where);
  changed.SetMonitoringStatus(JSONObject("capturing"));
  changed.SetAddresses(where);
  changed.SetLastLoginTimestamp(77);
  EXPECT_EQ(changed.GetGeolocation(), where);
  EXPECT_EQ(changed.GetMonitoringStatus().toString(), "capturing");
  EXPECT_EQ(changed.GetLastLoginTimestamp(), 77);
  EXPECT_TRUE(agent.GetGeolocation().IsNull());

  // A default-built agent has no permissions, so even the empty campaign, which asks about any
  // campaign at all, is refused.
  const CAgent placeholder;
  EXPECT_EQ(placeholder.GetId(), "");
  EXPECT_FALSE(placeholder.IsLoggedIn());
  EXPECT_FALSE(placeholder.HasInteractionPermissions(""));
}

TEST(Agent, Permissions) {
  const CAgent agent = Agent("ag1")
                           .Perm("c1@v1", "interaction", true)
                           .Perm("c1@v1", "supervisor", false)
                           .Perm("c2@v1", "supervisor", true)
                           .Perm("c3@v1", "interaction", false);
  struct Case {
    std::string application, campaign;
    bool granted;
  };
  // An empty campaign asks whether at least one campaign grants the application. "supervisor"
  // passes through c2@v1 although c1@v1 denies it, while "reports" has no entry anywhere and
  // fails.
  const Case cases[] = {
      {"interaction", "c1@v1", true},  {"supervisor", "c1@v1", false},
      {"interaction", "c2@v1", false}, {"supervisor", "c2@v1", true},
      {"interaction", "", true},       {"supervisor", "", true},
      {"reports", "", false},          {"interaction", "c9@v1", false},
      {"interaction", "C1@V1", false},  // keys are exact
  };
  for (const Case& c : cases)
    EXPECT_EQ(agent.HasAppPermissions(c.application, c.campaign), c.granted)
        << c.application << " on '" << c.campaign << "'";
  EXPECT_TRUE(agent.HasInteractionPermissions("c1@v1"));
  EXPECT_FALSE(agent.HasSupervisorPermissions("c1@v1"));
  EXPECT_TRUE(agent.HasSupervisorPermissions(""));
  EXPECT_TRUE(agent.BelongsToCampaign("c3@v1"));  // grants nothing, still belongs
  EXPECT_FALSE(agent.BelongsToCampaign("c9@v1"));
  // Asking for "interaction" on c2@v1 above must not insert an entry while looking, so only
  // "supervisor" remains there.
  EXPECT_EQ(agent.GetCampaignsWithPermissions().at("c2@v1").size(), 1u);  // nothing added

  const CAgent none = Agent("ag2");
  EXPECT_FALSE(none.HasInteractionPermissions(""));
  EXPECT_FALSE(none.HasSupervisorPermissions(""));
}

TEST(Agent, AccountsAndAttentionLevelsOfACampaign) {
  const CampaignMap campaigns = Campaigns({Campaign("c1")
                                                           .Account("a1", "CALL")
                                                           .AL("al1")
                                                           .AL("al2")
                                                           .Skill("es")
                                                           .Account("a2", "CHAT")
                                                           .AL("al1")});
  // The permitted levels only partly match the campaign: al9 does not exist there and al2 exists
  // but is not permitted, which leaves al1 alone on account a1.
  CAgent agent = Agent("ag1")
                     .State("Lunch")
                     .AccountTypes("c1", {"CALL", "CHAT"})
                     .ALs("c1", {"al1", "al9"})
                     .Limits(Limits().Set("CALL", "v1", "", "", 1));
  const CAgentCampaign& presence = Access::JoinCampaign(agent, "c1", "v1", campaigns, 1000);
  ASSERT_EQ(presence.GetAccounts().size(), 2u);
  const CAgentAccount& a1 = presence.GetAccounts().at("a1");
  EXPECT_EQ(a1.GetVCC(), "v1");
  EXPECT_EQ(a1.GetLogTimestamp(), 1000);
  EXPECT_EQ(a1.GetRequiredSkills(), (std::set<std::string>{"es"}));
  EXPECT_EQ(a1.GetCapabilities().size(), 1u);  // the account's own type only
  EXPECT_EQ(a1.GetCapabilities().at("CALL").GetLimit(), 1);
  ASSERT_EQ(a1.GetAttentionLevels().size(), 1u);  // al2 is not permitted
  const CAgentAttentionLevel& al1 = a1.GetAttentionLevels().at("al1");
  EXPECT_EQ(al1.GetCapabilities().count("CALL"), 1u);
  // A new agent is on break under its state's name until a state event says otherwise.
  EXPECT_EQ(al1.GetState(false), "NOT AVAILABLE");
  EXPECT_EQ(al1.GetState(true), "Lunch");
  // Levels are permitted per campaign, not per account, so al1 also appears on a2, which has a
  // level of the same id.
  EXPECT_EQ(presence.GetAccounts().at("a2").GetAttentionLevels().count("al1"), 1u);

  // The campaign is found whatever its case, the permitted levels only exactly.
  CAgent upper = Agent("ag2").ALs("c1", {"al1"});
  const CAgentCampaign& byUpper = Access::JoinCampaign(upper, "C1", "v1", campaigns, 1000);
  ASSERT_EQ(byUpper.GetAccounts().size(), 2u);
  EXPECT_TRUE(byUpper.GetAccounts().at("a1").GetAttentionLevels().empty());

  // Having no permitted levels means none, not all: the accounts are still joined, but they stay
  // without levels.
  CAgent withoutLevels = Agent("ag3");
  const CAgentCampaign& bare = Access::JoinCampaign(withoutLevels, "c1", "v1", campaigns, 1000);
  ASSERT_EQ(bare.GetAccounts().size(), 2u);
  EXPECT_TRUE(bare.GetAccounts().at("a1").GetAttentionLevels().empty());

  // Joining a campaign that the map does not hold still returns a presence, only one without
  // accounts.
  const CAgentCampaign& unknown = Access::JoinCampaign(agent, "c9", "v1", campaigns, 1000);
  EXPECT_TRUE(unknown.GetAccounts().empty());
}

// Whether each presence of the agent sees work in the agent-wide map.
std::vector<bool> SeesAgentWideWork(const CAgent& agent) {
  // One entry for the campaign, then one for each account, directly followed by that account's
  // levels. The order matters only if a test compares mixed values; here the results are all false
  // or all true.
  std::vector<bool> seen;
  for (const auto& campaign : Access::Campaigns(agent)) {
    seen.push_back(campaign.second.HasInteractions() || campaign.second.HasReserves());
    for (const auto& account : campaign.second.GetAccounts()) {
      seen.push_back(account.second.HasInteractions() || account.second.HasReserves());
      for (const auto& level : account.second.GetAttentionLevels())
        seen.push_back(level.second.HasInteractions() || level.second.HasReserves());
    }
  }
  return seen;
}

TEST(Agent, ACopySharesNoMapWithItsSource) {
  // Two campaigns with one account and one level each give 2 x 3 = 6 presences, the length of the
  // expected vectors below.
  const CampaignMap campaigns =
      Campaigns({Campaign("c1").Account("a1", "CALL").AL("al1"),
                 Campaign("c2").Account("a2", "CHAT").AL("al2")});
  CAgent source = Agent("ag1").ALs("c1", {"al1"}).ALs("c2", {"al2"});
  Access::JoinCampaign(source, "c1", "v1", campaigns, 1000);
  Access::JoinCampaign(source, "c2", "v1", campaigns, 1000);
  const std::vector<bool> none(6, false), all(6, true);
  // The baseline has to be empty, or the later checks could not tell added work from work already
  // there.
  ASSERT_EQ(SeesAgentWideWork(source), none);

  CAgent copy(source);
  // Compares the identity of the maps, not their contents: both are still empty here, so equal
  // contents would prove nothing.
  EXPECT_NE(Access::AllInteractions(copy), Access::AllInteractions(source));
  EXPECT_NE(Access::AllReserves(copy), Access::AllReserves(source));

  // Work added below one campaign of the copy shows in every presence of the copy.
  Access::Assign(copy, Interaction("i1", "CALL").Campaign("c1").Account("a1"), "al1");
  // The call sits on c1, yet the presences on c2 must see it too, because they look at the map of
  // their own agent. Presences still tied to the source's map would fail this check or the next
  // one.
  EXPECT_EQ(SeesAgentWideWork(copy), all);
  EXPECT_EQ(SeesAgentWideWork(source), none);
  EXPECT_EQ(Access::AllInteractions(copy)->at("CALL").size(), 1u);
  EXPECT_TRUE(Access::AllInteractions(source)->empty());

  // And the other way round, with reserves, through copy assignment.
  CAgent assigned;
  // The assignment happens before the reserve is made, so the reserve must reach the six presences
  // of the source and none of the assigned agent.
  assigned = source;
  Access::Reserve(source, Interaction("r1", "CHAT").Campaign("c2").Account("a2"), "al2");
  EXPECT_EQ(SeesAgentWideWork(source), all);
  EXPECT_EQ(SeesAgentWideWork(assigned), none);

  // A copy holds copies of what its source held.
  const CAgent second(copy);
  // Here the source of the copy already holds work, so contents must be carried over while the
  // maps stay separate. The campaign's own map is checked as well as the agent-wide one.
  EXPECT_EQ(SeesAgentWideWork(second), all);
  EXPECT_NE(Access::AllInteractions(second), Access::AllInteractions(copy));
  EXPECT_EQ(Access::Campaigns(second).at("c1").GetInteractions().at("CALL").count("i1"), 1u);
}

TEST(VccFixture, LoadsCampaignsAgentsAndTheirWork) {
  const VccFixture vcc = LoadVccFixture(TESSAVIEW_FIXTURE_DIR "/small_vcc.json");
  EXPECT_EQ(vcc.vcc, "v1");
  ASSERT_EQ(vcc.campaigns.size(), 2u);
  // The key differs in case from the id "sales", so the lookup must not depend on the id's own
  // spelling.
  const CCampaign& sales = vcc.campaigns.at("SALES");
  EXPECT_EQ(sales.GetName(), "Sales");
  EXPECT_EQ(sales.GetTimeZone().GetTimezoneMinutes(), 300);
  EXPECT_EQ(sales.GetAccountConfiguredTypes(), (std::set<std::string>{"CALL", "CHAT"}));
  EXPECT_EQ(sales.GetConfiguredAccounts().at("phone").GetName(), "Phone line");
  EXPECT_EQ(sales.GetIdAtVCC("v1"), "sales@v1");

  ASSERT_EQ(vcc.agents.size(), 2u);
  const CAgent& ann = vcc.agents.at("ann");
  EXPECT_TRUE(ann.IsLoggedIn());
  EXPECT_TRUE(ann.HasInteractionPermissions("support@v1"));
  const auto& presences = Access::Campaigns(ann);
  // Asserting the size first ends the test on a bad load, before the lookups by key below could
  // throw.
  ASSERT_EQ(presences.size(), 2u);
  const CAgentAccount& phone = presences.at("sales").GetAccounts().at("phone");
  EXPECT_EQ(phone.GetAttentionLevels().size(), 2u);
  EXPECT_EQ(phone.GetAttentionLevels().at("vip").GetInteractions().at("CALL").count("call1"), 1u);
  // An account can be joined without any attention level; the mail interaction is found on the
  // campaign presence instead.
  EXPECT_TRUE(presences.at("support").GetAccounts().at("mail").GetAttentionLevels().empty());
  // The outer map is keyed by interaction type, so this 2 counts types. The next line looks inside
  // one type and counts its reserves.
  EXPECT_EQ(Access::AllInteractions(ann)->size(), 2u);
  EXPECT_EQ(Access::AllReserves(ann)->at("CHAT").size(), 1u);
  const auto& mail = presences.at("support").GetInteractions().at("MAIL").at("mail1");
  EXPECT_EQ(mail.GetState(), "Wrapup");
  EXPECT_EQ(mail.GetStateTime(), 1030);

  // The agent holds the one CALL that the VCC allows.
  CAgentAccount recomputed = phone;
  recomputed.CalculateState(2000);
  EXPECT_EQ(recomputed.GetCapabilities().at("CALL").GetAvailable(), 0);
  EXPECT_FALSE(vcc.agents.at("bob").IsLoggedIn());
}

}  // namespace
