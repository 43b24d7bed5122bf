// One bad configuration cell costs that cell, never the VCC: each case spoils
// one cell that a reader converts, runs a store's first cycle against the
// in-memory Cassandra server, and expects the VCC published with the other
// agents and campaigns intact and one log line naming the cell.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Quillet.h"
#include "TimeTexts.h"
#include "builders.h"
#include "log_capture.h"
#include "store_testing.h"

using namespace NTessaview;
using NTessaviewTest::CassandraRows;
using NTessaviewTest::LogCapture;
using NTessaviewTest::StoreCassandra;

namespace {

// VCC v: campaign c1 (always valid; account A of calls with attention level
// L1 and the required skill X) and c2 (zone Z, open 08:00-17:00 every day;
// account B of chats). Agents a and b may work both; d is disabled.
struct Configuration {
  typedef std::map<std::string, CassandraRows::Columns> Rows;

  Configuration() {
    const CassandraRows::Columns agent = {
        {"UserGroup", "agent"}, {"VccGroup", "system"}, {"WorkgroupId", "wg"}};
    agentKeyspace["Campaigns"] = {{"c1@v", {{"AlwaysValid", "1"}}},
                                  {"c2@v", {{"ValidationTimeZone", "Z"}}}};
    for (int day = 1; day <= 7; ++day)
      agentKeyspace["CampaignSchedulers"]["c2@v"]
                   [std::to_string(day) + "_2004-01-01 08:00:00_2004-01-01 17:00:00"] = "";
    agentKeyspace["Timezones"] = {
        {"Z", {{"TimeZone", "2"}, {"TimeZoneMinutes", "0"}, {"DaylightSavingTime", "0"}}}};
    agentKeyspace["InteractionTypes"] = {{"CALL@system", {{"attentionCapability", "2"}}},
                                         {"CHAT@v", {{"attentionCapability", "3"}}}};
    agentKeyspace["GroupPermission"] = {
        {"agent@system", {{"interaction", R"({"int_conversations_mng": true})"}}}};
    CassandraRows::Columns disabled = agent;
    disabled["Status"] = "0";
    agentKeyspace["Users"] = {{"a@v", agent}, {"b@v", agent}, {"d@v", disabled}};
    agentKeyspace["UserCampaigns"] = {{"a@v", {{"c1@v", ""}, {"c2@v", ""}}},
                                      {"b@v", {{"c1@v", ""}, {"c2@v", ""}}}};
    agentKeyspace["AttentionLevelsByUser"] = {{"a@v", {{"L1", "c1@v"}}}};
    agentKeyspace["AgentSkills"] = {{"a@v", {{"es", "5"}}}};
    accounts["c1@v"] = {{"id", "A"},
                        {"proxyType", "CALL"},
                        {"AttentionLevels", R"({"L1": {}})"},
                        {"CCAlgorithm", "SKILL"},
                        {"Skills", R"([{"skill": "X", "required": true}])"}};
    accounts["c2@v"] = {{"id", "B"}, {"proxyType", "CHAT"}};
  }

  std::string Text() const {
    CassandraRows rows;
    for (const auto& family : agentKeyspace)
      for (const auto& row : family.second) rows.Agent(family.first, row.first, row.second);
    for (const auto& account : accounts)
      rows.AddSuper("Agent", "CampaignAccounts", account.first, {{"acc", account.second}});
    rows.Add("Provisioning", "RealTimeLapses", "15", {{"size", "15"}});
    return rows.Text();
  }

  std::map<std::string, Rows> agentKeyspace;  // column family -> row key -> columns
  Rows accounts;                              // campaign key -> account "acc"
};

// What the store publishes for v after its first cycle (the Cassandra
// phases; this test runs no Redis server).
vccsnapshot_ptr PublishedVcc(const Configuration& configuration) {
  StoreCassandra cassandra(configuration.Text());
  std::shared_ptr<CSharedData> store = cassandra.MakeStore();
  auto secondCycle = std::make_shared<std::promise<void>>();
  auto cycles = std::make_shared<int>(0);
  CPollingThread::Phases phases;
  phases.reload = {&CPollingThread::LoadCampaignBasicData, &CPollingThread::LoadCampaignAgents,
                   &CPollingThread::LoadRealtimeLapses};
  // The second cycle shows that the first one published; it then holds the
  // thread until the store stops, so that no later reload logs again.
  std::weak_ptr<CSharedData> weakStore = store;
  phases.realtime.push_back([secondCycle, cycles, weakStore](CPollingThread&) {
    if (++*cycles < 2) return true;
    secondCycle->set_value();
    std::shared_ptr<CSharedData> running = weakStore.lock();
    while (running && !running->IsStopped(10)) {
    }
    return true;
  });
  CSharedDataTestAccess::Start(*store, 0, phases);
  secondCycle->get_future().wait();
  store->Stop();
  int age = 0;
  return store->GetVCC("v", age);
}

// The agent's limit for a channel on one of its campaigns.
int Limit(const CVCCData& vcc, const std::string& agentId, const std::string& campaign,
          const std::string& channel) {
  CAgent agent = vcc.GetAgents().at(agentId);
  const CAgentCampaign& presence =
      CAgentTestAccess::JoinCampaign(agent, campaign, "v", vcc.GetCampaigns(), 1000);
  return presence.GetCapabilities().at(channel).GetLimit();
}

struct Case {
  const char* reader;
  std::function<void(Configuration&)> spoil;
  int level;          // of the one line that names the cell
  const char* named;  // a text of that line
  std::function<void(const CVCCData&)> check;  // what became of the cell
};

TEST(ConfigurationFaults, OneBadCellCostsThatCellOnly) {
  const int kWarning = Quillet::LEVEL_WARNING;
  const Case cases[] = {
      {"skills",
       [](Configuration& c) { c.agentKeyspace["AgentSkills"]["a@v"] = {{"es", "3.5"}, {"en", "2"}}; },
       kWarning, "AgentSkills, row a@v, column es",
       [](const CVCCData& v) {
         EXPECT_EQ(v.GetAgents().at("a").getSkills(), (std::map<std::string, int>{{"en", 2}}));
       }},
      {"capabilities",
       [](Configuration& c) {
         c.agentKeyspace["InteractionTypes"]["CHAT@v"]["attentionCapability"] = "2 ";
       },
       kWarning, "InteractionTypes, row CHAT@v, column attentionCapability",
       // The limit table reads the leading digits.
       [](const CVCCData& v) { EXPECT_EQ(Limit(v, "b", "c2", "CHAT"), 2); }},
      {"channel limits",
       [](Configuration& c) {
         c.agentKeyspace["InteractionTypes"]["CALL@system"]["attentionCapability"] = "none";
       },
       kWarning, "InteractionTypes, row CALL@system, column attentionCapability",
       [](const CVCCData& v) { EXPECT_EQ(Limit(v, "a", "c1", "CALL"), 0); }},
      {"interaction types", [](Configuration& c) { c.agentKeyspace.erase("InteractionTypes"); },
       kWarning, "InteractionTypes has no rows",
       [](const CVCCData& v) { EXPECT_EQ(Limit(v, "a", "c1", "CALL"), -1); }},
      {"schedules",
       [](Configuration& c) {
         c.agentKeyspace["CampaignSchedulers"]["c2@v"]["9_2004-01-01 08:00:00_2004-01-01 17:00:00"] =
             "";
       },
       kWarning, "Invalid schedule definition for schedule c2@v: 9_",
       [](const CVCCData& v) {
         const CCampaign& c2 = v.GetCampaigns().at("c2");
         EXPECT_TRUE(c2.IsOnSchedule(GlobalTime::TimeDoubleFromString("2026-06-01 11:00:00")));
         EXPECT_FALSE(c2.IsOnSchedule(GlobalTime::TimeDoubleFromString("2026-06-01 20:00:00")));
       }},
      {"time zones",
       [](Configuration& c) { c.agentKeyspace["Timezones"]["Z"]["TimeZone"] = "two"; }, kWarning,
       "Timezone Z not properly configured",
       [](const CVCCData& v) {
         EXPECT_DOUBLE_EQ(v.GetCampaigns().at("c2").GetTimeZone().convertToHere(1e6, CTimeZone()),
                          1e6);
       }},
      {"account attention levels",
       [](Configuration& c) { c.accounts["c1@v"]["AttentionLevels"] = "{L1"; }, kWarning,
       "CampaignAccounts, row c1@v, column acc/AttentionLevels",
       [](const CVCCData& v) {
         const CCampaign::CAccount& a = v.GetCampaigns().at("c1").GetConfiguredAccounts().at("A");
         EXPECT_TRUE(a.GetAttentionLevels().empty());
         EXPECT_EQ(a.GetRequiredSkills(), std::set<std::string>{"X"});
       }},
      {"account skills", [](Configuration& c) { c.accounts["c1@v"]["Skills"] = "[{"; }, kWarning,
       "CampaignAccounts, row c1@v, column acc/Skills",
       [](const CVCCData& v) {
         const CCampaign::CAccount& a = v.GetCampaigns().at("c1").GetConfiguredAccounts().at("A");
         EXPECT_TRUE(a.GetRequiredSkills().empty());
         EXPECT_EQ(a.GetAttentionLevels().count("L1"), 1u);
       }},
      {"permissions",
       [](Configuration& c) {
         c.agentKeyspace["UserPermission"]["a@v"] = {{"actions", R"({"interaction": )"}};
       },
       Quillet::LEVEL_ERROR, "User a@v has invalid permissions",
       // The document counts as none: the role's grant stands.
       [](const CVCCData& v) {
         EXPECT_TRUE(v.GetAgents().at("a").HasInteractionPermissions("c1@v"));
       }},
      {"user JSON columns",
       [](Configuration& c) {
         c.agentKeyspace["Users"]["a@v"]["BrevantIntegration"] = R"({"token": "s3cret)";
         // A user that is skipped is not read at all.
         c.agentKeyspace["Users"]["d@v"]["BrevantIntegration"] = "{";
       },
       kWarning, "Users, row a@v, column BrevantIntegration",
       [](const CVCCData& v) { EXPECT_TRUE(v.GetAgents().at("a").GetBrevantIntegration().IsNull()); }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    Configuration configuration;
    c.spoil(configuration);
    LogCapture log;
    const vccsnapshot_ptr v = PublishedVcc(configuration);
    ASSERT_TRUE(v);

    EXPECT_EQ(v->GetCampaigns().size(), 2u);
    EXPECT_EQ(v->GetAgents().size(), 2u);
    for (const char* campaign : {"c1", "c2"}) {
      const std::vector<std::string>& agents = v->GetCampaigns().at(campaign).GetAgents();
      EXPECT_EQ(std::set<std::string>(agents.begin(), agents.end()),
                (std::set<std::string>{"a", "b"}))
          << campaign;
    }
    c.check(*v);

    int naming = 0;
    for (const std::string& line : log.Lines(c.level)) {
      if (line.find(c.named) != std::string::npos) ++naming;
      EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
      EXPECT_EQ(line.find("d@v"), std::string::npos) << line;
    }
    EXPECT_EQ(naming, 1);
    for (const std::string& line : log.Lines(Quillet::LEVEL_ERROR))
      EXPECT_EQ(line.find("Unexpected error"), std::string::npos) << line;
  }
}

}  // namespace
