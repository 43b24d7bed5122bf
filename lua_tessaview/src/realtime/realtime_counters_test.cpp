// Interaction counters, last-minutes indicators and the campaign realtime
// phase against real redis-servers.
#include <gtest/gtest.h>

#include "builders.h"
#include "campaign_realtime.h"
#include "interaction_counters.h"
#include "last_minutes.h"
#include "log_capture.h"
#include "realtime_test_support.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// Campaign "sales" of VCC "north": account "phone" (CALL) with attention level
// "vip", workgroups team1 (ann, bob) and team2 (bob, cid).
CCampaign Sales() {
  CCampaign sales = Campaign("sales").Account("phone", "CALL").AL("vip").Build();
  sales.AddWorkgroup("team1", "ann");
  sales.AddWorkgroup("team1", "bob");
  sales.AddWorkgroup("team2", "bob");
  sales.AddWorkgroup("team2", "cid");
  // Indexing alone creates the entry for the type, with no figures loaded yet.
  sales.GetInteractions()["CALL"];
  sales.GetInteractions()["CHAT"];
  return sales;
}

// Each test seeds the main redis-server with a section of the shared fixture and reads it back
// through its own pool.
class RealtimeCountersTest : public RedisServersTest {
protected:
  void Seed(const char* section) { SeedRedis(*s_main, RealtimeRedisFixture()[section], m_now); }

  // Taken once per test, so that the seeded scores and the expected times are offsets from the
  // same instant; a second reading of the clock could differ.
  double m_now = TestNow();
  CppRedis::Pool::Ptr m_pool = PoolOn(*s_main);
};

// Loads the same seeded data at three levels and checks that each level reads its own figures.
// Counts, oldest times and the per-workgroup split are compared for each direction.
TEST_F(RealtimeCountersTest, CountersAndOldestTimesPerCampaignAccountAndAttentionLevel) {
  Seed("counters");
  CCampaign sales = Sales();
  CppRedis::Connection::Ptr c = m_pool->GetConnection();
  ASSERT_TRUE(LoadCampaignInteractions(c, "north", "sales", "CALL", sales));
  ASSERT_TRUE(LoadCampaignInteractions(c, "north", "sales", "CHAT", sales));
  // A reference into the campaign, as is the attention level below, so the loaders fill the
  // objects held by sales. The campaign is also passed as the last argument.
  CCampaign::CAccount& phone = sales.GetConfiguredAccounts().at("phone");
  ASSERT_TRUE(LoadAccountInteractions(c, "north", "sales", "phone", phone, sales));
  CCampaign::CAttentionLevel& vip = phone.GetAttentionLevels().at("vip");
  ASSERT_TRUE(LoadAttentionLevelInteractions(c, "north", "sales", "phone", "vip", vip, sales));

  const CCampaign::CInteractions& call = sales.GetInteractions().at("CALL");
  // The campaign count is not the sum of the workgroup counts: 2 here against 3 for team1 and 2
  // for team2 below.
  EXPECT_EQ(2, InteractionsField(call, "inbound", "assigned"));
  // Stored on the campaign without its fraction.
  EXPECT_EQ(m_now - 121, InteractionsField(call, "inbound", "oldestAssignedTimestamp"));
  EXPECT_EQ(1, InteractionsField(call, "inbound", "waiting"));
  EXPECT_EQ(m_now - 10, InteractionsField(call, "inbound", "oldestWaitingTimestamp"));
  EXPECT_EQ(0, InteractionsField(call, "inbound", "queued"));
  // An empty state reads back as count 0 with time -1, while the AssignedOn structs use 0 for no
  // time.
  EXPECT_EQ(-1, InteractionsField(call, "inbound", "oldestQueuedTimestamp"));  // none
  EXPECT_EQ(3, InteractionsField(call, "outbound", "queued"));
  EXPECT_EQ(m_now - 7, InteractionsField(call, "outbound", "oldestQueuedTimestamp"));

  // bob is listed under both workgroups and counts in both; an agent with
  // nothing (cid inbound) does not lower the oldest time.
  EXPECT_EQ(3, InteractionsField(call, "inbound", "assignedOnWorkgroup", "team1"));
  EXPECT_EQ(m_now - 81, InteractionsField(call, "inbound", "oldestAssignedOnWorkgroupTimestamp", "team1"));
  EXPECT_EQ(2, InteractionsField(call, "inbound", "assignedOnWorkgroup", "team2"));
  EXPECT_EQ(1, InteractionsField(call, "outbound", "assignedOnWorkgroup", "team2"));
  EXPECT_EQ(m_now - 15, InteractionsField(call, "outbound", "oldestAssignedOnWorkgroupTimestamp", "team2"));
  // bob is in both workgroups, so the one outbound interaction seen under team2 alone must be
  // cid's.
  EXPECT_EQ(0, InteractionsField(call, "outbound", "assignedOnWorkgroup", "team1"));
  EXPECT_EQ(-1, InteractionsField(call, "outbound", "oldestAssignedOnWorkgroupTimestamp", "team1"));

  const CCampaign::CInteractions& chat = sales.GetInteractions().at("CHAT");
  // CHAT was loaded by its own call; its figures must not pick up those of CALL.
  EXPECT_EQ(1, InteractionsField(chat, "inbound", "processFlow"));
  EXPECT_EQ(0, InteractionsField(chat, "inbound", "assigned"));
  EXPECT_EQ(0, InteractionsField(chat, "inbound", "assignedOnWorkgroup", "team1"));

  EXPECT_EQ(1, InteractionsField(phone.GetInteractions(), "inbound", "assigned"));
  EXPECT_EQ(m_now - 40, InteractionsField(phone.GetInteractions(), "inbound", "oldestAssignedTimestamp"));
  EXPECT_EQ(1, InteractionsField(phone.GetInteractions(), "inbound", "assignedOnWorkgroup", "team2"));

  // The campaign has 0 inbound CALL interactions queued and the attention level 2, which shows
  // that the level's figure is not taken from its parent.
  EXPECT_EQ(2, InteractionsField(vip.GetInteractions(), "inbound", "queued"));
  EXPECT_EQ(m_now - 9, InteractionsField(vip.GetInteractions(), "inbound", "oldestQueuedTimestamp"));
  EXPECT_EQ(1, InteractionsField(vip.GetInteractions(), "inbound", "assignedOnWorkgroup", "team1"));
  EXPECT_EQ(0, InteractionsField(vip.GetInteractions(), "inbound", "assignedOnWorkgroup", "team2"));
}

// Needs no Redis: the agent figures are built by hand and added directly.
TEST(AssignedOnWorkgroupInfoTest, SumsCountsAndKeepsTheEarliestNonZeroTime) {
  AssignedOnWorkgroupInfo workgroup;
  AssignedOnAgentInfo none("wg");
  workgroup.AddAssignedOnAgent(none);
  // An agent without interactions, added first, must leave the oldest time at 0, meaning none.
  EXPECT_EQ(0, workgroup.oldestInbound);

  AssignedOnAgentInfo late("wg");
  late.inbound = 2;
  // This time and the 100.25 below are exact in binary, so comparing them with EXPECT_EQ is sound.
  late.oldestInbound = 200.5;
  AssignedOnAgentInfo early("wg");
  early.inbound = 1;
  early.oldestInbound = 100.25;
  early.outbound = int64_t(1) << 40;  // beyond 32 bits: held at the limit, never wrapped
  // The order matters: the later time comes first so that the earlier one has to replace it, and
  // the agent with nothing comes last so that its 0 would show if it were taken as the minimum.
  workgroup.AddAssignedOnAgent(late);
  workgroup.AddAssignedOnAgent(early);
  workgroup.AddAssignedOnAgent(none);
  EXPECT_EQ(3, workgroup.inbound);
  EXPECT_EQ(100.25, workgroup.oldestInbound);
  EXPECT_EQ(INT32_MAX, workgroup.outbound);
  // The outbound count came without an oldest time, so the time stays at none although the count
  // is at its limit.
  EXPECT_EQ(0, workgroup.oldestOutbound);
}

// Reads one lapse at the three levels and checks which figures carry workgroup values, where each
// level finds its "LoggedTime", and what becomes of a text that is not a number.
TEST_F(RealtimeCountersTest, LastMinutesIndicatorsPerCampaignAccountAndAttentionLevel) {
  Seed("lastMinutes");
  CCampaign sales = Sales();
  // Must exist before the loads, as the warning about "Ghost" is logged while they run.
  LogCapture log;
  CppRedis::Connection::Ptr c = m_pool->GetConnection();
  ASSERT_TRUE(LoadCampaignLastMinutesData(c, "north", "15m", "sales", "CALL", sales));
  ASSERT_TRUE(LoadCampaignLastMinutesData(c, "north", "15m", "sales", "CHAT", sales));
  CCampaign::CAccount& phone = sales.GetConfiguredAccounts().at("phone");
  ASSERT_TRUE(LoadAccountLastMinutesData(c, "north", "15m", "sales", "phone", phone, sales));
  CCampaign::CAttentionLevel& vip = phone.GetAttentionLevels().at("vip");
  ASSERT_TRUE(
      LoadAttentionLevelLastMinutesData(c, "north", "15m", "sales", "phone", "vip", vip, sales));

  const CCampaign::CRealtimeSet call = sales.GetRealtime().at("15m").at("CALL");
  // One entry per name in the indicator table; figures that read as 0 are stored too, so the size
  // does not depend on the seeded keys.
  EXPECT_EQ(47u, call.size());
  EXPECT_EQ(7, call.at("InboundAnswered").total);
  // team2 is present with 0: every workgroup of the campaign gets an entry for an indicator read
  // per workgroup.
  EXPECT_EQ((std::map<std::string, double>{{"team1", 3}, {"team2", 0}}),
            call.at("InboundAnswered").byWorkgroup);
  EXPECT_EQ(11, call.at("OutboundWithBot").total);
  // This indicator is read as a total only, so its workgroup map stays empty instead of holding
  // zeros.
  EXPECT_TRUE(call.at("OutboundWithBot").byWorkgroup.empty());
  // The campaign's "LoggedTime" has no type: the same figure under each type.
  const CCampaign::CRealtimeSet chat = sales.GetRealtime().at("15m").at("CHAT");
  for (const CCampaign::CRealtimeSet* set : {&call, &chat}) {
    EXPECT_EQ(3600, set->at("LoggedTime").total);
    EXPECT_EQ(1800.5, set->at("LoggedTime").byWorkgroup.at("team2"));
  }
  // A value that is not a number counts 0 and is logged; its neighbours stand.
  EXPECT_EQ(0, call.at("Ghost").total);
  bool logged = false;
  for (const std::string& line : log.Lines(Quillet::LEVEL_WARNING))
    logged = logged || line.find("Realtime indicator Ghost") != std::string::npos;
  EXPECT_TRUE(logged);

  const CCampaign::CRealtimeSet& account = phone.GetRealtime().at("15m");
  EXPECT_EQ(47u, account.size());
  // 4 against the campaign's 7: the account has its own key, made of account, type and campaign.
  EXPECT_EQ(4, account.at("InboundAnswered").total);
  EXPECT_EQ(2, account.at("OutboundCreated").total);
  EXPECT_TRUE(account.at("OutboundCreated").byWorkgroup.empty());
  // An account holds its campaign's logged time, per workgroup included.
  EXPECT_EQ(3600, account.at("LoggedTime").total);
  EXPECT_EQ(1800.5, account.at("LoggedTime").byWorkgroup.at("team2"));

  const CCampaign::CRealtimeSet& level = vip.GetRealtime().at("15m");
  EXPECT_EQ(47u, level.size());
  // Only an attention level reads this indicator per workgroup; the account above has an empty map
  // for it.
  EXPECT_EQ(1, level.at("OutboundCreated").byWorkgroup.at("team1"));
  // 900 and not the 3600 of campaign and account, because the key names the attention level and
  // the campaign.
  EXPECT_EQ(900, level.at("LoggedTime").total);
  EXPECT_TRUE(level.at("LoggedTime").byWorkgroup.empty());
}

// Runs the whole phase over a map of VCCs and samples one figure per level, since the tests above
// check the loaders in detail.
TEST_F(RealtimeCountersTest, PhaseReadsEveryEntityAndLapse) {
  Seed("counters");
  Seed("lastMinutes");
  caseless_map<vccdata_ptr> vccs;
  vccdata_ptr north = std::make_shared<CVCCData>("north");
  north->AddCampaign("sales", Sales());
  north->AddRealtimeLapse("15m");
  vccs["north"] = north;
  // A VCC with nothing to read must not make the phase fail.
  vccdata_ptr empty = std::make_shared<CVCCData>("south");  // no lapses, no campaigns
  vccs["south"] = empty;

  ASSERT_TRUE(LoadCampaignRealtime(m_pool, vccs));
  // The phase writes into the object that north shares with the map, so the results are visible
  // here without another lookup.
  const CCampaign& sales = north->GetCampaigns().at("sales");
  EXPECT_EQ(2, InteractionsField(sales.GetInteractions().at("CALL"), "inbound", "assigned"));
  EXPECT_EQ(7, sales.GetRealtime().at("15m").at("CALL").at("InboundAnswered").total);
  const CCampaign::CAccount& phone = sales.GetConfiguredAccounts().at("phone");
  EXPECT_EQ(4, phone.GetRealtime().at("15m").at("InboundAnswered").total);
  EXPECT_EQ(2, InteractionsField(phone.GetAttentionLevels().at("vip").GetInteractions(), "inbound",
                                 "queued"));
  EXPECT_EQ(900, phone.GetAttentionLevels().at("vip").GetRealtime().at("15m").at("LoggedTime").total);
}

// A failed batch must end the phase, with a single warning and without the closing info line, and
// leave the remaining campaigns as they were.
TEST_F(RealtimeCountersTest, KeyOfTheWrongTypeFailsThePhaseAtItsCampaign) {
  Seed("wrongType");
  caseless_map<vccdata_ptr> vccs;
  vccdata_ptr north = std::make_shared<CVCCData>("north");
  // The failing campaign lies between the other two in alphabetical order, so one run shows both
  // what was loaded before it and what was not reached after it.
  for (const char* id : {"alpha", "sales", "zeta"}) {
    CCampaign campaign = Campaign(id).Build();
    // Creates the CALL entry that the assigned lambda reads with at(), which would throw for a
    // campaign the phase never reached.
    campaign.GetInteractions()["CALL"];
    north->AddCampaign(id, campaign);
  }
  vccs["north"] = north;
  LogCapture log;

  EXPECT_FALSE(LoadCampaignRealtime(m_pool, vccs));
  const auto warnings = log.Lines(Quillet::LEVEL_WARNING);
  // Exactly one: going on to the next campaign after the failure could add more.
  ASSERT_EQ(1u, warnings.size());
  EXPECT_EQ("Failed to get campaign queue info from Redis.", warnings[0]);
  for (const std::string& line : log.Lines(Quillet::LEVEL_INFO))
    EXPECT_EQ(std::string::npos, line.find("End Loading campaigns"));
  // Campaigns before the failure hold fresh figures, those after it none.
  auto assigned = [&](const char* id) {
    return InteractionsField(north->GetCampaigns().at(id).GetInteractions().at("CALL"), "inbound",
                             "assigned");
  };
  EXPECT_EQ(1, assigned("alpha"));
  // The two zeros differ in cause: the batch of sales failed and stored nothing, while zeta was
  // never read.
  EXPECT_EQ(0, assigned("sales"));
  EXPECT_EQ(0, assigned("zeta"));
}

}  // namespace
