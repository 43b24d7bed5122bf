/*
 * Replays agent events in batches and checks the agent record together with the counters of its
 * campaigns. Tests feed events to Replay, whose Batch applies them to one agent, carries the
 * differences over to the campaigns and then checks the invariants, so these are tested after
 * every batch. Event times must not fall from one event to the next, unless a test is about late
 * events, because the agent drops what is older than the last applied one. Later tests feed
 * unreadable, mistyped and null members, and the last one covers logout and reserves outside the
 * timeline.
 */
#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <vector>

#include "Quillet.h"
#include "builders.h"
#include "data.h"
#include "events.h"
#include "log_capture.h"
#include "realtime_agents.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

typedef CAgentTestAccess Access;

// The members shared by the request, wrap-up and end of one call, without braces, to be passed to
// Ev as the rest of an event. Id, type, account and level must agree across them, or the end would
// not find what the request added.
const char* kCall1 =
    R"("campaign":"sales","type":"CALL","interactionID":"call1","accountID":"phone",)"
    R"("use_attention_level":"vip","initiative":"INBOUND")";

// Serves campaigns, accounts and attention levels alike. The counts per state must add up to the
// number of agents, and those outside "OFFLINE" to the logged ones: one agent in "IDLE" gives 1
// and 1, the same agent offline gives 1 and 0.
template <typename Entity>
void ExpectCountsAddUp(const Entity& entity, size_t agents, uint32_t logged,
                       const std::string& where) {
  uint32_t total = 0, online = 0;
  for (const auto& state : entity.GetAgentsPerState()) {
    total += state.second;
    if (state.first != "OFFLINE") online += state.second;
  }
  EXPECT_EQ(total, agents) << where;
  EXPECT_EQ(logged, online) << where;
}

// Replays batches of events into one agent as the polling thread does and
// keeps the campaign counters in step.
struct Replay {
  // The limits, one call and three chats, decide the states expected below: a single call uses up
  // the calls but leaves chats free. "web" has no "vip" level and "support" has no levels at all.
  Replay()
      : campaigns(Campaigns({Campaign("sales")
                                 .Account("phone", "CALL")
                                 .AL("vip")
                                 .AL("std")
                                 .Skill("es")
                                 .Account("web", "CHAT")
                                 .AL("std"),
                             Campaign("support").Account("mail", "MAIL")})),
        agent(Agent("ag1")
                  .Limits(Limits().Set("CALL", "v1", "", "", 1).Set("CHAT", "v1", "", "", 3))
                  .AccountTypes("sales", {"CALL", "CHAT"})
                  .AccountTypes("support", {"MAIL"})
                  .Perm("sales@v1", "interaction")
                  .Perm("support@v1", "interaction")
                  .ALs("sales", {"vip", "std"})
                  .ALs("support", {})) {
    // The agent has to be on the campaigns' own lists too, or their counts per state would have
    // nobody to move.
    campaigns["sales"].AddAgent("ag1", {"vip", "std"});
    campaigns["support"].AddAgent("ag1", {});
  }

  // Takes a snapshot of states and assigned interactions, applies the events, and passes just the
  // net change to the campaigns. A request and its end within one batch therefore leave the
  // assigned counts alone.
  void Batch(const std::vector<JSONObject>& events) {
    const auto statesBefore = agent.GetStateOnAllCampaigns();
    const auto assignedBefore = agent.GetAssignedByTypeAndCampaign();
    for (size_t i = 0; i < events.size(); ++i)
      agent.AddEvent(events[i], campaigns, static_cast<int>(i));
    CarryStates(statesBefore, agent.GetStateOnAllCampaigns(), campaigns);
    auto assignedAfter = agent.GetAssignedByTypeAndCampaign();
    // A key that is gone afterwards counts as 0, so the end of a single call gives 0 - 1 = -1.
    // Handled keys are erased from the copy, which leaves the second loop with the new ones.
    for (const auto& entry : assignedBefore) {
      const int now = assignedAfter.count(entry.first) ? assignedAfter[entry.first] : 0;
      assignedAfter.erase(entry.first);
      if (now != entry.second)
        campaigns[entry.first.campaign].ChangeAssignedInteractions(entry.first.type,
                                                                   now - entry.second);
    }
    for (const auto& entry : assignedAfter)
      campaigns[entry.first.campaign].ChangeAssignedInteractions(entry.first.type, entry.second);
    ExpectInvariants();
  }

  // Checks the campaigns' counters on each level, then that each interaction held by a presence is
  // also in the agent-wide map. The reverse is not checked.
  void ExpectInvariants() const {
    for (const auto& campaign : campaigns) {
      const CCampaign& c = campaign.second;
      ExpectCountsAddUp(c, c.GetAgents().size(), c.GetLoggedAgents(), campaign.first);
      for (const auto& account : c.GetConfiguredAccounts()) {
        ExpectCountsAddUp(account.second, account.second.GetAgents().size(),
                          account.second.GetLoggedAgents(), account.first);
        for (const auto& level : account.second.GetAttentionLevels())
          ExpectCountsAddUp(level.second, level.second.GetAgents().size(),
                            level.second.GetLoggedAgents(), level.first);
      }
    }
    const CAgentEntity::InteractionMap& all = *Access::AllInteractions(agent);
    auto inAgentWideMap = [&all](const CAgentEntity& presence) {
      for (const auto& byType : presence.GetInteractions())
        for (const auto& interaction : byType.second)
          EXPECT_TRUE(all.count(byType.first) && all.at(byType.first).count(interaction.first))
              << interaction.first;
    };
    for (const auto& campaign : Access::Campaigns(agent)) {
      inAgentWideMap(campaign.second);
      for (const auto& account : campaign.second.GetAccounts()) {
        inAgentWideMap(account.second);
        for (const auto& level : account.second.GetAttentionLevels()) inAgentWideMap(level.second);
      }
    }
  }

  // Throws when the agent is not on the campaign. The reference holds until an event replaces or
  // removes the presence, which a login or logout does with all of them.
  const CAgentCampaign& Presence(const std::string& campaign) const {
    return Access::Campaigns(agent).at(campaign);
  }
  // A state without an entry in the map counts as 0, so tests can ask for states nobody is in.
  uint32_t Count(const std::string& campaign, const std::string& state) const {
    const auto& perState = campaigns.at(campaign).GetAgentsPerState();
    return perState.count(state) ? perState.at(state) : 0;
  }

  CampaignMap campaigns;
  CAgent agent;
};

// The agent's own Debug lines, without those of the channel-limit table.
std::vector<std::string> AgentLines(const LogCapture& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log.Lines(Quillet::LEVEL_DEBUG))
    if (line.rfind("CAgent::", 0) == 0) lines.push_back(line);
  return lines;
}

// Both campaigns start with occupation 0. "support" has no interactionList, which makes no
// difference while there are no slots to count.
JSONObject Login(double t, const std::string& state) {
  return Ev("AgentLogin", t,
            R"("initialState":")" + state +
                R"(","vcc":"v1","campaigns":{)"
                R"("sales":{"interactions":{},"interactionList":{}},)"
                R"("support":{"interactions":{}}})");
}

// Follows one call through request, wrap-up and end, then a break, a swap and the logout. The
// steps build on each other, so times and occupations expected later depend on the earlier
// batches.
TEST(AgentEvents, WorkingDayTimeline) {
  LogCapture log;
  Replay replay;
  CAgent& agent = replay.agent;

  replay.Batch({Login(1000, "ACTIVE")});
  EXPECT_TRUE(agent.IsLoggedIn());
  EXPECT_EQ(agent.GetState(), "ACTIVE");
  EXPECT_EQ(agent.GetLastLoginTimestamp(), 1000);
  EXPECT_EQ(agent.GetStateOnCampaign("sales", false), "IDLE");
  EXPECT_EQ(agent.GetStateOnAL("sales", "phone", "vip", false), "IDLE");
  EXPECT_EQ(replay.Count("sales", "IDLE"), 1u);
  EXPECT_EQ(replay.Count("sales", "OFFLINE"), 0u);
  EXPECT_EQ(replay.campaigns["sales"].GetLoggedAgents(), 1u);

  replay.Batch({Ev("RequestAttention", 1010, kCall1)});
  // One call uses up the call limit of 1; chats are still free on the campaign.
  EXPECT_EQ(agent.GetStateOnCampaign("sales", false), "ATTENDING");
  EXPECT_EQ(agent.GetStateOnAccount("sales", "phone", false), "BUSY");
  EXPECT_EQ(agent.GetStateOnAL("sales", "phone", "vip", false), "BUSY");
  // "std" holds no call itself, but the one on "vip" has used up the limit for the type they
  // share.
  EXPECT_EQ(agent.GetStateOnAL("sales", "phone", "std", false), "BUSY CROSS CAMPAIGN");
  EXPECT_EQ(agent.GetStateOnAccount("sales", "web", false), "ATTENDING CROSS CAMPAIGN");
  EXPECT_EQ(agent.GetStateOnCampaign("support", false), "ATTENDING CROSS CAMPAIGN");
  EXPECT_EQ(replay.Presence("sales").GetOccupation(), 1);
  EXPECT_EQ(replay.Presence("sales").GetAccounts().at("phone").GetOccupation(), 1);
  EXPECT_EQ(Access::TotalOccupation(agent), 1);
  EXPECT_EQ(agent.GetInteractionAssignedTimeOnAL("sales", "phone", "vip", true), 1010);
  EXPECT_EQ(replay.Count("sales", "ATTENDING"), 1u);
  EXPECT_EQ(replay.campaigns["sales"].GetAssignedInteractionsPerType().at("CALL"), 1);
  EXPECT_EQ(
      replay.campaigns["sales"].GetConfiguredAccounts().at("phone").GetAgentsPerState().at("BUSY"),
      1u);

  replay.Batch({Ev("AttentionInWrapup", 1020, kCall1)});
  EXPECT_EQ(replay.Presence("sales").GetInteractions().at("CALL").at("call1").GetState(), "Wrapup");
  EXPECT_EQ(agent.GetInteractionStateTimeOnCampaign("sales", true), 1020);
  // The agent-wide record keeps its state.
  EXPECT_EQ(Access::AllInteractions(agent)->at("CALL").at("call1").GetState(), "Taken");

  replay.Batch({Ev("AttentionEnd", 1030, kCall1)});
  EXPECT_EQ(agent.GetStateOnCampaign("sales", false), "IDLE");
  EXPECT_EQ(replay.Presence("sales").GetOccupation(), 0);
  EXPECT_EQ(Access::TotalOccupation(agent), 0);
  EXPECT_EQ(replay.campaigns["sales"].GetAssignedInteractionsPerType().count("CALL"), 0u);
  // Occupied from the request at 1010 to the end at 1030, so 20; asking at 2000 adds nothing for
  // the idle time since.
  EXPECT_EQ(agent.GetSessionOccupiedTimeOnCampaign("sales", 2000), 20);

  replay.Batch({Ev("ChangeAgentState", 1040, R"("state":"Lunch")")});
  // "Lunch" is neither "ONLINE" nor "ACTIVE" and so a break: without breaks it reads "NOT
  // AVAILABLE", with them its own name.
  EXPECT_EQ(agent.GetStateOnCampaign("sales", false), "NOT AVAILABLE");
  EXPECT_EQ(agent.GetStateOnAL("sales", "web", "std", true), "Lunch");
  EXPECT_EQ(agent.GetLastGlobalStateChange(), 1040);
  EXPECT_EQ(replay.Count("sales", "NOT AVAILABLE"), 1u);

  // All three events go through in one batch: the state returns to "ACTIVE", call1 is requested
  // again and the swap replaces it by call2. The occupation goes 0, 1, 0, 1.
  replay.Batch(
      {Ev("ChangeAgentState", 1050, R"("state":"ACTIVE")"), Ev("RequestAttention", 1060, kCall1),
       Ev("AttentionSwapped", 1070,
          R"("campaign":"sales","type":"CALL","oldInteractionID":"call1",)"
          R"("newInteractionID":"call2","accountID":"phone","use_attention_level":"vip")")});
  const auto& calls = replay.Presence("sales")
                          .GetAccounts()
                          .at("phone")
                          .GetAttentionLevels()
                          .at("vip")
                          .GetInteractions()
                          .at("CALL");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls.at("call2").GetAssignedSince(), 1070);
  EXPECT_EQ(replay.Presence("sales").GetOccupation(), 1);
  EXPECT_EQ(Access::TotalOccupation(agent), 1);
  EXPECT_EQ(Access::AllInteractions(agent)->at("CALL").count("call1"), 0u);

  // The event lists "sales" alone, so its presence is rebuilt and marked offline while "support"
  // has none left; both must read as "OFFLINE".
  replay.Batch(
      {Ev("AgentLogout", 1080, R"("vcc":"v1","campaigns":{"sales":{"interactions":{}}})")});
  EXPECT_FALSE(agent.IsLoggedIn());
  EXPECT_EQ(agent.GetState(), "OFFLINE");
  EXPECT_EQ(agent.GetStateOnCampaign("sales", false), "OFFLINE");  // kept, marked offline
  EXPECT_EQ(agent.GetStateOnAccount("sales", "phone", false), "OFFLINE");
  EXPECT_EQ(agent.GetStateOnCampaign("support", false), "OFFLINE");  // not in the event
  EXPECT_EQ(agent.GetLastStateChange("sales", "", ""), 1080);
  EXPECT_EQ(replay.Count("sales", "OFFLINE"), 1u);
  EXPECT_EQ(replay.campaigns["sales"].GetLoggedAgents(), 0u);

  const std::vector<std::string> debug = AgentLines(log);
  // Just the beginning of the log is compared line by line, up to the first AttentionEnd; the last
  // line is checked on its own.
  const std::vector<std::string> expected = {
      "CAgent::AddEvent - Processing event of type: 'AgentLogin'",
      "CAgent::AddEvent - Setting occupation: '0' for agent: 'ag1' on campaign: 'sales', "
      "processing event: 'AgentLogin'",
      "CAgent::AddEvent - Setting occupation: '0' for agent: 'ag1' on campaign: 'support', "
      "processing event: 'AgentLogin'",
      "CAgent::AddEvent - Total occupation: '0' for agent: 'ag1' on every campaign, processing "
      "event: 'AgentLogin'",
      "CAgent::AddEvent - Processing event of type: 'RequestAttention'",
      "CAgent::ProcessRequestAttentionEvent - Setting occupation: '1' for agent: 'ag1', "
      "processing event: 'RequestAttention'",
      "CAgent::ProcessRequestAttentionEvent - Found interaction: call1 of type: 'CALL' for "
      "campaign: 'sales' for agent: 'ag1', processing event: 'RequestAttention'",
      "CAgent::AddEvent - Processing event of type: 'AttentionInWrapup'",
      "CAgent::ProcessAttentionInWrapupEvent - for agent: 'ag1', processing event: "
      "'AttentionInWrapup'",
      "CAgent::AddEvent - Processing event of type: 'AttentionEnd'",
      "CAgent::ProcessAttentionEndEvent - Setting occupation: '0' for agent: 'ag1', processing "
      "event: 'AttentionEnd'",
  };
  // Without this stop, begin() + expected.size() could point past the end of a shorter log.
  ASSERT_GE(debug.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(debug.begin(), debug.begin() + expected.size()), expected);
  EXPECT_EQ(debug.back(),
            "CAgent::AddEvent - Total occupation: '0' for agent: 'ag1' on every campaign, "
            "processing event: 'AgentLogout'");
  EXPECT_TRUE(log.Lines(Quillet::LEVEL_WARNING).empty());
}

// Sets the two ways of counting against each other: the campaign counts slots, 1 call and 2 chats,
// while accounts and levels count listed entries. h2 names no level, so "web" holds 2 but its
// "std" holds 1.
TEST(AgentEvents, LoginRebuildsPresencesFromTheEvent) {
  LogCapture log;
  Replay replay;
  const std::string campaigns =
      R"("campaigns":{"sales":{"interactions":{"CALL":1,"CHAT":2},"interactionList":{)"
      R"("c7":{"type":"CALL","accountID":"phone","use_attention_level":"vip","assignedSince":990},)"
      R"("h1":{"type":"CHAT","accountID":"web","use_attention_level":"std","assignedSince":995,"inWrapup":true},)"
      R"("h2":{"type":"CHAT","accountID":"web","assignedSince":996}}}})";
  replay.Batch({Ev("AgentLogin", 1000, R"("initialState":"ONLINE",)" + campaigns)});
  const CAgentCampaign& sales = replay.Presence("sales");
  EXPECT_EQ(sales.GetOccupation(), 3);                          // slots
  EXPECT_EQ(sales.GetAccounts().at("web").GetOccupation(), 2);  // listed interactions
  EXPECT_EQ(sales.GetAccounts().at("web").GetAttentionLevels().at("std").GetOccupation(), 1);
  EXPECT_EQ(sales.GetAccounts().at("phone").GetAttentionLevels().at("std").GetOccupation(), 0);
  EXPECT_TRUE(sales.GetNotResumableInteractions().empty());
  EXPECT_EQ(sales.GetInteractions().at("CHAT").at("h1").GetState(), "Wrapup");
  EXPECT_EQ(sales.GetInteractions().at("CHAT").at("h2").GetState(), "Taken");
  EXPECT_EQ(replay.agent.GetStateOnCampaign("sales", false), "ONLINE");
  EXPECT_EQ(Access::TotalOccupation(replay.agent), 3);
  EXPECT_EQ(AgentLines(log).at(2),
            "CAgent::AddEvent - Found interaction of type: 'CALL' for campaign: 'sales' and "
            "account: 'phone' processing event: 'AgentLogin'");

  // Counts without a list cannot be resumed; accounts then count nothing.
  replay.Batch(
      {Ev("AgentLogin", 1100,
          R"("initialState":"NOACD","campaigns":{"sales":{"interactions":{"CALL":2,"MAIL":0}}})")});
  // The second login replaced the presence, so `sales` from above must not be used any more. The
  // MAIL count of 0 leaves no entry, and the 2 slots of CALL do not reach the account "phone".
  const CAgentCampaign& again = replay.Presence("sales");
  EXPECT_EQ(again.GetNotResumableInteractions(), (std::map<std::string, int>{{"CALL", 2}}));
  EXPECT_EQ(again.GetAccounts().at("phone").GetOccupation(), 0);
  EXPECT_EQ(Access::Campaigns(replay.agent).count("support"), 0u);
  EXPECT_EQ(replay.agent.GetStateOnCampaign("sales", true), "NOACD");
}

// Each state is read twice on the same level: `presence` is what shows without breaks,
// `withBreaks` what shows with them.
TEST(AgentEvents, GlobalStateFlags) {
  struct Case {
    const char* state;
    const char* presence;
    const char* withBreaks;
  };
  const Case cases[] = {
      {"ONLINE", "ONLINE", "ONLINE"},
      {"ACTIVE", "IDLE", "IDLE"},
      {"NOACD", "NOACD", "NOACD"},  // also a break, shown as NOACD
      {"Training", "NOT AVAILABLE", "Training"},
  };
  for (const Case& c : cases) {
    Replay replay;
    replay.Batch({Login(1000, "ACTIVE"),
                  Ev("ChangeAgentState", 1001, std::string(R"("state":")") + c.state + "\"")});
    EXPECT_EQ(replay.agent.GetStateOnAL("sales", "phone", "vip", false), c.presence) << c.state;
    EXPECT_EQ(replay.agent.GetStateOnAL("sales", "phone", "vip", true), c.withBreaks) << c.state;
    EXPECT_EQ(replay.agent.GetState(), c.state);
  }
}

TEST(AgentEvents, CampaignMembershipAndOccupationBounds) {
  Replay replay;
  CAgent& agent = replay.agent;
  replay.Batch(
      {Login(1000, "ACTIVE"), Ev("RemoveAgentFromCampaign", 1001, R"("campaign":"support")")});
  EXPECT_EQ(Access::Campaigns(agent).count("support"), 0u);
  // Removal takes the presence from the agent, not the agent from the campaign, which therefore
  // counts it as offline.
  EXPECT_EQ(replay.Count("support", "OFFLINE"), 1u);

  // Ending what was never requested: the campaign goes below 0, the total does not.
  replay.Batch({Ev("AttentionEnd", 1002, kCall1)});
  EXPECT_EQ(replay.Presence("sales").GetOccupation(), -1);
  EXPECT_EQ(Access::TotalOccupation(agent), 0);

  replay.Batch({Ev("AddAgentToCampaign", 1003, R"("campaign":"support","vcc":"v1")"),
                Ev("RequestAttention", 1004,
                   R"("campaign":"support","type":"MAIL","interactionID":"m1","accountID":"mail")"),
                Ev("RequestAttention", 1005,
                   R"("campaign":"sales","type":"CHAT","interactionID":"h1","accountID":"web")")});
  EXPECT_EQ(agent.GetStateOnCampaign("support", false), "ATTENDING");
  // The earlier end left "sales" at -1 and the total at 0. The two requests bring "sales" to 0,
  // "support" to 1 and the total to 2.
  EXPECT_EQ(Access::TotalOccupation(agent), 2);
  EXPECT_EQ(replay.Count("support", "ATTENDING"), 1u);
  // Its occupation (1) is below the total (2): the total falls by it.
  replay.Batch({Ev("RemoveAgentFromCampaign", 1006, R"("campaign":"support")")});
  EXPECT_EQ(Access::TotalOccupation(agent), 1);
  replay.Batch({Ev("RemoveAgentFromCampaign", 1008, R"("campaign":"sales")")});
  // "sales" stands at 0 after its -1 and the one request, so its removal takes nothing from the
  // total.
  EXPECT_EQ(Access::TotalOccupation(agent), 1);

  // An occupation not below the total leaves a total of 0.
  Replay slots;
  // Two slots make both the campaign's occupation and the total 2; 2 is not below 2, so the total
  // becomes 0.
  slots.Batch({Ev("AgentLogin", 1000,
                  R"("initialState":"ACTIVE","campaigns":{"sales":{"interactions":{"CHAT":2}},)"
                  R"("support":{"interactions":{}}})"),
               Ev("RemoveAgentFromCampaign", 1001, R"("campaign":"sales")")});
  EXPECT_EQ(Access::TotalOccupation(slots.agent), 0);

  // Events about campaigns the agent is not on only move the ordering state.
  replay.Batch(
      {Ev("RequestAttention", 1009, kCall1),
       Ev("AttentionSwapped", 1010,
          R"("campaign":"sales","type":"CALL","oldInteractionID":"call1","newInteractionID":"x")"),
       Ev("SomethingElse", 1011)});
  // The handlers return when the campaign is not found, and a name that matches no handler does
  // nothing, yet AddEvent has recorded each time, the last being 1011.
  EXPECT_TRUE(Access::Campaigns(agent).empty());
  EXPECT_EQ(agent.GetLastEventTimestamp(), 1011);
}

// Feeds one timeline in overlapping batches, as repeated polling would, and expects no chat to be
// counted twice.
TEST(AgentEvents, EachEventIsAppliedOnce) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> batches;  // indexes into the timeline
    int occupation;                         // calls held at the end
    double lastEvent;
  };
  // 0 login, 1 and 2 two requests at the same time, 3 a later one.
  const std::vector<JSONObject> timeline = {
      Login(1000, "ACTIVE"),
      Ev("RequestAttention", 1010,
         R"("campaign":"sales","type":"CHAT","interactionID":"h1","accountID":"web")"),
      Ev("RequestAttention", 1010,
         R"("campaign":"sales","type":"CHAT","interactionID":"h2","accountID":"web")"),
      Ev("RequestAttention", 1020,
         R"("campaign":"sales","type":"CHAT","interactionID":"h3","accountID":"web")"),
  };
  // Events 1 and 2 share the time 1010. When 2 first comes in a later batch, 1 is known by its
  // text and skipped while 2 is applied; 3 at 1020 then makes the occupation 3. After {0, 3},
  // events 1 and 2 are older than 1020 and dropped, although never applied.
  const Case cases[] = {
      {"one batch", {{0, 1, 2, 3}}, 3, 1020},
      // Every cycle reads again from the last applied time on.
      {"last event read again first", {{0, 1}, {1, 3}}, 2, 1020},
      {"last event read again alone", {{0, 3}, {3}, {3}}, 1, 1020},
      {"same time, later batch brings a new one", {{0, 1}, {1, 2}, {1, 2, 3}}, 3, 1020},
      {"older events are skipped", {{0, 3}, {1, 2}}, 1, 1020},
      {"both at one time read again", {{0, 1, 2}, {1, 2}, {2, 1}}, 2, 1010},
  };
  for (const Case& c : cases) {
    Replay replay;
    for (const auto& batch : c.batches) {
      std::vector<JSONObject> events;
      for (int i : batch) events.push_back(timeline[i]);
      replay.Batch(events);
    }
    // The same number must show on the campaign, the account and the agent; a repeat applied on
    // one of them alone would show up here.
    EXPECT_EQ(replay.Presence("sales").GetOccupation(), c.occupation) << c.what;
    EXPECT_EQ(replay.Presence("sales").GetAccounts().at("web").GetOccupation(), c.occupation)
        << c.what;
    EXPECT_EQ(Access::TotalOccupation(replay.agent), c.occupation) << c.what;
    EXPECT_EQ(replay.agent.GetLastEventTimestamp(), c.lastEvent) << c.what;
  }
}

// Covers both ways of being skipped: 1050 is older than the last event, and the second one repeats
// the text applied at 1100.
TEST(AgentEvents, SkippedEventsLeaveNoTrace) {
  LogCapture log;
  Replay replay;
  replay.Batch({Login(1000, "ACTIVE"), Ev("ChangeAgentState", 1100, R"("state":"Lunch")")});
  const size_t lines = AgentLines(log).size();
  const double stamp = replay.agent.GetLastStateChange("sales", "", "");
  replay.Batch({Ev("ChangeAgentState", 1050, R"("state":"ACTIVE")"),
                Ev("ChangeAgentState", 1100, R"("state":"Lunch")")});
  EXPECT_EQ(AgentLines(log).size(), lines);
  EXPECT_EQ(replay.agent.GetState(), "Lunch");
  EXPECT_EQ(replay.agent.GetLastStateChange("sales", "", ""), stamp);
}

// Each case fails one of the header checks. "2000" as a text is refused as well: the timestamp is
// not converted, though members after the header are read leniently.
TEST(AgentEvents, UnreadableEventsAreRefused) {
  const std::vector<std::pair<std::string, JSONObject>> cases = {
      {"not an object", JSONObject::StaticParse("[1,2]")},
      {"no name", JSONObject::StaticParse(R"({"timestamp":2000})")},
      {"name not a text", JSONObject::StaticParse(R"({"event":7,"timestamp":2000})")},
      {"no timestamp", JSONObject::StaticParse(R"({"event":"ChangeAgentState","state":"ONLINE"})")},
      {"timestamp as text",
       JSONObject::StaticParse(
           R"({"event":"ChangeAgentState","timestamp":"2000","state":"ONLINE"})")},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Replay replay;
    replay.Batch({Login(1000, "ACTIVE"), Ev("RequestAttention", 1010, kCall1)});
    // A copy taken after the request serves as the yardstick: state, time stamp and service status
    // must equal it after the refused event.
    const CAgent before = replay.agent;
    replay.Batch({c.second});
    const std::vector<std::string> warnings = log.Lines(Quillet::LEVEL_WARNING);
    // Has to stop the case at a wrong count, since warnings[0] is read next.
    ASSERT_EQ(warnings.size(), 1u) << c.first;
    EXPECT_EQ(warnings[0].rfind("CAgent::AddEvent - Refused ", 0), 0u) << warnings[0];
    EXPECT_EQ(replay.agent.GetLastEventTimestamp(), before.GetLastEventTimestamp()) << c.first;
    EXPECT_EQ(replay.agent.GetState(), before.GetState()) << c.first;
    EXPECT_EQ(replay.agent.ApplyStateChange(0).IsEmpty(), true) << c.first;
    EXPECT_EQ(Access::TotalOccupation(replay.agent), 1) << c.first;
    EXPECT_EQ(replay.agent.GetAgentServiceStatus(), before.GetAgentServiceStatus()) << c.first;
  }
}

// Past the header every member takes its lenient reading (a count that is no
// number is 0, a missing member is absent): an odd login is still a login,
// and the agent's later events are applied on its campaigns.
TEST(AgentEvents, OddLoginsAreStillLogins) {
  // `slots` and `listed` are checked apart because they come from different members of the login:
  // an interaction may be listed with no slot counted, and the other way round.
  struct Case {
    const char* what;
    const char* sales;  // the login's entry for the campaign
    int slots;          // campaign occupation
    int listed;         // interactions listed on the account "web"
  };
  // The text "2" reads as 0, so just the chat's 1 is left. 1e12 is cut to INT_MAX, and adding the
  // later request must stay there instead of overflowing.
  const Case cases[] = {
      {"slot count as text", R"({"interactions":{"CALL":"2","CHAT":1}})", 1, 0},
      {"no interactions member", "{}", 0, 0},
      {"interactions an array", R"({"interactions":[1,2]})", 0, 0},
      {"count beyond int", R"({"interactions":{"CHAT":1e12},"interactionList":{}})", INT_MAX, 0},
      {"listed without assignedSince",
       R"({"interactions":{"CHAT":1},"interactionList":{"h1":{"type":"CHAT","accountID":"web"}}})",
       1, 1},
      {"assigned and wrap-up as texts",
       R"({"interactions":{},"interactionList":{"h1":{"type":"CHAT","accountID":"web",)"
       R"("assignedSince":"soon","inWrapup":"yes"}}})",
       0, 1},
      {"list an array", R"({"interactions":{},"interactionList":[1]})", 0, 0},
      {"entry not an object", "3", 0, 0},
  };
  for (const Case& c : cases) {
    LogCapture log;
    Replay replay;
    replay.Batch({Ev("AgentLogin", 1000,
                     std::string(R"("initialState":"ACTIVE","vcc":"v1","campaigns":{"sales":)") +
                         c.sales + "}")});
    EXPECT_TRUE(log.Lines(Quillet::LEVEL_WARNING).empty()) << c.what;
    EXPECT_TRUE(replay.agent.IsLoggedIn()) << c.what;
    ASSERT_EQ(Access::Campaigns(replay.agent).count("sales"), 1u) << c.what;
    EXPECT_EQ(replay.Presence("sales").GetOccupation(), c.slots) << c.what;
    EXPECT_EQ(replay.Presence("sales").GetAccounts().at("web").GetOccupation(), c.listed) << c.what;
    EXPECT_EQ(replay.campaigns.at("sales").GetLoggedAgents(), 1u) << c.what;

    // A later request must find the campaign and the account "web" set up, even if the login's
    // entry for the campaign was just a number.
    replay.Batch({Ev("RequestAttention", 1010,
                     R"("campaign":"sales","type":"CHAT","interactionID":"h9","accountID":"web")")});
    EXPECT_EQ(replay.Presence("sales").GetInteractions().at("CHAT").count("h9"), 1u) << c.what;
    EXPECT_EQ(replay.Presence("sales").GetAccounts().at("web").GetOccupation(), c.listed + 1)
        << c.what;
    EXPECT_NE(replay.agent.GetStateOnCampaign("sales", false), "OFFLINE") << c.what;
  }
}

// Other events with missing or mistyped members are applied with the same
// readings, and nothing of them throws.
TEST(AgentEvents, OddMembersTakeTheLenientReading) {
  const std::vector<std::pair<std::string, JSONObject>> cases = {
      {"state missing", Ev("ChangeAgentState", 2000)},
      {"state null", Ev("ChangeAgentState", 2000, R"("state":null)")},
      {"login without state", Ev("AgentLogin", 2000, R"("campaigns":{})")},
      {"login without campaigns", Ev("AgentLogin", 2000, R"("initialState":"ACTIVE")")},
      {"campaigns an array", Ev("AgentLogout", 2000, R"("campaigns":[])")},
      {"listed without type",
       Ev("AgentLogout", 2000,
          R"("campaigns":{"sales":{"interactions":{},"interactionList":{"c1":{"assignedSince":1}}}})")},
      {"vcc a number", Ev("AddAgentToCampaign", 2000, R"("campaign":"x","vcc":5)")},
      {"campaign missing", Ev("RemoveAgentFromCampaign", 2000)},
      {"request without id", Ev("RequestAttention", 2000, R"("campaign":"sales","type":"CALL")")},
      {"account a number",
       Ev("RequestAttention", 2000,
          R"("campaign":"sales","type":"CHAT","interactionID":"h2","accountID":1)")},
      {"wrap-up without type",
       Ev("AttentionInWrapup", 2000, R"("campaign":"sales","interactionID":"call1")")},
      {"swap without new id",
       Ev("AttentionSwapped", 2000,
          R"("campaign":"sales","type":"CALL","oldInteractionID":"call1","accountID":"phone",)"
          R"("use_attention_level":"vip")")},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Replay replay;
    replay.Batch({Login(1000, "ACTIVE"), Ev("RequestAttention", 1010, kCall1)});
    replay.Batch({c.second});
    // No warning, because the header is readable in each case; the time stamp 2000 then shows that
    // the event was applied and not skipped.
    EXPECT_TRUE(log.Lines(Quillet::LEVEL_WARNING).empty()) << c.first;
    EXPECT_EQ(replay.agent.GetLastEventTimestamp(), 2000) << c.first;
  }
  // A missing state reads as the empty text, which is a break.
  Replay replay;
  // Starting from "ONLINE" shows that the missing state is applied as a change rather than
  // ignored.
  replay.Batch({Login(1000, "ONLINE"), Ev("ChangeAgentState", 2000)});
  EXPECT_EQ(replay.agent.GetState(), "");
  EXPECT_EQ(replay.agent.GetStateOnCampaign("sales", false), "NOT AVAILABLE");
}

// A null account reads as the empty text and matches no account, so the call counts on the
// campaign and in the total alone.
TEST(AgentEvents, OptionalMembersMayBeNull) {
  Replay replay;
  replay.Batch(
      {Login(1000, "ACTIVE"),
       Ev("RequestAttention", 1010,
          R"("campaign":"sales","type":"CALL","interactionID":"c9","accountID":null,"initiative":null)")});
  EXPECT_EQ(replay.Presence("sales").GetInteractions().at("CALL").count("c9"), 1u);
  EXPECT_EQ(Access::TotalOccupation(replay.agent), 1);
}

// LogOut and the reserve methods are called directly here, without an event, so nothing
// recalculates the states in between.
TEST(AgentEvents, LogOutAndReserves) {
  Replay replay;
  CAgent& agent = replay.agent;
  replay.Batch({Login(1000, "ACTIVE"), Ev("RequestAttention", 1010, kCall1)});
  JSONObject addresses = JSONObject::MakeObject();
  addresses["CALL"] = JSONObject("1234");
  agent.SetAddresses(addresses);
  // Unlike the AgentLogout event, this resets total, stamps and addresses but keeps the presences,
  // which the checks below rely on: call1 still makes "sales" read as attending.
  agent.LogOut(1500);
  EXPECT_EQ(Access::TotalOccupation(agent), 0);
  EXPECT_EQ(agent.GetLastGlobalStateChange(), 1500);
  EXPECT_EQ(agent.GetLastStateChange("nowhere", "", ""), 1500);
  EXPECT_TRUE(agent.GetAddresses().IsEmpty());
  EXPECT_EQ(agent.GetState(), "ACTIVE");  // flags, state and presences stay
  EXPECT_EQ(agent.GetStateOnCampaign("sales", false), "ATTENDING");

  // A reserve on an account the agent is not on lands on the campaign only.
  agent.AddReserve(
      Interaction("r1", "CHAT").Campaign("sales").Account("nope").Initiative("OUTBOUND"));
  agent.AddReserve(Interaction("r2", "CHAT").Campaign("sales").Account("web"));
  // r3 names a campaign without a presence and is dropped. That leaves r1 and r2 as the 2 chats in
  // the agent-wide map.
  agent.AddReserve(Interaction("r3", "CHAT").Campaign("elsewhere"));
  EXPECT_TRUE(replay.Presence("sales").HasReservesInThisCampaign());
  EXPECT_TRUE(replay.Presence("sales").GetAccounts().at("web").HasReservesInThisCampaign());
  EXPECT_FALSE(replay.Presence("sales").GetAccounts().at("phone").HasReservesInThisCampaign());
  EXPECT_EQ(Access::AllReserves(agent)->at("CHAT").size(), 2u);
  // No state is recomputed until asked.
  EXPECT_EQ(agent.GetStateOnAccount("sales", "web", false), "ATTENDING CROSS CAMPAIGN");
  // Has to empty the agent-wide map, the campaign and the account, as each of them answers for its
  // own reserves.
  agent.CleanReserves();
  EXPECT_TRUE(Access::AllReserves(agent)->empty());
  EXPECT_FALSE(replay.Presence("sales").HasReservesInThisCampaign());
  EXPECT_FALSE(replay.Presence("sales").GetAccounts().at("web").HasReservesInThisCampaign());
}

}  // namespace
