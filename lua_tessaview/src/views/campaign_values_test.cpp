// Campaign indicator values and derived indicators over a small VCC.
#include <gtest/gtest.h>

#include "campaign_live.h"
#include "campaign_view.h"

namespace {

using namespace NTessaview;
using namespace NTessaviewTest;

// Later than the waiting times 900 and 950 in kLive, and earlier than the 1100 of the last test.
const double kNow = 1000;

// "std" is held by both accounts and "vip" by "phone" alone, which the attention level cases rely
// on. "dan" has permission for another campaign only, so he must not show up among the users of
// "sales".
const char* const kVcc = R"({
  "vcc": "v1",
  "campaigns": {
    "sales": {"name": "Sales", "alwaysValid": true,
              "accounts": {"phone": {"type": "CALL", "name": "Phone line",
                                     "attentionLevels": ["std", "vip"]},
                           "web": {"type": "CHAT", "name": "Web chat", "attentionLevels": ["std"]}}}
  },
  "agents": {
    "ann": {"workgroup": "wg1", "permissions": {"sales@v1": {"interaction": true}}},
    "bob": {"workgroup": "wg2", "permissions": {"sales@v1": {"interaction": true}}},
    "dan": {"workgroup": "wg1", "permissions": {"support@v1": {"interaction": true}}}
  }
})";

// In the counter arrays the first number is the assigned count, the second the waiting count and
// the last the oldest waiting time. Campaign, account and attention level carry different figures
// for the same indicator (for "phone", 5 at the account and 2 at its "std"), so a result shows
// which level it was read from. Changing one number here shifts several expected values below.
const char* const kLive = R"({
  "sales": {
    "agents": {"ann": ["std", "vip"], "bob": ["std"]},
    "workgroups": {"wg1": ["ann"], "wg2": ["bob"]},
    "interactions": {
      "CALL": {"inbound": [2, 3, 1, 0, 900], "outbound": [1, 0, 0, 1, 0],
               "inboundByWorkgroup": {"wg1": 2}, "outboundByWorkgroup": {"wg2": 1}},
      "CHAT": {"inbound": [1, 1, 0, 0, 950]}},
    "realtime": {
      "Last15Minutes": {"CALL": {"InboundCreated": 0, "OutboundCreated": 3, "InboundClosed": 4},
                        "CHAT": {"InboundCreated": 2}},
      "Today": {"CALL": {"InboundCreated": 20}}},
    "accounts": {
      "phone": {"interactions": {"inbound": [4, 0, 0, 0, 0]},
                "realtime": {"Last15Minutes": {"InboundCreated": 5}},
                "attentionLevels": {"std": {"realtime": {"Last15Minutes": {"InboundCreated": 2}}},
                                    "vip": {"interactions": {"inbound": [1, 0, 0, 0, 0]}}}},
      "web": {"realtime": {"Last15Minutes": {"InboundCreated": 9}},
              "attentionLevels": {"std": {"realtime": {"Last15Minutes": {"InboundCreated": 5}}}}}}
  }
})";

class CampaignValuesTest : public ::testing::Test {
 protected:
  CampaignValuesTest() : m_fixture(LiveVccFixture(kVcc, kLive)) {}

  // The value of `column` with `entry` as the campaign's scope entry, in a
  // fresh view.
  JSONObject Value(const std::string& column, const std::string& entry = "{}") {
    // A view caches what it computes, so a new one per call keeps an earlier lookup from answering
    // this one.
    CCampaignView view;
    return ValueIn(view, column, entry);
  }
  // Takes the view from the caller, so that several lookups can share one cache.
  JSONObject ValueIn(CCampaignView& view, const std::string& column, const std::string& entry) {
    JSONObject scope = JSONObject::MakeObject();
    // Keyed by the campaign's id, under which GetCampaignValue looks for the entry.
    scope["sales"] = JSONObject::StaticParse(entry);
    return view.GetCampaignValue(kNow, m_fixture.campaigns.at("sales"), column, "v1", scope,
                                 m_fixture.agents);
  }

  VccFixture m_fixture;
};

// One lookup in the fixture's campaign: a column, the scope entry that narrows it and the exact
// JSON text of the result.
struct ValueCase {
  const char* column;
  const char* entry;
  const char* expected;  // compact JSON: 2.0 is a double, 2 an integer
};

// Walks the order in which a value is resolved: derived indicators first, then campaign, account
// or attention level. That order is why "ServiceLevel" gives 100.0 even for the unknown account
// "fax", while plain columns there give 0. A column that no rule knows ends as the empty text.
TEST_F(CampaignValuesTest, ResolvesColumnsAtEachLevel) {
  // Sums explain most figures. Assigned for CALL is 2 inbound + 1 outbound = 3, and CHAT adds 1
  // for 4.0 over all types; "wg2" has just the 1 outbound. Created at "std" is 2 under "phone" + 5
  // under "web" = 7.0, but its "AgentsCount" stops at the first holder, so 2 agents are not
  // counted twice. Accounts keep no workgroups, hence both agents at "phone" despite "wg2".
  const ValueCase cases[] = {
      // Lapse "Last15Minutes" and every type by default, summed as a double.
      {"InboundCreatedCount", "{}", "2.0"},
      {"InboundCreatedCount", R"({"type": "MAIL"})", "0"},
      {"InboundCreatedCount", R"({"type": "CALL"})", "0"},
      {"OutboundCreatedCount", R"({"type": "CALL"})", "3.0"},
      {"InboundCreatedCount", R"({"type": "CALL", "slice": "Today"})", "20.0"},
      {"InboundCreatedCount", R"({"slice": "Yesterday"})", "0"},
      {"TotalInteractionsSlice", R"({"type": "CALL"})", "4.0"},
      {"ServiceLevelCount", R"({"type": "CALL"})", "0"},
      {"AgentsList", "{}", R"(["ann","bob"])"},
      {"AgentsList", R"({"workgroups": ["wg2"]})", R"(["bob"])"},
      {"AgentsList", R"({"account": "phone", "workgroups": ["wg2"]})", R"(["ann","bob"])"},
      {"UsersList", "{}", R"(["ann","bob"])"},
      {"UsersList", R"({"workgroups": ["wg1"]})", R"(["ann"])"},
      {"AssignedInteractionsCount", R"({"type": "CALL"})", "3"},
      {"AssignedInteractionsCount", R"({"type": "CALL", "workgroups": ["wg1", "wg2"]})", "3"},
      {"AssignedInteractionsCount", R"({"type": "CALL", "workgroups": ["wg2"]})", "1"},
      {"AssignedInteractionsCount", "{}", "4.0"},
      {"WaitingInteractionsCount", R"({"type": "CALL"})", "3"},
      // Oldest waiting times of several types: the earliest that waits.
      {"InboundOldestWaiting", "{}", "900.0"},
      {"Id", R"({"account": "phone"})", R"("phone")"},
      {"Name", R"({"account": "phone"})", R"("Phone line")"},
      {"CampaignName", R"({"account": "phone"})", R"("Sales")"},
      {"AssignedInteractionsCount", R"({"account": "phone"})", "4"},
      {"InboundCreatedCount", R"({"account": "phone", "type": "MAIL"})", "5.0"},
      // An account the campaign does not have.
      {"Id", R"({"account": "fax"})", "0"},
      {"AgentsCount", R"({"account": "fax"})", "0"},
      {"ServiceLevel", R"({"account": "fax"})", "100.0"},
      // An attention level without an account: its totals over the holders.
      {"InboundCreatedCount", R"({"attentionLevel": "std"})", "7.0"},
      {"AgentsCount", R"({"attentionLevel": "std"})", "2.0"},
      {"Id", R"({"attentionLevel": "std"})", R"("std")"},
      {"InboundCreatedCount", R"({"attentionLevel": "gold"})", "0.0"},
      // An attention level that the account does not hold: the account's value.
      {"InboundCreatedCount", R"({"account": "web", "attentionLevel": "vip"})", "9.0"},
      {"AssignedInteractionsCount", R"({"account": "phone", "attentionLevel": "vip"})", "1"},
      {"IsOnSchedule", "{}", "true"},
      {"AgentsStateIdle", "{}", R"("")"},
      {"NoSuchColumn", R"({"account": "phone"})", R"("")"},
  };
  // Comparing the text also checks the kind of number: a missing lapse, type or account gives the
  // integer 0, whereas a total over types or holders is a double even when it is 0.0.
  for (const ValueCase& c : cases)
    EXPECT_EQ(Value(c.column, c.entry).Stringify(), c.expected) << c.column << " " << c.entry;
}

// A value computed without workgroups (by a sorter or a per-lapse row) is
// never handed to a lookup that has them, nor the other way round.
TEST_F(CampaignValuesTest, CacheKeepsWorkgroupNarrowingsApart) {
  // One view for all lookups, since only a shared cache could mix them up.
  CCampaignView view;
  EXPECT_EQ(ValueIn(view, "AgentsList", "{}").Stringify(), R"(["ann","bob"])");
  EXPECT_EQ(ValueIn(view, "AgentsList", R"({"workgroups": ["wg1"]})").Stringify(), R"(["ann"])");
  EXPECT_EQ(ValueIn(view, "AgentsList", R"({"workgroups": ["wg2"]})").Stringify(), R"(["bob"])");
  // Repeats the first lookup after the narrowed ones, which must not have replaced its cached
  // value.
  EXPECT_EQ(ValueIn(view, "AgentsList", "{}").Stringify(), R"(["ann","bob"])");
  // Texts that would run together without separators stay apart.
  EXPECT_EQ(
      ValueIn(view, "InboundCreatedCount", R"({"type": "CALL", "slice": "Today"})").Stringify(),
      "20.0");
  // Type, slice and account are neighbours in the key, so plain joining would give "CALLToday" for
  // both lookups. With lengths in front they read "4:CALL5:Today0:0:" and "0:4:CALL5:Today0:". A
  // mix-up would return the cached 20.0 instead of 0 for the unknown account "Today".
  EXPECT_EQ(
      ValueIn(view, "InboundCreatedCount", R"({"slice": "CALL", "account": "Today"})").Stringify(),
      "0");
}

struct DerivedCase {
  const char* column;
  const char* indicators;  // the CALL indicators of "Last15Minutes"
  // Ratios are expected with two decimals, such as 33.33 for 1 of 3 and 2.33 for 7 / 3.
  double expected;
};

TEST(CampaignDerivedTest, ComputesFromTheBaseColumns) {
  // The abandoned percentage is 3 + 2 abandoned over 20 + 5 closed less 5 ghosts, so 5 of 20 is
  // 25; with 5 closed and 5 ghosts nothing is left to divide by and 0 is expected. Average inbound
  // time counts reopened ones too, 100 / (2 + 1) = 33.33, and wrap-up time divides by both
  // directions, 30 / (2 + 1) = 10.
  const DerivedCase cases[] = {
      {"ServiceLevel", "{}", 100},
      {"ServiceLevel", R"({"InboundGoodServiceLevel": 45, "InboundForServiceLevel": 60})", 75},
      {"ServiceLevel", R"({"InboundGoodServiceLevel": 1, "InboundForServiceLevel": 3})", 33.33},
      // Good ones without a "for" count: full service, not a division by zero.
      {"ServiceLevel", R"({"InboundGoodServiceLevel": 5})", 100},
      {"AbandonedPercentageSlice",
       R"({"InboundAbandoned": 3, "OutboundAbandoned": 2, "InboundClosed": 20,
           "OutboundClosed": 5, "Ghost": 5})",
       25},
      {"AbandonedPercentageSlice", R"({"InboundAbandoned": 3, "InboundClosed": 5, "Ghost": 5})", 0},
      {"AverageWaitingTime", R"({"InboundAnswerTime": 50})", 0},
      {"AverageWaitingTime", R"({"InboundAnswerTime": 50, "InboundAnswered": 4})", 12.5},
      {"AverageInboundTime",
       R"({"InboundDurationTimeSum": 100, "InboundClosed": 2, "ReopenInboundClosed": 1})", 33.33},
      {"AverageOutboundTime", R"({"OutboundDurationTimeSum": 100})", 0},
      {"AverageWrapUpTime",
       R"({"InboundWrapUpTimeSum": 30, "InboundWithWrapUp": 2, "OutboundWithWrapUp": 1})", 10},
      {"AverageBotTime", R"({"InboundBotTimeSum": 30})", 0},
      {"AverageAbandonedTime", R"({"InboundAbandonTime": 10, "InboundAbandonedNotAnswered": 4})",
       2.5},
      {"AverageAbandonedTime", R"({"InboundAbandonTime": 10})", 0},
      {"AverageAttentionTime", R"({"InboundAttentionTime": 7, "InboundAttended": 3})", 2.33},
      {"CreatedCount", R"({"InboundCreated": 0, "OutboundCreated": 3})", 3},
      {"AbandonedCount", R"({"InboundAbandoned": 1, "OutboundAbandoned": 2})", 3},
      {"GhostCount", R"({"Ghost": 2})", 2},
      {"OutOfHoursCount", R"({"OutOfHours": 1})", 1},
      {"PureBotCount", R"({"InboundPureBot": 4})", 4},
  };
  for (const DerivedCase& c : cases) {
    // Built anew for each case, so the campaign holds that case's indicators and no others. The
    // closing braces end the lapse, the realtime block, the campaign and the whole object.
    const VccFixture fixture = LiveVccFixture(
        R"({"campaigns": {"c": {}}})",
        std::string(R"({"c": {"realtime": {"Last15Minutes": {"CALL": )") + c.indicators + "}}}}");
    CCampaignView view;
    // No slice is given, so the lookup falls back to "Last15Minutes", the lapse filled above.
    const JSONObject scope = JSONObject::StaticParse(R"({"c": {"type": "CALL"}})");
    const JSONObject value =
        view.GetCampaignValue(kNow, fixture.campaigns.at("c"), c.column, "v1", scope, {});
    // A single indicator that is missing or zero reads as the integer 0, which this check rejects,
    // so the zero cases need a real double. A failure here ends the whole table, unlike the
    // comparison below.
    ASSERT_EQ(value.GetType(), JSONObject::JST_DOUBLE) << c.column << " " << c.indicators;
    EXPECT_DOUBLE_EQ(value.toDouble(), c.expected) << c.column << " " << c.indicators;
  }
}

TEST_F(CampaignValuesTest, DerivedColumnsOverCountersAndUsers) {
  // Four counters of every type: CALL 3 + 3 + 1 + 1, CHAT 1 + 1.
  EXPECT_EQ(Value("InteractionsCount").Stringify(), "10.0");
  // The type in the scope narrows the base counters, and the derived sum follows: only the 1 + 1
  // of CHAT remain.
  EXPECT_EQ(Value("InteractionsCount", R"({"type": "CHAT"})").Stringify(), "2.0");
  // "UsersList" is the campaign's, also at an account.
  EXPECT_EQ(Value("UsersCount", R"({"account": "web"})").Stringify(), "2.0");
  // 1000 - 900 seconds.
  EXPECT_EQ(Value("InboundOldestWaitingTime").Stringify(), "100.0");
  // No interactions of this type means an oldest waiting time of 0, that is, nobody waiting. The
  // age must then be 0.0 and not 1000 - 0.
  EXPECT_EQ(Value("InboundOldestWaitingTime", R"({"type": "MAIL"})").Stringify(), "0.0");
  // The account has its own counters, whose oldest waiting time is 0, so the campaign's 900 must
  // not show through.
  EXPECT_EQ(Value("InboundOldestWaitingTime", R"({"account": "phone"})").Stringify(), "0.0");
}

// The age would be 1000 - 1100 = -100. FetchCampaignValue takes a negative result as no derived
// value and goes on to the campaign's own columns, where this name is unknown, so the reply is the
// empty text and not a negative age.
TEST(CampaignDerivedTest, OldestWaitingLaterThanTheRequestHasNoAge) {
  const VccFixture fixture =
      LiveVccFixture(R"({"campaigns": {"c": {}}})",
                     R"({"c": {"interactions": {"CALL": {"inbound": [0, 1, 0, 0, 1100]}}}})");
  CCampaignView view;
  const JSONObject value =
      view.GetCampaignValue(kNow, fixture.campaigns.at("c"), "InboundOldestWaitingTime", "v1",
                            JSONObject::MakeObject(), {});
  EXPECT_EQ(value.Stringify(), R"("")");
}

}  // namespace
