/*
 * Checks the Lua tables built for campaigns, accounts and attention levels by dumping them, or
 * single fields of them, as text. Most figures come from one shared campaign whose counters,
 * workgroups and indicators are chosen so that each rule shows up as a different number. The tests
 * also follow the height of the Lua stack, since a leftover value would shift later relative
 * lookups. Expected texts list keys in sorted order. Ratios and a full Lua stack have tests of
 * their own.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "builders.h"
#include "data.h"
#include "lua_dump.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

typedef CCampaign::CInteractions CInteractions;
typedef CInteractions::CByWay CByWay;
typedef CInteractions::CByWayOnWorkgroup CByWayOnWorkgroup;

// In UTC seconds. At +5:30 it becomes 20800, which is 05:46:40 on the first day of 1970 and
// explains the expected "now" values below.
const double kNow = 1000;

// Pushes, checks that exactly one table was left, and returns it as text.
template <typename Push>
std::string Pushed(lua_State* L, Push push) {
  // The height is taken first so that the check holds even if the stack was not empty before the
  // push.
  const int top = lua_gettop(L);
  push();
  EXPECT_EQ(lua_gettop(L), top + 1);
  const std::string text = LuaDump(L, -1);
  lua_pop(L, 1);
  return text;
}

// The named field of the table text-dumped from `table`.
std::string Field(lua_State* L, const char* path1, const char* path2 = nullptr) {
  // Reads from the table on top of the stack and leaves it there, so calls can follow one another.
  // A key that is absent comes back as "nil".
  lua_getfield(L, -1, path1);
  if (path2) {
    lua_getfield(L, -1, path2);
    // Drops the outer table from under the inner value, so that a single pop is enough for either
    // depth.
    lua_remove(L, -2);
  }
  const std::string text = LuaDump(L, -1);
  lua_pop(L, 1);
  return text;
}

// Without the second argument the indicator has a total but no workgroup values.
CCampaign::CRealtimeIndicator Indicator(double total,
                                        std::map<std::string, double> byWorkgroup = {}) {
  CCampaign::CRealtimeIndicator indicator;
  indicator.total = total;
  indicator.byWorkgroup = byWorkgroup;
  return indicator;
}

// A +5.5 campaign with calls counted in and out, per workgroup, and
// indicators of the lapse "15m".
CCampaign Counted() {
  // The window is set although the campaign is always valid, to show that it is then hidden.
  // Capacity is given for CALL alone, so that CHAT can prove types without one are left out of the
  // occupancy.
  CCampaign campaign = Campaign("c1")
                           .Name("Sales")
                           .Zone(5, 30)
                           .AlwaysValid()
                           .Window(100, 200)
                           .Capacity("CALL", 2)
                           .Account("a1", "CALL")
                           .AL("al1");
  // Four assigned, one waiting, two queued, none in process flow; the oldest assigned time is 700
  // and the other times are absent.
  CInteractions calls({"a1"}, CByWay(4, 1, 2, 0, 700, 0, 0, 0), CByWay());
  // The fractions show that the oldest time is cut to whole seconds. The third workgroup has a
  // count but no time, a case tested separately.
  calls.SetInboundOnWorkgroup("wg1", CByWayOnWorkgroup(3, 800.9));
  calls.SetInboundOnWorkgroup("wg2", CByWayOnWorkgroup(1, 750.5));
  calls.SetInboundOnWorkgroup("wg3", CByWayOnWorkgroup(9, 0));
  campaign.SetInteractions({{"CALL", calls}, {"CHAT", CInteractions()}});
  // Together with the next indicator this gives an average of 120 / 4 = 30 in total, while the
  // workgroup has 60 over 0 and must show 0.
  campaign.SetRealtimeIndicator("15m", "CALL", "InboundAttentionTime",
                                Indicator(120, {{"wg1", 60}}));
  campaign.SetRealtimeIndicator("15m", "CALL", "InboundAttended", Indicator(4, {{"wg1", 0}}));
  // Stored without "LoggedTime", so the occupation rate has no denominator.
  campaign.SetRealtimeIndicator("15m", "CALL", "OccupationTime", Indicator(30));
  // Each agent is added as OFFLINE everywhere and then moved to IDLE in the campaign alone. The
  // account and its level thus keep five agents OFFLINE, which a later test relies on.
  for (const char* agent : {"x1", "x2", "x3", "x4", "x5"}) {
    campaign.AddAgent(agent, {"al1"});
    campaign.ChangeStateOfAgent("OFFLINE", "IDLE");
  }
  campaign.ChangeAssignedInteractions("CALL", 4);
  CCampaign::CAccount& account = campaign.GetConfiguredAccounts().at("a1");
  // The account gets its own copy of the figures and its own indicator, so its table can be told
  // apart from the campaign's.
  account.SetInteractions(calls);
  account.SetRealtimeIndicator("15m", "InboundAttended", Indicator(2));
  return campaign;
}

TEST(CampaignLua, CampaignTable) {
  LuaState L;
  const CCampaign campaign = Counted();
  const std::set<std::string> none;
  // OFFLINE is still listed with 0 after all five agents have left it.
  EXPECT_EQ(Pushed(L, [&] { campaign.PushOnStack(L, kNow, "15m", none, true); }),
            "{agentsPerState={IDLE=5,OFFLINE=0}}");

  // This table stays on the stack while the checks below read its fields one by one.
  campaign.PushOnStack(L, kNow, "15m", none, false);
  EXPECT_EQ(Field(L, "name"), "\"Sales\"");
  EXPECT_EQ(Field(L, "timezone"), "\"zone-c1\"");
  EXPECT_EQ(Field(L, "timezoneMinutes"), "300");  // whole hours only
  EXPECT_EQ(Field(L, "alwaysValid"), "true");
  EXPECT_EQ(Field(L, "startDate"), "nil");  // always valid: no window shown
  EXPECT_EQ(Field(L, "onSchedule"), "true");
  EXPECT_EQ(Field(L, "now"), "\"1970-01-01 05:46:40.000\"");
  EXPECT_EQ(Field(L, "nowTimestamp"), "20800");
  // No workgroup was requested, so none of the workgroup keys appears although counters for three
  // are stored. The time 700 is shown as 700 + 19800 = 20500.
  EXPECT_EQ(Field(L, "interactions", "CALL"),
            "{accounts={[1]=\"a1\"},"
            "inbound={assigned=4,oldestAssigned=\"1970-01-01 05:41:40.000\","
            "oldestAssignedTimestamp=20500,processFlow=0,queued=2,waiting=1},"
            "outbound={assigned=0,processFlow=0,queued=0,waiting=0}}");
  EXPECT_EQ(Field(L, "interactions", "CHAT"),
            "{accounts={},inbound={assigned=0,processFlow=0,queued=0,waiting=0},"
            "outbound={assigned=0,processFlow=0,queued=0,waiting=0}}");
  // 4 assigned over 2 calls for each of 5 logged agents; no capacity for chats.
  EXPECT_EQ(Field(L, "agentOccupancy"), "{CALL=0.4}");
  lua_getfield(L, -1, "realtime");
  lua_getfield(L, -1, "CALL");
  int keys = 0;
  // Each round pops the value and keeps the key, which lua_next needs to find the following entry.
  for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) ++keys;
  // One key for each row of the indicator table, stored or not. Adding or removing a row there
  // means changing this number.
  EXPECT_EQ(keys, 46);
  EXPECT_EQ(Field(L, "inboundAverageHandlingTime"), "{total=30}");
  EXPECT_EQ(Field(L, "inboundAttentionTime"), "{total=120}");
  EXPECT_EQ(Field(L, "occupationRate"), "{total=0}");  // no "LoggedTime"
  EXPECT_EQ(Field(L, "occupationTime"), "{total=30}");
  EXPECT_EQ(Field(L, "ghost"), "{total=0}");
  // Takes off the CALL table, "realtime" and the campaign, in that order.
  lua_pop(L, 3);
  EXPECT_EQ(lua_gettop(L), 0);

  campaign.PushOnStack(L, kNow, "1h", none, false);
  EXPECT_EQ(Field(L, "realtime"), "{}");  // a lapse without indicators
  lua_pop(L, 1);
}

TEST(CampaignLua, WorkgroupFigures) {
  LuaState L;
  const CCampaign campaign = Counted();
  // The last name has no counters anywhere and must add nothing. The third stored workgroup is not
  // requested, so its 9 must not show up in the sums.
  campaign.PushOnStack(L, kNow, "15m", {"wg1", "wg2", "nowhere"}, false);
  // 3 + 1 assigned; the oldest of 800.9 and 750.5, in whole seconds.
  EXPECT_EQ(Field(L, "interactions", "CALL"),
            "{accounts={[1]=\"a1\"},"
            "inbound={assigned=4,assignedOnWorkgroup=4,oldestAssigned=\"1970-01-01 05:41:40.000\","
            "oldestAssignedOnWorkgroup=\"1970-01-01 05:42:30.000\","
            "oldestAssignedOnWorkgroupTimestamp=20550,oldestAssignedTimestamp=20500,"
            "processFlow=0,queued=2,waiting=1},"
            "outbound={assigned=0,assignedOnWorkgroup=0,processFlow=0,queued=0,waiting=0}}");
  lua_getfield(L, -1, "realtime");
  lua_getfield(L, -1, "CALL");
  // The 60 comes from one workgroup; the others requested have no value for this indicator.
  EXPECT_EQ(Field(L, "inboundAttentionTime"), "{ofWorkgroups=60,total=120}");
  // Workgroups attended nothing: no average for them.
  EXPECT_EQ(Field(L, "inboundAverageHandlingTime"), "{ofWorkgroups=0,total=30}");
  EXPECT_EQ(Field(L, "ghost"), "{total=0}");  // not stored: no workgroup figure
  lua_pop(L, 3);

  // A workgroup whose oldest time is 0 adds its count but no time.
  campaign.GetInteractions().at("CALL").PushOnStack(L, CTimeZone(), {"wg3"});
  EXPECT_EQ(Field(L, "inbound", "assignedOnWorkgroup"), "9");
  EXPECT_EQ(Field(L, "inbound", "oldestAssignedOnWorkgroup"), "nil");
  lua_pop(L, 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST(CampaignLua, ValidityWindowAndOccupancy) {
  LuaState L;
  // Not always valid, with a start at 100 and an open end: the start must appear and the end must
  // not.
  CCampaign windowed = Campaign("c2").Window(100, 0).Capacity("CALL", 2);
  windowed.SetInteractions({{"CALL", CInteractions()}});
  // Three are assigned but no agent is logged, so the total capacity is 2 * 0 = 0 and the
  // occupancy must be 0 without a division.
  windowed.ChangeAssignedInteractions("CALL", 3);
  const std::string table = Pushed(L, [&] { windowed.PushOnStack(L, kNow, "", {}, false); });
  // The stored start of 100 seconds is shown as 00:01:40, because window bounds are local already
  // and are not converted.
  EXPECT_NE(table.find("startDate=\"1970-01-01 00:01:40.000\",startDateTimestamp=100,"),
            std::string::npos)
      << table;
  EXPECT_EQ(table.find("endDate"), std::string::npos);
  EXPECT_NE(table.find("agentOccupancy={CALL=0}"), std::string::npos);  // nobody logged
}

TEST(CampaignLua, AccountAndAttentionLevelTables) {
  LuaState L;
  const CCampaign campaign = Counted();
  const CCampaign::CAccount& account = campaign.GetConfiguredAccounts().at("a1");
  const CTimeZone zone(5, 30);
  // The short form for an account includes the current time. Its agents are still OFFLINE, as the
  // shared campaign moved them in its own figures alone.
  EXPECT_EQ(Pushed(L, [&] { account.PushOnStack(L, kNow, "15m", {}, zone, true); }),
            "{agentsPerState={OFFLINE=5},now=\"1970-01-01 05:46:40.000\",nowTimestamp=20800}");
  account.PushOnStack(L, kNow, "15m", {}, zone, false);
  EXPECT_EQ(Field(L, "interactions", "CALL"),
            "{accounts={[1]=\"a1\"},"
            "inbound={assigned=4,oldestAssigned=\"1970-01-01 05:41:40.000\","
            "oldestAssignedTimestamp=20500,processFlow=0,queued=2,waiting=1},"
            "outbound={assigned=0,processFlow=0,queued=0,waiting=0}}");
  lua_getfield(L, -1, "realtime");
  lua_getfield(L, -1, "CALL");
  EXPECT_EQ(Field(L, "inboundAttended"), "{total=2}");
  lua_pop(L, 3);

  const CCampaign::CAttentionLevel& level = account.GetAttentionLevels().at("al1");
  // The level received the agents but neither interactions nor indicators. Its type still appears
  // with zero counts, while "realtime" stays empty.
  EXPECT_EQ(Pushed(L, [&] { level.PushOnStack(L, kNow, "15m", {}, zone, false); }),
            "{agentsPerState={OFFLINE=5},interactions={CALL={accounts={},"
            "inbound={assigned=0,processFlow=0,queued=0,waiting=0},"
            "outbound={assigned=0,processFlow=0,queued=0,waiting=0}}},"
            "now=\"1970-01-01 05:46:40.000\",nowTimestamp=20800,realtime={}}");
}

TEST(CampaignLua, RealtimeRatios) {
  LuaState L;
  // Each case gives the two value maps and the denominator's name; the numerator is "N"
  // throughout, and the last member is the expected dump.
  struct Case {
    std::map<std::string, double> totals, ofWorkgroups;
    const char* denominator;
    std::string table;
  };
  // The cases go from a plain ratio to a zero and a missing denominator, then to an absent
  // numerator. The last two show that a workgroup figure appears when the numerator is known for
  // the workgroups, and not when just the denominator is.
  const Case cases[] = {
      {{{"N", 120}, {"D", 4}}, {}, "D", "{total=30}"},
      {{{"N", 120}, {"D", 0}}, {}, "D", "{total=0}"},
      {{{"N", 120}}, {}, "D", "{total=0}"},
      {{{"N", 0}}, {}, "D", "{total=0}"},
      {{{"N", 120}}, {}, "", "{total=120}"},
      {{}, {}, "", "{total=0}"},
      {{{"N", 120}, {"D", 4}}, {{"N", 10}, {"D", 5}}, "D", "{ofWorkgroups=2,total=30}"},
      {{{"N", 120}}, {{"D", 5}}, "D", "{total=0}"},
  };
  for (const Case& c : cases) {
    // The function stores its result in an existing table, so each case starts with a fresh one
    // and passes its absolute index.
    lua_newtable(L);
    AddRealtimeToLuaTable(L, lua_gettop(L), "k", "N", c.denominator, c.totals, c.ofWorkgroups);
    EXPECT_EQ(Field(L, "k"), c.table);
    lua_pop(L, 1);
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST(CampaignLua, FullStackIsReportedAndLeftAsItWas) {
  LuaState L;
  const CCampaign campaign = Counted();
  while (lua_checkstack(L, 1)) lua_pushinteger(L, 1);
  // The stack has been filled until Lua refuses one more slot, so the room a campaign table needs
  // cannot be had.
  const int top = lua_gettop(L);
  EXPECT_THROW(campaign.PushOnStack(L, kNow, "15m", {}, false), std::runtime_error);
  // The failed push must leave no half-built table behind, or the caller's own indexes would be
  // off after catching the exception.
  EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
