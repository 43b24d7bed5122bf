// The agent list of a filter row: the tests of AgentPassesFilter, the eight
// orders both ways, and paging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_filtering.h"
#include "filter_fixture.h"
#include "lua_dump.h"

namespace {

using namespace NTessaview;
using NTessaviewTest::LuaState;

// At the campaign "sales" of the fixture (times in seconds since 1970):
//   ann     "Ann Lee"     ATTENDING since 1010; call1 assigned 1010, in Wrapup since 1020
//   bob     "Bob Stone"   on the break Lunch (NOT AVAILABLE) since 1100
//   carl    "Aaron Carl"  IDLE since 1050
//   dana    "Dana Ruiz"   OFFLINE, no presence
//   joanne  "Jo Smith"    IDLE since 1200
class AgentFilteringTest : public ::testing::Test {
protected:
  AgentFilteringTest()
      : m_vcc(NTessaviewTest::LoadFilterFixture(TESSAVIEW_FILTER_FIXTURES "/filter_vcc.json")) {}

  // Uses at(), so a misspelt id throws instead of testing some other agent.
  const CAgent& Agent(const std::string& id) const { return m_vcc->GetAgents().at(id); }

  // Lists all five agents in id order at the given level. The list only points at agents of m_vcc,
  // so it must not outlive the test.
  CAgentFiltering All(const std::string& account = "", const std::string& al = "") const {
    CAgentFiltering list("sales", account, al);
    for (const char* id : {"ann", "bob", "carl", "dana", "joanne"}) list.push_back(Agent(id));
    return list;
  }

  static std::vector<std::string> Ids(const CAgentFiltering& list) {
    std::vector<std::string> ids;
    for (const CAgent& agent : list) ids.push_back(agent.GetId());
    return ids;
  }

  // Keeps the agents alive that every list of these tests points at.
  vccdata_ptr m_vcc;
};

CDataFilter::FilterRow Row() { return CDataFilter::FilterRow(); }

TEST_F(AgentFilteringTest, PassesTheRowTests) {
  struct Case {
    const char* name;
    CDataFilter::FilterRow row;
    double now;
    std::vector<std::string> passing;
  };
  // Starts from a blank row, so each case shows only the members that it sets.
  auto row = [](auto set) {
    CDataFilter::FilterRow r;
    set(r);
    return r;
  };
  // The state-time cases turn on carl, whose state dates from 1050: a limit of 300 is reached at
  // 1350 but only exceeded at 1351. ann (1010) and dana (no time) are past it in both cases, while
  // bob (1100) and joanne (1200) are not.
  const Case cases[] = {
      {"no test", Row(), 2000, {"ann", "bob", "carl", "dana", "joanne"}},
      {"text in id or name", row([](auto& r) { r.m_agent = "ann"; }), 2000, {"ann", "joanne"}},
      {"text in name only", row([](auto& r) { r.m_agent = "LeE"; }), 2000, {"ann"}},
      {"any break", row([](auto& r) { r.m_state = "ANY_BREAK"; }), 2000, {"bob"}},
      {"the break's name", row([](auto& r) { r.m_state = "Lunch"; }), 2000, {"bob"}},
      {"plain state of a break", row([](auto& r) { r.m_state = "NOT AVAILABLE"; }), 2000, {}},
      {"idle, offline fails", row([](auto& r) { r.m_state = "IDLE"; }), 2000, {"carl", "joanne"}},
      {"offline", row([](auto& r) { r.m_state = "OFFLINE"; }), 2000, {"dana"}},
      {"state time just past", row([](auto& r) { r.m_stateTime = 300; }), 1351,
       {"ann", "carl", "dana"}},
      {"state time exactly reached", row([](auto& r) { r.m_stateTime = 300; }), 1350,
       {"ann", "dana"}},
      {"state time decides over interactions", row([](auto& r) {
         // No agent has an interaction in the state Taken, as a later case shows, so the three
         // that pass prove that the interaction test was skipped.
         r.m_stateTime = 300;
         r.m_interactionsState = "Taken";
       }),
       1351, {"ann", "carl", "dana"}},
      {"interaction state", row([](auto& r) { r.m_interactionsState = "Wrapup"; }), 2000, {"ann"}},
      {"interaction in another state", row([](auto& r) { r.m_interactionsState = "Taken"; }), 2000,
       {}},
      {"interaction time not reached", row([](auto& r) {
         r.m_interactionsState = "Wrapup";
         // ann's wrap-up began at 1020, so 60 seconds are reached at 1080. That exact moment
         // already passes here, while a state time must be exceeded.
         r.m_interactionsStateTime = 60;
       }),
       1079, {}},
      {"interaction time reached", row([](auto& r) {
         r.m_interactionsState = "Wrapup";
         r.m_interactionsStateTime = 60;
       }),
       1080, {"ann"}},
      {"text and state together", row([](auto& r) {
         // IDLE alone would also let carl through; the text narrows it to joanne.
         r.m_agent = "jo";
         r.m_state = "IDLE";
       }),
       2000, {"joanne"}},
  };
  const CAgentFiltering list = All();
  for (const Case& c : cases) {
    std::vector<std::string> passing;
    for (const CAgent& agent : list)
      if (list.AgentPassesFilter(agent, c.row, c.now)) passing.push_back(agent.GetId());
    // The ids are compared in list order, which is why the expected lists are alphabetical.
    EXPECT_EQ(passing, c.passing) << c.name;
  }
}

// The same agent gets different answers depending on the level of the list, so ann alone is enough
// for these checks. The lists' contents play no part, only their scope.
TEST_F(AgentFilteringTest, TestsReadAtTheListsScope) {
  CDataFilter::FilterRow busy;
  busy.m_state = "BUSY";
  EXPECT_TRUE(All("phone").AgentPassesFilter(Agent("ann"), busy, 2000));
  EXPECT_FALSE(All("web").AgentPassesFilter(Agent("ann"), busy, 2000));
  CDataFilter::FilterRow cross;
  // ann's call is on the level "vip", so "std" of the same account shows her as busy elsewhere,
  // while "vip" itself does not.
  cross.m_state = "BUSY CROSS CAMPAIGN";
  EXPECT_TRUE(All("phone", "std").AgentPassesFilter(Agent("ann"), cross, 2000));
  EXPECT_FALSE(All("phone", "vip").AgentPassesFilter(Agent("ann"), cross, 2000));
  // An attention level without its account reads at the campaign.
  CDataFilter::FilterRow attending;
  attending.m_state = "ATTENDING";
  EXPECT_TRUE(All("", "vip").AgentPassesFilter(Agent("ann"), attending, 2000));
  // The interaction is in wrap-up on the attention level where it was taken.
  CDataFilter::FilterRow wrapup;
  wrapup.m_interactionsState = "Wrapup";
  EXPECT_TRUE(All("phone", "vip").AgentPassesFilter(Agent("ann"), wrapup, 2000));
  EXPECT_FALSE(All("phone", "std").AgentPassesFilter(Agent("ann"), wrapup, 2000));
}

// The orders in the table leave no ties among these five agents, so every position is fixed and
// the descending list must be the exact mirror.
TEST_F(AgentFilteringTest, OrdersAscendingAndExactlyReversed) {
  struct Case {
    CDataFilter::AgentOrder order;
    std::vector<std::string> ascending;
  } cases[] = {
      {CDataFilter::AO_NONE, {"ann", "bob", "carl", "dana", "joanne"}},
      {CDataFilter::AO_ID, {"ann", "bob", "carl", "dana", "joanne"}},
      {CDataFilter::AO_NAME, {"carl", "ann", "bob", "dana", "joanne"}},
      // Newest change first, agents without a time last.
      {CDataFilter::AO_TIMESTAMP, {"joanne", "bob", "carl", "ann", "dana"}},
      {CDataFilter::AO_STATE_AND_NAME, {"ann", "carl", "joanne", "bob", "dana"}},
      {CDataFilter::AO_STATE_TIME, {"dana", "ann", "carl", "bob", "joanne"}},
  };
  for (const auto& c : cases) {
    CAgentFiltering list = All();
    list.Sort(c.order, false);
    EXPECT_EQ(Ids(list), c.ascending) << c.order;
    // Filled again so that the descending sort starts from the unsorted list and not from the
    // ascending result.
    list = All();
    list.Sort(c.order, true);
    EXPECT_EQ(Ids(list), std::vector<std::string>(c.ascending.rbegin(), c.ascending.rend()))
        << c.order;
  }

  // Orders that leave ties: only the keys' sequence is fixed.
  CAgentFiltering byState = All();
  // carl and joanne are both IDLE, so the states are compared and not the ids.
  byState.Sort(CDataFilter::AO_STATE, false);
  std::vector<std::string> states;
  for (const CAgent& agent : byState) states.push_back(agent.GetStateOnCampaign("sales", false));
  EXPECT_EQ(states, (std::vector<std::string>{"ATTENDING", "IDLE", "IDLE", "NOT AVAILABLE",
                                              "OFFLINE"}));
  // Only ann has an interaction, so the other four tie and only her place can be checked: last in
  // ascending order and first in descending.
  for (CDataFilter::AgentOrder order :
       {CDataFilter::AO_INTERACTIONS_STATE_TIME, CDataFilter::AO_INTERACTIONS_ASSIGNED_TIME}) {
    CAgentFiltering list = All();
    list.Sort(order, false);
    EXPECT_EQ(list.back().GetId(), "ann") << order;
    // Sorting the already sorted list again is fine here, as ann's place does not depend on how
    // the others are arranged.
    list.Sort(order, true);
    EXPECT_EQ(list.front().GetId(), "ann") << order;
  }
}

// Upper-cased, the ids order as AGENT1, AGENT10, AGENT2. A comparison of the raw bytes would put
// "AGENT2" first, because capitals sort before small letters.
TEST(AgentFilteringOrder, IdsCompareUpperCased) {
  CAgentFiltering list("c", "", "");
  // These agents are temporaries, so the list takes them over and keeps them itself.
  for (const char* id : {"AGENT2", "agent10", "Agent1"})
    list.push_back(CAgent(id, id, {}, "OFFLINE", "", "", "", "", nullptr, {}, {}, {}, JSONObject()));
  list.Sort(CDataFilter::AO_ID, false);
  std::vector<std::string> ids;
  for (const CAgent& agent : list) ids.push_back(agent.GetId());
  EXPECT_EQ(ids, (std::vector<std::string>{"Agent1", "agent10", "AGENT2"}));
}

// The IDs in a page table, in key order; checks the keys run from 1 on.
std::vector<std::string> PageIds(lua_State* L) {
  std::vector<std::string> ids;
  // An absolute index, as the reads below push values above the table.
  const int page = lua_gettop(L);
  for (int key = 1;; ++key) {
    lua_rawgeti(L, page, key);
    // The nil that ends the loop stays on the stack and is popped after it.
    if (lua_isnil(L, -1)) break;
    lua_getfield(L, -1, "ID");
    // The text is copied before the pop, since Lua may free the string once it is off the stack.
    ids.push_back(lua_tostring(L, -1));
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
  // The table's length must agree with the number of keys read one by one.
  EXPECT_EQ(static_cast<size_t>(lua_objlen(L, page)), ids.size());
  lua_settop(L, page);
  return ids;
}

// Uses 25 agents, a01 to a25, so that ten rows give two full pages and one of five.
TEST(AgentFilteringPage, PagesClampAndRestartTheirKeys) {
  CAgentFiltering list("c", "", "");
  std::vector<std::string> all;
  for (int i = 1; i <= 25; ++i) {
    char id[8];
    snprintf(id, sizeof id, "a%02d", i);
    all.push_back(id);
    list.push_back(CAgent(id, id, {}, "OFFLINE", "", "", "", "", nullptr, {}, {}, {}, JSONObject()));
  }
  // With ten rows the third page starts at index 20 and holds a21 to a25.
  const std::vector<std::string> lastPage(all.begin() + 20, all.end());
  // Pages 3 and 7 both give the last page, a negative page gives everyone and zero rows give
  // nobody. With 30 rows, page 2 is past the end and falls back to the only page. The largest row
  // count checks that rows times page does not wrap.
  struct Case {
    uint32_t rows;
    int32_t page;
    std::vector<std::string> ids;
  } cases[] = {
      {10, 1, std::vector<std::string>(all.begin(), all.begin() + 10)},
      {10, 3, lastPage},
      {10, 7, lastPage},
      {10, -1, all},
      {0, 1, {}},
      {30, 2, all},
      {4294967295u, 2, all},
  };
  LuaState L;
  for (const Case& c : cases) {
    list.PushPageOnStack(L, c.rows, c.page, 2000, false, CTimeZone());
    // Stops the test at once, because PageIds takes whatever is on top for the page table.
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(PageIds(L), c.ids) << c.rows << " rows, page " << c.page;
    // Clears the page so that the next case again finds exactly one value.
    lua_settop(L, 0);
  }
  // An empty list must still push a table, not nil or nothing.
  CAgentFiltering empty("c", "", "");
  empty.PushPageOnStack(L, 10, 1, 2000, false, CTimeZone());
  EXPECT_EQ(NTessaviewTest::LuaDump(L, -1), "{}");
}

}  // namespace
