// SearchAgents through a copy's search index against the plain scan: for a
// table of requests over the fixture VCC the reply texts must be the same,
// at the time the index was built and at a later one, and so must they on
// later copies whose indexes were repaired from an earlier copy's.
#include "agent_search_index.h"

#include <deque>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "agent_view.h"
#include "builders.h"
#include "vcc_fixture.h"

namespace {

using namespace NTessaview;
using namespace NTessaviewTest;

class NoAgentStates : public IAgentStates {
public:
  bool IsSystemState(const std::string&) const override { return true; }
  std::string GetAgentStateDescription(const std::string& stateId) const override {
    return stateId;
  }
};

const char* const kRequests[] = {
    "{}",
    R"({"limit": 5})",
    R"({"limit": 5, "numberPage": 3})",
    R"({"limit": 5, "numberPage": 9})",
    R"({"limit": 0})",
    R"({"limit": -1})",
    R"({"limit": 3, "last": "bob1"})",
    R"({"limit": 3, "last": "nobody"})",
    R"({"sortBy": [{"column": "ShortName", "desc": true}], "limit": 50})",
    R"({"sortBy": [{"column": "Id"}], "limit": 50})",
    R"({"sortBy": [{"column": "Id", "desc": true}], "limit": 4, "numberPage": 2})",
    R"({"sortBy": [{"column": "Name", "desc": true}], "limit": 50})",
    R"({"sortBy": [{"column": "FullName"}], "limit": 50})",
    R"({"sortBy": [{"column": "LastName"}, {"column": "UserGroup", "desc": true}]})",
    R"({"sortBy": [{"column": "LogTime"}], "limit": 50})",
    R"({"sortBy": [{"column": "LogTime", "desc": true}], "limit": 50})",
    R"({"sortBy": [{"column": "UserGroup"}, {"column": "LogTime"}], "limit": 50})",
    R"({"sortBy": [{"column": "StateTime"}], "limit": 50})",
    R"({"sortBy": [{"column": "ShortName"}, {"column": "IsLoggedIn"}], "limit": 50})",
    R"({"sortBy": [{"column": "NoSuchColumn"}], "limit": 50})",
    R"({"query": {"SomeName": "bob"}, "sortBy": [{"column": "ShortName", "desc": true}]})",
    R"({"query": {"SomeName": "lee"}, "sortBy": [{"column": "LogTime"}], "limit": 2})",
    R"({"query": {"CampaignId": "sales", "UserGroup": {"criteria": "equal",
        "value": ["wg1", "wg2"]}}, "sortBy": [{"column": "Name"}]})",
    R"({"query": {"CampaignId": ["sales", "support"]}, "scope": {"support":
        {"workgroups": ["wg3"]}}, "sortBy": [{"column": "LogTime", "desc": true}]})",
    R"({"query": {"CampaignId": "Sales"}, "sortBy": [{"column": "Id"}]})",
    R"({"query": {"SomeName": "Bob"}, "criteria": "equal", "limit": 50})",
    R"({"query": {"SomeName": ["zed", "nG", "mArie lee"]}, "limit": 50})",
    R"({"query": {"SomeName": {"criteria": "less", "value": "c"}}, "limit": 50})",
    R"({"query": {"UserGroup": "wg2", "Name": "b"}, "operator": "and"})",
    R"({"query": {"ExcludedUserId": "ann", "IsLoggedIn": true}, "limit": 50})",
    R"({"query": {"SomeName": ""}, "sortBy": [{"column": "Id", "desc": true}]})",
    R"({"query": {"SkillsCount": "x"}, "sortBy": [{"column": "Id"}]})",
};

// Every request of kRequests through `index` and by the plain scan.
void ExpectScanReplies(const CAgentView& view, const AgentMap& agents, CAgentSearchIndex& index,
                       const std::string& copy) {
  for (const double now : {2500.4, 90000.0}) {
    for (const char* request : kRequests) {
      const JSONObject filterData = JSONObject::StaticParse(request);
      std::string scanned, indexed;
      try {
        scanned = view.SearchAgents(now, agents, filterData, "v1").Stringify();
      } catch (const std::exception& e) {
        scanned = std::string("exception: ") + e.what();
      }
      try {
        indexed = view.SearchAgents(now, agents, filterData, "v1", &index).Stringify();
      } catch (const std::exception& e) {
        indexed = std::string("exception: ") + e.what();
      }
      EXPECT_EQ(indexed, scanned) << copy << ": " << request << " at " << now;
    }
  }
}

TEST(AgentSearchIndex, RepliesAsTheScanDoes) {
  VccFixture fixture = LoadVccFixture(std::string(TESSAVIEW_FIXTURE_DIR) + "/agents_vcc.json");
  AgentMap& agents = fixture.agents;
  // Logins that tie, and agents that never logged in (0).
  const std::pair<const char*, double> logins[] = {{"ann", 1000.2}, {"bob1", 900}, {"BOBA", 2000},
                                                   {"carl", 1000.9}, {"eve", 1200}, {"ivy", 900}};
  for (const auto& login : logins) agents[login.first].SetLastLoginTimestamp(login.second);
  NoAgentStates states;
  const CAgentView view(states);
  CAgentSearchIndex index(agents);
  ExpectScanReplies(view, agents, index, "the first copy");
}

// Each later copy changes, adds and removes agents; its index is made from
// the earlier copy's, whose orders the requests had all built.
TEST(AgentSearchIndex, RepairedIndexesReplyAsTheScanDoes) {
  VccFixture fixture = LoadVccFixture(std::string(TESSAVIEW_FIXTURE_DIR) + "/agents_vcc.json");
  NoAgentStates states;
  const CAgentView view(states);
  std::deque<AgentMap> copies{fixture.agents};
  std::deque<CAgentSearchIndex> indexes;
  indexes.emplace_back(copies.back());
  ExpectScanReplies(view, copies.back(), indexes.back(), "the first copy");

  auto named = [](const char* id, const char* name, const char* surname, const char* workgroup,
                  const char* campaign) {
    return Agent(id).Name(std::string(name) + " " + surname).NamePart("Name", name)
        .NamePart("FirstSurname", surname).Workgroup(workgroup).Perm(campaign, "interaction")
        .Build();
  };
  const std::function<void(AgentMap&)> publications[] = {
      // Changed: a login that now ties with another, a login that moves to
      // the front, and a renamed agent that changes workgroup and campaign.
      [](AgentMap& agents) {
        agents.Edit("ann").SetLastLoginTimestamp(2000.5);
        agents.Edit("ivy").SetLastLoginTimestamp(3000);
      },
      [&](AgentMap& agents) { agents.Set("bob1", named("bob1", "Aaron", "Zu", "wg3", "support@v1")); },
      // Added, one that sorts first and one last, and removed.
      [&](AgentMap& agents) {
        agents.Set("aa", named("aa", "Aa", "Aa", "wg1", "sales@v1"));
        agents.Set("zz", named("zz", "Zz", "Lee", "wg2", "sales@v1"));
        agents.Erase("carl");
        agents.Erase("jo");
      },
      // All at once, and an agent back under an id removed before.
      [&](AgentMap& agents) {
        agents.Erase("zz");
        agents.Set("carl", named("carl", "Bob", "Stone", "wg2", "support@v1"));
        agents.Edit("eve").SetLastLoginTimestamp(900);
        agents.Erase("BOBA");
      },
  };
  int number = 1;
  for (const auto& publish : publications) {
    copies.push_back(copies.back());
    publish(copies.back());
    const AgentChanges changes = CompareAgents(copies[copies.size() - 2], copies.back());
    indexes.emplace_back(copies.back(), indexes.back(), changes);
    for (const char* column : {"Id", "ShortName", "Name", "FullName", "LastName", "LogTime"})
      EXPECT_TRUE(indexes.back().Holds(column)) << column;
    ExpectScanReplies(view, copies.back(), indexes.back(),
                      "copy " + std::to_string(++number));
  }
}

}  // namespace
