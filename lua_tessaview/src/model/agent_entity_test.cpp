/*
 * Checks how a single presence counts capacity, picks its state, books time and keeps its
 * interactions, then how flags travel through a tree of presences. Most tests build a Presence,
 * which owns the agent-wide maps and lends them to one entity, so that work on other presences can
 * be imitated by writing to those maps directly. Times are plain numbers passed in by hand, which
 * keeps each expected sum exact. After work is added, a test has to trigger a calculation before
 * it reads capacity or state.
 */
#include <gtest/gtest.h>

#include "agent_presences.h"
#include "builders.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

typedef CAgentEntity::InteractionMap InteractionMap;

// Bundles one entity on campaign c1 with the maps it shares, so a test can act as the agent and
// see what the entity writes to them.
struct Presence {
  explicit Presence(std::shared_ptr<const InteractionTypes> limits,
                    std::set<std::string> channels = {"CHAT"}, double logTime = 1000)
      : all(std::make_shared<InteractionMap>()),
        reserves(std::make_shared<InteractionMap>()),
        entity("ag1", "v1", logTime, std::move(limits), all, reserves, channels, "c1") {}

  // Work held by another presence of the same agent.
  void Elsewhere(const std::string& id, const std::string& type = "CHAT") {
    (*all)[type].insert_or_assign(id, Interaction(id, type).Campaign("c2").Build());
  }
  // Like Elsewhere, this bypasses the entity: its own maps and its state stay unchanged until the
  // next calculation.
  void ReservedElsewhere(const std::string& id) {
    (*reserves)["CHAT"].insert_or_assign(id, Interaction(id, "CHAT").Campaign("c2").Build());
  }

  // Both maps must be declared before the entity, because members are initialised in this order
  // and the entity's constructor takes the pointers and reads them.
  std::shared_ptr<InteractionMap> all;
  std::shared_ptr<InteractionMap> reserves;
  CAgentEntity entity;
};

TEST(Capabilities, LimitLevelsAndCounts) {
  struct Case {
    // A level of -1 is left out of the table and so has no limit, while 0 is entered as a real
    // limit.
    int vcc, member, campaign, system;
    int own, agentWide;
    int limit, used, available;
  };
  // In the row with VCC 3 and campaign 5, the VCC limit first sets 3 with 3 used. The campaign
  // limit then replaces both numbers with 5 and 1, which leaves 4.
  const Case cases[] = {
      {0, 1, -1, -1, 1, 2, 0, 2, -2},    // a VCC limit of 0 blocks the channel
      {2, 1, -1, -1, 1, 2, 1, 1, 0},     // member replaces a positive VCC limit
      {2, 5, -1, -1, 1, 2, 5, 1, 4},     // ... larger or smaller
      {-1, -1, -1, -1, 0, 2, -1, 2, -1}, // no limit anywhere
      {3, -1, -1, -1, 1, 2, 3, 2, 1},    // VCC limit counts the agent's whole work
      {3, -1, 5, -1, 1, 3, 5, 1, 4},     // campaign limit counts this presence
      {-1, -1, -1, 2, 0, 1, 2, 1, 1},    // system limit, agent-wide
      {2, -1, -1, 9, 0, 1, 2, 1, 1},     // a VCC limit outranks the system one
      {-1, 0, -1, 4, 0, 1, 0, 0, 0},     // member 0 with nothing held here
      {1, -1, -1, -1, 2, 2, 1, 2, -1},   // over the limit
  };
  for (const Case& c : cases) {
    LimitsBuilder limits;
    if (c.vcc >= 0) limits.Set("CHAT", "v1", "", "", c.vcc);
    if (c.member >= 0) limits.Set("CHAT", "v1", "c1", "ag1", c.member);
    if (c.campaign >= 0) limits.Set("CHAT", "v1", "c1", "", c.campaign);
    if (c.system >= 0) limits.Set("CHAT", "", "", "", c.system);
    Presence p(limits);
    for (int i = 0; i < c.own; ++i)
      p.entity.AddInteraction(Interaction("own" + std::to_string(i), "CHAT").Campaign("c1"));
    // Starts at c.own because AddInteraction has already put the entity's own chats in the
    // agent-wide map. With 1 own and 2 agent-wide, one more is added here.
    for (int i = c.own; i < c.agentWide; ++i) p.Elsewhere("other" + std::to_string(i));
    // Needed because the capabilities still date from the constructor, when nothing was held.
    p.entity.CalculateCapabilities();
    const auto& capability = p.entity.GetCapabilities().at("CHAT");
    // Names the row in a failure message, as all rows run through the same three checks.
    const std::string label = "vcc " + std::to_string(c.vcc) + " member " +
                              std::to_string(c.member) + " campaign " +
                              std::to_string(c.campaign) + " system " + std::to_string(c.system);
    EXPECT_EQ(capability.GetLimit(), c.limit) << label;
    EXPECT_EQ(capability.GetUsed(), c.used) << label;
    EXPECT_EQ(capability.GetAvailable(), c.available) << label;
  }
}

TEST(Capabilities, CallsAndVoicemailsShareCapacity) {
  Presence p(Limits().Set("CALL", "v1", "", "", 1).Set("VOICEMAIL", "v1", "", "", 1),
             {"CALL", "VOICEMAIL"});
  // Only a voicemail is held. The CALL count is 0, so the voicemail count stands in for it: 1 used
  // of 1, 0 available. VOICEMAIL counts it directly.
  p.Elsewhere("vm1", "VOICEMAIL");
  p.entity.CalculateCapabilities();
  EXPECT_EQ(p.entity.GetCapabilities().at("CALL").GetUsed(), 1);
  EXPECT_EQ(p.entity.GetCapabilities().at("CALL").GetAvailable(), 0);
  EXPECT_EQ(p.entity.GetCapabilities().at("VOICEMAIL").GetUsed(), 1);

  Presence none(Limits(), {});
  none.entity.CalculateCapabilities();
  EXPECT_TRUE(none.entity.GetCapabilities().empty());

  // A presence without a table (a map placeholder's) reads no limits.
  Presence noTable(nullptr);
  EXPECT_EQ(noTable.entity.GetCapabilities().at("CHAT").GetLimit(), -1);
  // Unlimited means -1 available, which is not 0, so the presence is not busy.
  EXPECT_EQ(noTable.entity.GetState(false), "IDLE");
}

TEST(States, RuleTable) {
  struct Case {
    // The four flags come first, in the order in which the rows list them and not in order of
    // priority: a break outranks online.
    bool offline, noAcd, inBreak, online;
    // Counts of chats and reserves held by this presence and by the agent's others.
    int here, reservedHere, elsewhere, reservedElsewhere;
    bool busy;
    std::string state, stateWithBreaks;
  };
  // The rows follow the order of the rules, and several also meet a weaker rule to show which one
  // wins. The first is offline, in break and holding a chat, and must be "OFFLINE". The row that
  // is busy with nothing held gets a limit of 0, which leaves 0 available.
  const Case cases[] = {
      {true, false, true, false, 1, 0, 0, 0, false, "OFFLINE", "OFFLINE"},
      {false, true, true, false, 1, 0, 0, 0, false, "NOACD", "NOACD"},
      {false, false, true, true, 1, 0, 0, 0, false, "NOT AVAILABLE", "Lunch"},
      {false, false, false, true, 1, 0, 0, 0, true, "ONLINE", "ONLINE"},
      {false, false, false, false, 1, 0, 0, 0, true, "BUSY", "BUSY"},
      {false, false, false, false, 1, 0, 1, 0, false, "ATTENDING", "ATTENDING"},
      {false, false, false, false, 0, 1, 1, 0, true, "RESERVED", "RESERVED"},
      {false, false, false, false, 0, 1, 1, 0, false, "RESERVED", "RESERVED"},
      {false, false, false, false, 0, 0, 1, 0, true, "BUSY CROSS CAMPAIGN", "BUSY CROSS CAMPAIGN"},
      {false, false, false, false, 0, 0, 1, 1, false, "ATTENDING CROSS CAMPAIGN",
       "ATTENDING CROSS CAMPAIGN"},
      {false, false, false, false, 0, 0, 0, 1, false, "RESERVED CROSS CAMPAIGN",
       "RESERVED CROSS CAMPAIGN"},
      {false, false, false, false, 0, 0, 0, 0, true, "BUSY CROSS CAMPAIGN", "BUSY CROSS CAMPAIGN"},
      {false, false, false, false, 0, 0, 0, 0, false, "IDLE", "IDLE"},
  };
  int row = 0;
  for (const Case& c : cases) {
    ++row;
    // Busy: a VCC limit equal to what the agent holds leaves 0 available.
    LimitsBuilder limits;
    // Reserves are left out of the sum because capacity counts interactions only.
    if (c.busy) limits.Set("CHAT", "v1", "", "", c.here + c.elsewhere);
    Presence p(limits);
    for (int i = 0; i < c.here; ++i)
      p.entity.AddInteraction(Interaction("h" + std::to_string(i), "CHAT").Campaign("c1"));
    for (int i = 0; i < c.reservedHere; ++i)
      p.entity.AddReserve(Interaction("r" + std::to_string(i), "CHAT").Campaign("c1"));
    for (int i = 0; i < c.elsewhere; ++i) p.Elsewhere("e" + std::to_string(i));
    for (int i = 0; i < c.reservedElsewhere; ++i) p.ReservedElsewhere("x" + std::to_string(i));
    // The flags are set after the work is in place. Each setter recalculates, so the last one
    // leaves a state that reflects all flags and all work.
    p.entity.SetOffline(c.offline, 2000);
    p.entity.SetInNoACD(c.noAcd, 2000);
    p.entity.SetInBreak(c.inBreak, 2000, "Lunch");
    p.entity.SetInOnline(c.online, 2000);
    EXPECT_EQ(p.entity.GetState(false), c.state) << "row " << row;
    EXPECT_EQ(p.entity.GetState(true), c.stateWithBreaks) << "row " << row;
    EXPECT_EQ(p.entity.IsBusy(), c.busy) << "row " << row;
  }

  Presence unnamedBreak(Limits());
  unnamedBreak.entity.SetInBreak(true, 2000, "");
  EXPECT_EQ(unnamedBreak.entity.GetState(false), "NOT AVAILABLE");
  EXPECT_EQ(unnamedBreak.entity.GetState(true), "");
  // The name passed when leaving a break is dropped, so both forms of the state are "IDLE" again.
  unnamedBreak.entity.SetInBreak(false, 2100, "Lunch");
  EXPECT_EQ(unnamedBreak.entity.GetState(true), "IDLE");

  // No channel means busy, and with nothing held here that falls through to the cross-campaign
  // state.
  Presence noChannels(Limits(), {});
  EXPECT_EQ(noChannels.entity.GetState(false), "BUSY CROSS CAMPAIGN");
}

TEST(States, TimeAccounting) {
  // With a limit of 2, the first chat leaves 1 available and gives "ATTENDING"; the second leaves
  // 0 and gives "BUSY".
  Presence p(Limits().Set("CHAT", "v1", "", "", 2));
  EXPECT_EQ(p.entity.GetState(false), "IDLE");
  // The constructor stamps the first state with the log time, 1000 by default.
  EXPECT_EQ(p.entity.GetLastStateChange(), 1000);
  EXPECT_EQ(p.entity.GetLogTimestamp(), 1000);

  p.entity.AddInteraction(Interaction("i1", "CHAT").Campaign("c1").Assigned(1100));
  // Adding the chat alone would leave the state at "IDLE".
  p.entity.CalculateState(1100);
  EXPECT_EQ(p.entity.GetState(false), "ATTENDING");
  p.entity.AddInteraction(Interaction("i2", "CHAT").Campaign("c1").Assigned(1150));
  // SetOccupation recalculates as well, so no separate CalculateState is needed for the second
  // chat.
  p.entity.SetOccupation(2, 1150);
  EXPECT_EQ(p.entity.GetState(false), "BUSY");
  EXPECT_EQ(p.entity.GetOccupation(), 2);
  // ATTENDING from 1100 to 1150 has booked 50, and the running BUSY span adds 1170 - 1150 = 20.
  EXPECT_DOUBLE_EQ(p.entity.GetSessionOccupiedTime(1170), 70);
  // The idle time from 1000 to 1100 does not count as unavailable, so this sum is also 70.
  EXPECT_DOUBLE_EQ(p.entity.GetSessionUnavailableTime(1170), 70);

  // A recomputation that keeps the state keeps its stamp and adds no time.
  p.entity.SetOccupation(3, 1180);
  EXPECT_EQ(p.entity.GetLastStateChange(), 1150);

  p.entity.RemoveInteraction("i1", "CHAT");
  p.entity.RemoveInteraction("i2", "CHAT");
  p.entity.CalculateState(1200);
  EXPECT_EQ(p.entity.GetState(false), "IDLE");
  // 50 attending and 50 busy are booked. No span is running while idle, so asking at 1300 adds
  // nothing.
  EXPECT_DOUBLE_EQ(p.entity.GetSessionOccupiedTime(1300), 100);
  EXPECT_DOUBLE_EQ(p.entity.GetSessionUnavailableTime(1300), 100);

  // Leaving a break that was never entered still moves the break time, but the state stays "IDLE"
  // and keeps its stamp of 1200.
  p.entity.SetInBreak(false, 1250, "ignored");
  EXPECT_EQ(p.entity.GetBreakStateTime(), 1250);
  EXPECT_EQ(p.entity.GetLastStateChange(), 1200);

  // Without channels the presence is busy from its start at 1000, so it has been unavailable for
  // 60 at 1060. "BUSY CROSS CAMPAIGN" does not count as occupied.
  Presence neverIdle(Limits(), {});
  EXPECT_DOUBLE_EQ(neverIdle.entity.GetSessionUnavailableTime(1060), 60);
  EXPECT_DOUBLE_EQ(neverIdle.entity.GetSessionOccupiedTime(1060), 0);
}

TEST(Interactions, AssignmentTimesAndRemoval) {
  Presence p(Limits());
  p.entity.AddInteraction(Interaction("i0", "CHAT").Campaign("c1"));
  // i0 is held but has no assignment time, so it must not appear as the oldest.
  EXPECT_TRUE(p.entity.GetOldestAssigned().empty());
  p.entity.AddInteraction(Interaction("i1", "CHAT").Campaign("c1").Assigned(500));
  p.entity.AddInteraction(Interaction("i2", "CHAT").Campaign("c1").Assigned(500));
  p.entity.AddInteraction(Interaction("i3", "CHAT").Campaign("c1").Assigned(700));
  // i1 and i2 share the time 500. Removing one lowers its count from 2 to 1, so 500 must remain
  // the oldest.
  p.entity.RemoveInteraction("i1", "CHAT");
  EXPECT_EQ(p.entity.GetOldestAssigned(), (std::map<std::string, double>{{"CHAT", 500}}));
  EXPECT_DOUBLE_EQ(p.entity.InteractionsAssignedTime(false), 0);  // i0 has no time
  p.entity.RemoveInteraction("i0", "CHAT");
  EXPECT_DOUBLE_EQ(p.entity.InteractionsAssignedTime(false), 500);
  EXPECT_DOUBLE_EQ(p.entity.InteractionsAssignedTime(true), 700);
  EXPECT_DOUBLE_EQ(p.entity.InteractionsStateTime(false), 500);
  p.entity.RemoveInteraction("i2", "CHAT");
  p.entity.RemoveInteraction("i3", "CHAT");
  // Removing an unknown id of an unknown type must do nothing.
  p.entity.RemoveInteraction("missing", "MAIL");

  EXPECT_TRUE(p.entity.GetOldestAssigned().empty());
  // The type stays behind with an empty map, and the checks below show that it does not count as
  // held work.
  ASSERT_EQ(p.entity.GetInteractions().count("CHAT"), 1u);
  EXPECT_TRUE(p.entity.GetInteractions().at("CHAT").empty());
  EXPECT_FALSE(p.entity.HasInteractionsInThisCampaign());
  EXPECT_FALSE(p.entity.HasInteractions());
  // The entity's removals must have reached the agent-wide map too.
  EXPECT_TRUE(p.all->at("CHAT").empty());
  EXPECT_DOUBLE_EQ(p.entity.InteractionsStateTime(false), 0);
  EXPECT_DOUBLE_EQ(p.entity.InteractionsStateTime(true), 0);
}

TEST(Interactions, StatesAndFilters) {
  Presence p(Limits());
  p.entity.AddInteraction(Interaction("i1", "CHAT").Campaign("c1").Assigned(910).State("Taken"));
  // The time 0 changes the state only; the wrap-up time stays unset.
  p.entity.ChangeInteractionState("i1", "CHAT", "Wrapup", 0);
  const auto& own = p.entity.GetInteractions().at("CHAT").at("i1");
  EXPECT_EQ(own.GetState(), "Wrapup");
  EXPECT_EQ(own.GetStateTime(), 0);  // no wrap-up time was given
  EXPECT_EQ(p.all->at("CHAT").at("i1").GetState(), "Taken");  // the agent-wide copy keeps it

  auto interaction = Interaction("i2", "CHAT").Assigned(100).Build();
  // A state other than "Taken" or "Wrapup" moves neither time, even with a positive timestamp.
  interaction.SetState("Other", 200);
  EXPECT_EQ(interaction.GetAssignedSince(), 100);
  interaction.SetState("Wrapup", 970);
  EXPECT_EQ(interaction.GetStateTime(), 970);
  // Back in "Taken", the state time is the new assignment time 150 and the wrap-up time of 970 no
  // longer shows.
  interaction.SetState("Taken", 150);
  EXPECT_EQ(interaction.GetStateTime(), 150);

  const double now = 1000;
  auto wrapup = Interaction("w", "CHAT").Assigned(900).Wrapup(970).State("Wrapup").Build();
  auto taken = Interaction("t", "CHAT").Assigned(910).State("Taken").Build();
  EXPECT_TRUE(wrapup.StateFilter("", 0, now));
  // In wrap-up since 970, so 970 + 60 = 1030 lies after 1000 and the filter fails, although the
  // assignment at 900 is old enough.
  EXPECT_FALSE(wrapup.StateFilter("", 60, now));
  EXPECT_TRUE(taken.StateFilter("", 60, now));
  // 910 + 90 is exactly 1000 and still passes; 91 gives 1001 and fails.
  EXPECT_TRUE(taken.StateFilter("Taken", 90, now));
  EXPECT_FALSE(taken.StateFilter("Taken", 91, now));
  EXPECT_FALSE(taken.StateFilter("Wrapup", 0, now));
  // The time 0 leaves the assignment at 910, so the chat has been taken for 90 at 1000 and passes
  // the filter of 60.
  p.entity.ChangeInteractionState("i1", "CHAT", "Taken", 0);
  EXPECT_TRUE(p.entity.InteractionsStateFilter("Taken", 60, now));
  EXPECT_FALSE(p.entity.InteractionsStateFilter("Wrapup", 0, now));

  const JSONObject status = wrapup.GetAgentServiceStatus();
  EXPECT_EQ(status["type"].toString(), "CHAT");
  EXPECT_EQ(status["campaign"].toString(), "");
  EXPECT_EQ(status["address"].toString(), "");
  EXPECT_EQ(status["assignmentTime"].GetType(), JSONObject::JST_DOUBLE);
  // The status gives the assignment time even in wrap-up, and not the wrap-up time of 970.
  EXPECT_EQ(status["assignmentTime"].toDouble(), 900);
  EXPECT_TRUE(status["inWrapup"].toBool());
}

TEST(Interactions, ReservesAndNotResumable) {
  Presence p(Limits());
  p.entity.AddReserve(Interaction("r1", "CHAT").Initiative("OUTBOUND"));
  // The same id replaces the first reserve, so the agent-wide map must hold one and not two.
  p.entity.AddReserve(Interaction("r1", "CHAT").Initiative("OUTBOUND"));
  EXPECT_TRUE(p.entity.HasReservesInThisCampaign());
  EXPECT_EQ(p.reserves->at("CHAT").size(), 1u);
  p.entity.CleanReserves();
  EXPECT_FALSE(p.entity.HasReservesInThisCampaign());
  EXPECT_TRUE(p.entity.HasReserves());  // the agent empties its own map

  p.entity.AddNotResumableInteraction("CHAT", 2);
  // The second count replaces the first, giving 3 and not 5.
  p.entity.AddNotResumableInteraction("CHAT", 3);
  EXPECT_EQ(p.entity.GetNotResumableInteractions(), (std::map<std::string, int>{{"CHAT", 3}}));
  EXPECT_EQ(p.entity.GetVCC(), "v1");
}

TEST(Presences, FlagsReachTheWholeTree) {
  auto all = std::make_shared<InteractionMap>();
  auto reserves = std::make_shared<InteractionMap>();
  auto limits = Limits().Build();
  // All three levels get the same limits and the same agent-wide maps, as the presences of one
  // agent do.
  CAgentCampaign campaign("ag1", "v1", 1000, limits, all, reserves, {"CHAT"}, "c1");
  CAgentAccount account("ag1", "v1", 1000, limits, all, reserves, {"CHAT"}, "c1");
  // The tree is built from the bottom up: the level and the skills are in the account before it is
  // placed in the campaign.
  account.AddChild("al1", CAgentAttentionLevel("ag1", "v1", 1000, limits, all, reserves,
                                               {"CHAT"}, "c1"));
  account.AddRequiredSkills({"es"});
  campaign.AddChild("a1", account);

  campaign.SetInBreak(true, 1100, "Lunch");
  // The checks read the account held by the campaign, not the local one it was added from.
  const CAgentAccount& placed = campaign.GetAccounts().at("a1");
  const CAgentAttentionLevel& level = placed.GetAttentionLevels().at("al1");
  EXPECT_EQ(campaign.GetState(true), "Lunch");
  EXPECT_EQ(placed.GetState(true), "Lunch");
  EXPECT_EQ(level.GetState(true), "Lunch");
  // The setter's time must reach the lowest level too: the state stamp moves there from 1000 to
  // 1100.
  EXPECT_EQ(level.GetLastStateChange(), 1100);
  EXPECT_EQ(level.GetBreakStateTime(), 1100);
  EXPECT_EQ(placed.GetRequiredSkills(), (std::set<std::string>{"es"}));

  campaign.SetInBreak(false, 1200, "");
  // From here each flag outranks the one before it, and the earlier ones stay set. The last state
  // therefore also shows that offline wins over the other two.
  campaign.SetInOnline(true, 1300);
  EXPECT_EQ(level.GetState(false), "ONLINE");
  campaign.SetInNoACD(true, 1400);
  EXPECT_EQ(placed.GetState(false), "NOACD");
  campaign.SetOffline(true, 1500);
  EXPECT_EQ(level.GetState(false), "OFFLINE");
  EXPECT_EQ(level.GetLastStateChange(), 1500);

  // Placeholders hold a map slot only and must stay harmless.
  CAgentEntity placeholder;
  // A placeholder has no agent-wide maps, so the chat is stored in its own map only.
  placeholder.AddInteraction(Interaction("i", "CHAT"));
  placeholder.CalculateState(5);
  EXPECT_EQ(placeholder.GetState(false), "BUSY");  // no channel: no capacity
}

TEST(Records, TypeCampaignOrdersByTypeThenCampaign) {
  std::map<TypeCampaign, int> counts;
  // The entries are added out of order, so the expected sequence can only come from the key's
  // ordering.
  counts[TypeCampaign("CHAT", "b")] = 1;
  counts[TypeCampaign("CALL", "z")] = 2;
  counts[TypeCampaign("CHAT", "a")] = 3;
  auto it = counts.begin();
  // CALL with campaign z comes before CHAT with campaign a, so the type decides first and the
  // campaign only within a type.
  EXPECT_EQ(it->first.type + it->first.campaign, "CALLz");
  ++it;
  EXPECT_EQ(it->first.type + it->first.campaign, "CHATa");
  EXPECT_EQ(AgentState("BUSY").state, "BUSY");
  EXPECT_EQ(AssignedInteractionsAccountAL(3).interactions, 3);
  EXPECT_EQ(AssignedInteractionsAccountAL().interactions, 0);
}

}  // namespace
