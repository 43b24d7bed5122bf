// SearchAgents through a copy's search index against the plain scan: for a
// table of requests over the fixture VCC the reply texts must be the same,
// at the time the index was built and at a later one.
#include "agent_search_index.h"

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

  const char* const requests[] = {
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
  for (const double now : {2500.4, 90000.0}) {
    for (const char* request : requests) {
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
      EXPECT_EQ(indexed, scanned) << request << " at " << now;
    }
  }
}

}  // namespace
