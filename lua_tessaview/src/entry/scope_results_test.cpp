// Per-scope results of the Lua filter views over the filter fixture, at a
// fixed time (see agent_filtering_test.cpp for the agents' states).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_filter.h"
#include "filter_fixture.h"
#include "lua_dump.h"

namespace {

using namespace NTessaview;
using NTessaviewTest::LuaDump;

const double kNow = 2000;

class ScopeResultsTest : public ::testing::Test {
protected:
  ScopeResultsTest()
      : m_vcc(NTessaviewTest::LoadFilterFixture(TESSAVIEW_FILTER_FIXTURES "/filter_vcc.json")),
        m_sales(m_vcc->GetCampaigns().at("sales")) {
    m_row.m_agentPage = 1;
    m_row.m_rowsPerPage = 10;
    m_row.m_showOfflineAgents = true;
  }
  ~ScopeResultsTest() override { lua_close(L); }

  // Runs `build`, which pushes one result table, and keeps it on top.
  template <typename Build>
  void Result(Build build) {
    lua_settop(L, 0);
    build();
    ASSERT_EQ(lua_gettop(L), 1);
    ASSERT_TRUE(lua_istable(L, 1));
  }
  void Campaign() {
    Result([&] {
      CDataFilter::GetCampaignFilteredData(L, "v1", m_sales, m_row, m_vcc->GetAgents(), kNow,
                                           false);
    });
  }
  void Entity(const CCampaign::CCampaignEntity& entity) {
    Result([&] {
      CDataFilter::GetCampaignEntityFilteredData(L, "v1", m_sales, entity, m_row, kNow,
                                                 m_vcc->GetAgents(), false);
    });
  }
  std::string Field(const char* key) {
    lua_getfield(L, 1, key);
    std::string text = LuaDump(L, -1);
    lua_pop(L, 1);
    return text;
  }
  double Number(const char* key) {
    lua_getfield(L, 1, key);
    double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
  }
  std::vector<std::string> PageIds() {
    std::vector<std::string> ids;
    lua_getfield(L, 1, "agents");
    for (int key = 1; key <= static_cast<int>(lua_objlen(L, -1)); ++key) {
      lua_rawgeti(L, -1, key);
      lua_getfield(L, -1, "ID");
      ids.push_back(lua_tostring(L, -1));
      lua_pop(L, 2);
    }
    lua_pop(L, 1);
    return ids;
  }
  const CCampaign::CAccount& Account(const char* id) {
    return m_sales.GetConfiguredAccounts().at(id);
  }

  lua_State* L = luaL_newstate();
  vccdata_ptr m_vcc;
  const CCampaign& m_sales;
  CDataFilter::FilterRow m_row;
};

TEST_F(ScopeResultsTest, CampaignCountsTimesOccupationAndPage) {
  Campaign();
  // ghost is listed on the campaign but has no agent record.
  EXPECT_EQ(Field("filteredAgentsPerState"),
            "{ATTENDING=1,IDLE=2,NOT AVAILABLE=1,OFFLINE=2}");
  // The oldest change per state; the break under its own name and ANY_BREAK;
  // nothing for agents without a time.
  EXPECT_EQ(Field("maxStateTimes"), "{ANY_BREAK=900,ATTENDING=990,IDLE=950,Lunch=900}");
  EXPECT_EQ(PageIds(), (std::vector<std::string>{"ann", "bob", "carl", "dana", "ghost", "joanne"}));
  EXPECT_EQ(Number("agentsInQuery"), 6);
  // ann occupied 990 s; logged 1000 + 1000 + 950 + 800 s; offline agents add nothing.
  EXPECT_DOUBLE_EQ(Number("liveOccupation"), 990.0 / 3750);
  EXPECT_DOUBLE_EQ(Number("filteredLiveOccupation"), 990.0 / 3750);
  EXPECT_EQ(Field("maxInteractionTimes"), "nil");
  // The campaign's own table is the result.
  EXPECT_EQ(Field("name"), "\"Sales\"");
}

TEST_F(ScopeResultsTest, FiltersNarrowThePageWorkgroupsAlsoTheCounts) {
  m_row.m_showOfflineAgents = false;
  Campaign();
  EXPECT_EQ(Field("filteredAgentsPerState"),
            "{ATTENDING=1,IDLE=2,NOT AVAILABLE=1,OFFLINE=2}");
  EXPECT_EQ(PageIds(), (std::vector<std::string>{"ann", "bob", "carl", "joanne"}));

  m_row.m_state = "IDLE";
  m_row.m_order = CDataFilter::AO_TIMESTAMP;
  Campaign();
  EXPECT_EQ(Field("filteredAgentsPerState"),
            "{ATTENDING=1,IDLE=2,NOT AVAILABLE=1,OFFLINE=2}");
  EXPECT_EQ(PageIds(), (std::vector<std::string>{"joanne", "carl"}));
  EXPECT_EQ(Number("agentsInQuery"), 2);
  // Only the listed agents make the filtered occupation: both idle.
  EXPECT_DOUBLE_EQ(Number("liveOccupation"), 990.0 / 3750);
  EXPECT_EQ(Number("filteredLiveOccupation"), 0);

  m_row.m_state.clear();
  m_row.m_workgroups = {"wg1"};
  Campaign();
  EXPECT_EQ(Field("filteredAgentsPerState"), "{ATTENDING=1,NOT AVAILABLE=1}");
  EXPECT_EQ(Field("maxStateTimes"), "{ANY_BREAK=900,ATTENDING=990,Lunch=900}");
  EXPECT_DOUBLE_EQ(Number("liveOccupation"), 990.0 / 2000);

  // The empty workgroup admits agents without one, and ids without a record.
  m_row.m_workgroups = {""};
  m_row.m_showOfflineAgents = true;
  Campaign();
  EXPECT_EQ(Field("filteredAgentsPerState"), "{OFFLINE=2}");
  EXPECT_EQ(PageIds(), (std::vector<std::string>{"dana", "ghost"}));
  EXPECT_EQ(Number("liveOccupation"), 0);
}

TEST_F(ScopeResultsTest, PageZeroHasNoAgents) {
  m_row.m_agentPage = 0;
  Campaign();
  EXPECT_EQ(Field("agents"), "nil");
  EXPECT_EQ(Field("agentsInQuery"), "nil");
  EXPECT_EQ(Field("filteredAgentsPerState"),
            "{ATTENDING=1,IDLE=2,NOT AVAILABLE=1,OFFLINE=2}");
}

TEST_F(ScopeResultsTest, AccountsAndAttentionLevels) {
  m_row.m_account = "phone";
  Entity(Account("phone"));
  EXPECT_EQ(Field("filteredAgentsPerState"), "{BUSY=1,IDLE=2,NOT AVAILABLE=1,OFFLINE=2}");
  EXPECT_EQ(Field("maxStateTimes"), "{ANY_BREAK=900,BUSY=990,IDLE=950,Lunch=900}");
  EXPECT_EQ(Number("agentsInQuery"), 6);

  // Attention level std of phone: ann is busy on vip, so "BUSY CROSS CAMPAIGN" here.
  m_row.m_attentionLevel = "std";
  m_row.m_state = "BUSY CROSS CAMPAIGN";
  Entity(Account("phone").GetAttentionLevels().at("std"));
  EXPECT_EQ(Field("filteredAgentsPerState"), "{BUSY CROSS CAMPAIGN=1,IDLE=1,NOT AVAILABLE=1}");
  EXPECT_EQ(PageIds(), std::vector<std::string>{"ann"});
}

TEST_F(ScopeResultsTest, AttentionLevelAcrossItsAccounts) {
  // std is carried by phone then web: ann is cross-campaign on both, so the
  // last one read counts; bob and joanne are decided on phone.
  m_row.m_attentionLevel = "std";
  m_row.m_agentPage = 0;
  Result([&] {
    CDataFilter::GetCampaignEntityFilteredAgentsStatesData(
        L, "v1", m_sales, Account("phone").GetAttentionLevels().at("std"), m_row,
        m_vcc->GetAgents(), kNow, true);
  });
  EXPECT_EQ(Field("filteredAgentsPerState"),
            "{ATTENDING CROSS CAMPAIGN=1,IDLE=1,NOT AVAILABLE=1}");
}

TEST_F(ScopeResultsTest, StatesResultsCarryOnlyTheCounts) {
  Result([&] {
    CDataFilter::GetCampaignFilteredAgentsStatesData(L, "v1", m_sales, m_row, m_vcc->GetAgents(),
                                                     kNow, true);
  });
  std::vector<std::string> keys;
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    keys.push_back(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"agentsPerState", "filteredAgentsPerState"}));
  EXPECT_EQ(Field("filteredAgentsPerState"),
            "{ATTENDING=1,IDLE=2,NOT AVAILABLE=1,OFFLINE=2}");
}

}  // namespace
