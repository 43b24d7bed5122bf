// The listed agents of each level on later copies of the filter fixture,
// repaired from an earlier copy's cache, against the same lists resolved
// afresh: the same agents, presences and counts, while copies change agents'
// states, add and remove agents and change the lists.
#include "listed_agents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "builders.h"
#include "filter_fixture.h"

namespace {

using namespace NTessaview;

struct LevelIds {
  const char* campaign;
  const char* account;
  const char* al;
};
// Every kind of level: the campaign, accounts, levels of an account, levels
// across their accounts (sales' "std" is on two).
const LevelIds kLevels[] = {
    {"sales", "", ""},       {"sales", "phone", ""},  {"sales", "web", ""},
    {"sales", "phone", "vip"}, {"sales", "phone", "std"}, {"sales", "web", "std"},
    {"sales", "", "std"},    {"sales", "", "vip"},    {"support", "", ""},
    {"support", "mail", ""}};

JSONObject Event(const std::string& name, double time, const std::string& state = "") {
  JSONObject event = JSONObject::MakeObject();
  event["event"] = name;
  event["timestamp"] = time;
  if (!state.empty()) event["state"] = state;
  return event;
}

void ExpectSameAsResolved(CListedAgentsCache& cache, const CVCCData& vcc, const std::string& copy) {
  for (const LevelIds& ids : kLevels) {
    const CListLevel level(vcc.GetCampaigns().at(ids.campaign), ids.account, ids.al);
    const std::string where = copy + " at " + ids.campaign + "/" + ids.account + "/" + ids.al;
    ASSERT_NE(level.Listed(), nullptr) << where;
    const ListedAgents& got = cache.Get(*level.Listed(), level);
    const ListedAgents want = ResolveListedAgents(*level.Listed(), vcc.GetAgents(), level);
    ASSERT_EQ(got.agents.size(), want.agents.size()) << where;
    for (size_t i = 0; i < want.agents.size(); ++i) {
      EXPECT_EQ(got.agents[i].agent, want.agents[i].agent) << where << " #" << i;
      EXPECT_EQ(got.agents[i].presence, want.agents[i].presence) << where << " #" << i;
    }
    EXPECT_EQ(got.byWorkgroupAndState, want.byWorkgroupAndState) << where;
  }
}

TEST(ListedAgents, RepairedListsAreTheResolvedOnes) {
  std::vector<vccdata_ptr> copies{
      NTessaviewTest::LoadFilterFixture(TESSAVIEW_FILTER_FIXTURES "/filter_vcc.json")};
  std::vector<std::unique_ptr<CListedAgentsCache>> caches;
  caches.emplace_back(new CListedAgentsCache(copies.back()->GetAgents()));
  ExpectSameAsResolved(*caches.back(), *copies.back(), "the first copy");
  const size_t lists = caches.back()->Size();

  const std::function<void(CVCCData&)> publications[] = {
      // States change: bob back from his break, joanne logs out.
      [](CVCCData& vcc) {
        vcc.GetAgents().Edit("bob").AddEvent(Event("ChangeAgentState", 1300, "ACTIVE"),
                                             vcc.GetCampaigns(), 0);
        vcc.GetAgents().Edit("joanne").AddEvent(Event("AgentLogout", 1300), vcc.GetCampaigns(),
                                                0);
      },
      // The listed id without a record gets one on sales; dana goes.
      [](CVCCData& vcc) {
        CAgent ghost = NTessaviewTest::Agent("ghost").Workgroup("wg7").Build();
        CAgentTestAccess::JoinCampaign(ghost, "sales", "v1", vcc.GetCampaigns(), 1400);
        vcc.GetAgents().Set("ghost", ghost);
        vcc.GetAgents().Erase("dana");
      },
      // A copied campaign record with the same lists, and a list that grows.
      [](CVCCData& vcc) {
        vcc.GetCampaigns().Edit("sales");
        vcc.GetCampaigns().Edit("support").AddAgent("bob", {});
        vcc.GetAgents().Edit("ann").AddEvent(Event("ChangeAgentState", 1500, "Lunch"),
                                             vcc.GetCampaigns(), 0);
      },
  };
  int number = 1;
  for (const auto& publish : publications) {
    copies.push_back(std::make_shared<CVCCData>(*copies.back()));
    publish(*copies.back());
    const CVCCData& earlier = *copies[copies.size() - 2];
    caches.emplace_back(new CListedAgentsCache(
        *copies.back(), *caches.back(),
        CompareAgents(earlier.GetAgents(), copies.back()->GetAgents())));
    EXPECT_EQ(caches.back()->Size(), lists);
    ExpectSameAsResolved(*caches.back(), *copies.back(), "copy " + std::to_string(++number));
  }
}

}  // namespace
