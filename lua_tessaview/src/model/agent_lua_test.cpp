/*
 * Feeds events to agents and compares the Lua tables they push with canonical text. A shared
 * fixture holds one campaign and one agent with a call in wrap-up, and its helper checks that a
 * row adds exactly one value to the stack. Tests that need other skills, interactions or
 * capabilities build their own objects. The remaining tests compare time texts with those of
 * GlobalTime and check that a full Lua stack ends in an exception with the stack unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "TimeTexts.h"
#include "builders.h"
#include "data.h"
#include "events.h"
#include "lua_dump.h"
#include "lua_table_build.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

typedef CAgentTestAccess Access;

const CTimeZone kIndia(5, 30);  // +19800 seconds

// The agent lacks "es", which the "phone" account requires, and may take one CALL, which call1
// uses up. The "web" account has no "vip" level, so that pair serves as a missing presence.
struct AgentRows : ::testing::Test {
  AgentRows()
      : campaigns(Campaigns({Campaign("sales")
                                 .Account("phone", "CALL")
                                 .AL("vip")
                                 .AL("std")
                                 .Skill("es")
                                 .Account("web", "CHAT")
                                 .AL("std")})),
        agent(Agent("ag1")
                  .Name("Ann Lee")
                  .Phone("555")
                  .Workgroup("wg1")
                  .DefaultCampaign("sales")
                  .Limits(Limits().Set("CALL", "v1", "", "", 1))
                  .AccountTypes("sales", {"CALL", "CHAT"})
                  .Perm("sales@v1", "interaction")
                  .ALs("sales", {"vip", "std"})) {
    // Rows are taken at 2000, so these stamps fix the expected durations: 1000 seconds logged
    // since 1000, and 900 occupied since 1100. The wrap-up at 1150 does not end the occupied time.
    const std::vector<JSONObject> events = {
        Ev("AgentLogin", 1000,
           R"("initialState":"ACTIVE","vcc":"v1","campaigns":{"sales":{"interactions":{}}})"),
        Ev("RequestAttention", 1100,
           R"("campaign":"sales","type":"CALL","interactionID":"call1","accountID":"phone",)"
           R"("use_attention_level":"vip","initiative":"INBOUND")"),
        Ev("AttentionInWrapup", 1150,
           R"("campaign":"sales","type":"CALL","interactionID":"call1","accountID":"phone",)"
           R"("use_attention_level":"vip")"),
    };
    for (size_t i = 0; i < events.size(); ++i) agent.AddEvent(events[i], campaigns, int(i));
    agent.setKickouts({"k1"});
  }

  // The row as canonical text; checks that exactly one value was pushed.
  std::string Row(const std::string& campaign, const std::string& account, const std::string& al,
                  bool details, bool* complete = nullptr) {
    // Measured before the call, because short rows must also add exactly one value.
    const int top = lua_gettop(L);
    const bool pushed = agent.PushOnStack(L, campaign, account, al, 2000, details, kIndia);
    if (complete) *complete = pushed;
    EXPECT_EQ(lua_gettop(L), top + 1);
    const std::string text = LuaDump(L, -1);
    // Removes the row, so a test can call the helper repeatedly and start from the same stack each
    // time.
    lua_pop(L, 1);
    return text;
  }

  // gtest creates a new fixture for each TEST_F, so stack contents and events of one test do not
  // reach the next.
  LuaState L;
  CampaignMap campaigns;
  CAgent agent;
};

// Compares the whole row, so an added, lost or renamed key fails here. Times are the event stamps
// plus 19800: the assignment at 1100 gives 20900, which is 05:48:20, and the wrap-up at 1150 gives
// 20950. The presence is BUSY while the agent's own state stays ACTIVE.
TEST_F(AgentRows, AttentionLevelRowWithDetails) {
  bool complete = false;
  EXPECT_EQ(Row("sales", "phone", "vip", true, &complete),
            "{ID=\"ag1\",channels={CALL={available=0,maximum=1,used=1}},"
            "defaultCampaign=\"sales\","
            "interactions={CALL={call1={assignedTime=\"1970-01-01 05:48:20.000\","
            "assignedTimeTimestamp=20900,initiative=\"INBOUND\",state=\"Wrapup\",type=\"CALL\","
            "wrapupTime=\"1970-01-01 05:49:10.000\",wrapupTimeTimesamp=20950}}},"
            "isLogged=true,kickouts={[1]=\"k1\"},"
            "logTime=\"1970-01-01 05:46:40.000\",logTimeTimestamp=20800,name=\"Ann Lee\","
            "notResumableInteractions={},"
            "oldestInteractionAssignment={CALL=\"1970-01-01 05:48:20.000\"},"
            "oldestInteractionAssignmentTimestamp={CALL=20900},phone=\"555\","
            "sessionLoggedTime=1000,sessionOccupiedTime=900,sessionUnavailableTime=900,"
            "skillsDetail={firstMissingSkill=\"es\",missingSkillType=1},state=\"BUSY\","
            "stateDetail={currentState=\"ACTIVE\"},stateTime=\"1970-01-01 05:48:20.000\","
            "stateTimeTimestamp=20900,workgroup=\"wg1\"}");
  EXPECT_TRUE(complete);
}

// At campaign level the one call appears as a count. CHAT was given no limit, so its maximum and
// available are both -1.
TEST_F(AgentRows, CountsWithoutDetails) {
  const std::string row = Row("sales", "", "", false);
  EXPECT_NE(row.find("interactions={CALL=1}"), std::string::npos) << row;
  EXPECT_NE(row.find("channels={CALL={available=0,maximum=1,used=1},"
                     "CHAT={available=-1,maximum=-1,used=0}}"),
            std::string::npos)
      << row;
  // A level given without an account is not looked at: the campaign shows.
  EXPECT_EQ(Row("sales", "", "nope", false), row);
}

TEST_F(AgentRows, ShortRowWhenThePresenceIsMissing) {
  const std::string identity =
      "{ID=\"ag1\",defaultCampaign=\"sales\",name=\"Ann Lee\",phone=\"555\",workgroup=\"wg1\"}";
  // An unknown campaign, a name that differs only in case, an unknown account, and a level that
  // exists only in another account.
  const char* const missing[][3] = {
      {"support", "", ""}, {"SALES", "", ""}, {"sales", "fax", ""}, {"sales", "web", "vip"}};
  for (const auto& m : missing) {
    // Starts as true, so the false checked below must come from the call.
    bool complete = true;
    EXPECT_EQ(Row(m[0], m[1], m[2], true, &complete), identity) << m[0] << m[1] << m[2];
    EXPECT_FALSE(complete);
  }
}

TEST_F(AgentRows, BreaksAndLogout) {
  // 1200 plus 19800 gives the 21000 expected below. The name "Lunch" shows only in stateDetail,
  // while the presence reports NOT AVAILABLE.
  agent.AddEvent(Ev("ChangeAgentState", 1200, R"("state":"Lunch")"), campaigns, 0);
  std::string row = Row("sales", "web", "", false);
  EXPECT_NE(row.find("breakStateTimetamp=21000,"), std::string::npos) << row;
  EXPECT_NE(row.find("state=\"NOT AVAILABLE\""), std::string::npos) << row;
  EXPECT_NE(row.find("stateDetail={currentState=\"Lunch\"}"), std::string::npos) << row;

  agent.AddEvent(Ev("AgentLogout", 1300, R"("campaigns":{"sales":{"interactions":{}}})"), campaigns,
                 0);
  // The logout time comes from this call and not from the event at 1300: 1250 plus 19800 is the
  // expected 21050.
  agent.LogOut(1250);
  row = Row("sales", "web", "", false);
  EXPECT_NE(row.find("isLogged=false,"), std::string::npos) << row;
  EXPECT_NE(row.find("logoutTime=\"1970-01-01 05:50:50.000\",logoutTimeTimestamp=21050,"),
            std::string::npos)
      << row;
  // The "=" ends the key, so that "logTime" is not found inside "logTimeTimestamp". The break key
  // must be gone too, as the state is no longer NOT AVAILABLE.
  for (const char* key : {"breakStateTimetamp", "logTime", "logTimeTimestamp",
                          "sessionOccupiedTime", "sessionUnavailableTime", "sessionLoggedTime"})
    EXPECT_EQ(row.find(std::string(key) + "="), std::string::npos) << key;
}

// Covers types 0 to 4, over a whole campaign and for a single account.
TEST_F(AgentRows, MissingSkills) {
  struct Case {
    CampaignBuilder campaign;
    std::string account;
    std::set<std::string> skills;  // the agent's
    std::string detail;
  };
  // In the first case both accounts lack "es": one distinct skill, seen twice, gives 3. The second
  // adds "fr" in one account and gives 4. In the third no skill repeats, so the type is 2, and
  // "de" comes first by sorting although its account comes second. The last agent has the only
  // required skill, which gives 0 and an empty name.
  const Case cases[] = {
      {Campaign("c").Account("a1", "CALL").Skill("es").Account("a2", "CHAT").Skill("es"),
       "",
       {},
       "{firstMissingSkill=\"es\",missingSkillType=3}"},
      {Campaign("c")
           .Account("a1", "CALL")
           .Skill("es")
           .Skill("fr")
           .Account("a2", "CHAT")
           .Skill("es"),
       "",
       {},
       "{firstMissingSkill=\"es\",missingSkillType=4}"},
      {Campaign("c").Account("a1", "CALL").Skill("fr").Account("a2", "CHAT").Skill("de"),
       "",
       {},
       "{firstMissingSkill=\"de\",missingSkillType=2}"},
      {Campaign("c").Account("a1", "CALL").Skill("fr").Skill("de"),
       "a1",
       {},
       "{firstMissingSkill=\"de\",missingSkillType=2}"},
      {Campaign("c").Account("a1", "CALL").Skill("fr").Skill("de"),
       "a1",
       {"de"},
       "{firstMissingSkill=\"fr\",missingSkillType=1}"},
      {Campaign("c").Account("a1", "CALL").Skill("fr"),
       "",
       {"fr"},
       "{firstMissingSkill=\"\",missingSkillType=0}"},
  };
  for (const Case& c : cases) {
    const CampaignMap only = Campaigns({c.campaign});
    AgentBuilder builder = Agent("ag1");
    for (const std::string& skill : c.skills) builder.Skill(skill, 1);
    CAgent skilled = builder;
    // The agent needs a presence in "c"; without one PushOnStack returns false and the row has no
    // skillsDetail.
    skilled.AddEvent(Ev("AddAgentToCampaign", 10, R"("campaign":"c")"), only, 0);
    ASSERT_TRUE(skilled.PushOnStack(L, "c", c.account, "", 20, false, CTimeZone()));
    lua_getfield(L, -1, "skillsDetail");
    EXPECT_EQ(LuaDump(L, -1), c.detail) << c.detail;
    // Pops both the skillsDetail table and the row beneath it.
    lua_pop(L, 2);
  }
}

// The results are left on the stack on purpose: the final count of 3 shows that each call pushed
// exactly one value.
TEST(AgentLua, InteractionAndCapabilityTables) {
  LuaState L;
  Interaction("i1", "").Build().PushOnStack(L, CTimeZone());
  EXPECT_EQ(LuaDump(L, -1), "{initiative=\"Unknown\",state=\"Unknown\",type=\"Unknown\"}");
  // Three hours behind UTC, 60.25 becomes -10739.75, so this covers a local time before 1970 with
  // its fraction kept.
  Interaction("i2", "CHAT").Assigned(60.25).State("Taken").Build().PushOnStack(L, CTimeZone(-3, 0));
  EXPECT_EQ(LuaDump(L, -1),
            "{assignedTime=\"1969-12-31 21:01:00.250\",assignedTimeTimestamp=-10739.75,"
            "initiative=\"Unknown\",state=\"Taken\",type=\"CHAT\"}");
  // A use above the limit and a negative remainder are passed on without clamping.
  CAgentEntity::InteractionCapability(2, 3, -1).PushOnStack(L);
  EXPECT_EQ(LuaDump(L, -1), "{available=-1,maximum=2,used=3}");
  EXPECT_EQ(lua_gettop(L), 3);
}

// PushTimeText must give the same text as GlobalTime::HumanReadable, including for negative,
// fractional and very large stamps.
TEST(AgentLua, TimeTextsAreTheClusterTimeTexts) {
  LuaState L;
  std::vector<double> times = {0,
                               5.3,
                               0.9996,
                               -0.25,
                               -86400.5,
                               951782400 /* 2000-02-29 */,
                               4107542399.999,
                               1e10,
                               -62135596800.0,
                               253402300799.5,
                               1772445600.125};
  // The step is 0.877 seconds short of a day, so each sample falls on another date and at a
  // slightly earlier time of day, with changing milliseconds.
  for (double t = -1e9; t < 5e9; t += 86399.123) times.push_back(t);
  for (double t : times) {
    PushTimeText(L, t);
    EXPECT_EQ(lua_tostring(L, -1), GlobalTime::HumanReadable(t)) << std::to_string(t);
    // Without the pop, the tens of thousands of samples would pile up on the Lua stack.
    lua_pop(L, 1);
  }
  // NaN has no date; the result is an empty string, not nil.
  PushTimeText(L, std::nan(""));
  EXPECT_STREQ(lua_tostring(L, -1), "");
}

TEST_F(AgentRows, FullStackIsReportedAndLeftAsItWas) {
  // Fill the stack to the C limit; the row cannot be built.
  while (lua_checkstack(L, 1)) lua_pushinteger(L, 1);
  // Taken at the limit, so the check after the throw shows that no half-built table stays behind.
  const int top = lua_gettop(L);
  EXPECT_THROW(agent.PushOnStack(L, "sales", "phone", "vip", 2000, true, kIndia),
               std::runtime_error);
  EXPECT_EQ(lua_gettop(L), top);
  // After clearing the stack the same call succeeds, so the failed attempt left both the Lua state
  // and the agent usable.
  lua_settop(L, 0);
  EXPECT_TRUE(agent.PushOnStack(L, "sales", "phone", "vip", 2000, true, kIndia));
}

}  // namespace
