/*
 * Runs CAgentView over a fixture of twelve agents at a fixed time and compares its JSON replies
 * with expected ones. Requests are written as JSON text, parsed by J and sent through Search;
 * SearchIds reduces a reply to its ids in order, so selection and sort order are checked together.
 * Most rules are held in tables of cases whose failures print the request or column. The searches
 * pass no index, so they cover filtering over the map and sorting by computed keys. The history
 * test builds its own VCC data.
 */
#include "agent_view.h"

#include <cmath>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include "builders.h"
#include "vcc_fixture.h"

namespace {

using namespace NTessaview;
using namespace NTessaviewTest;

// Serves for requests and expected replies alike, so replies are compared as JSON values, not as
// text.
JSONObject J(const std::string& text) { return JSONObject::StaticParse(text); }

// States of the platform are "system" states without a description.
class FakeAgentStates : public IAgentStates {
public:
  // Other ids, such as "LUNCH", count as an agent's own break state. StatusDescription is expected
  // to be null for ann, who is ACTIVE, and "Lunch break" for carl.
  bool IsSystemState(const std::string& stateId) const override {
    return stateId == "ACTIVE" || stateId == "NOACD" || stateId == "OFFLINE";
  }
  std::string GetAgentStateDescription(const std::string& stateId) const override {
    return stateId == "LUNCH" ? "Lunch break" : stateId;
  }
};

// Twelve agents: ids that differ in case and "_", agents without name parts,
// a break state, offline agents, a permission key spelt in another case.
class AgentViewTest : public ::testing::Test {
protected:
  // Sets the login times that the logged-in and LogTime expectations rest on.
  AgentViewTest()
      : m_fixture(LoadVccFixture(std::string(TESSAVIEW_FIXTURE_DIR) + "/agents_vcc.json")),
        m_agents(m_fixture.agents),
        m_view(m_states) {
    // These seven are the agents expected to be logged in. Their times differ, so a sort by
    // LogTime has no ties among them: BOBA, the latest at 2000, has the shortest time and bob1, at
    // 900, the longest.
    const std::pair<const char*, double> logins[] = {
        {"ann", 1000}, {"bob1", 900}, {"BOBA", 2000}, {"carl", 1500},
        {"eve", 1200}, {"gina", 1100}, {"ivy", 1300}};
    for (const auto& login : logins) m_agents[login.first].SetLastLoginTimestamp(login.second);
  }

  // The VCC is fixed to "v1", so a campaign given as "sales" is looked up as "sales@v1".
  JSONObject Search(const std::string& filterData) const {
    return m_view.SearchAgents(m_now, m_agents, J(filterData), "v1");
  }
  // Needs the Id column in the rows; the default columns include it.
  std::vector<std::string> SearchIds(const std::string& filterData) const {
    std::vector<std::string> ids;
    for (const JSONObject& row : Search(filterData)["rows"].toArray())
      ids.push_back(row["Id"].toString());
    return ids;
  }
  // Reads a single column without a search. The default scope is empty, so permission columns look
  // at all campaigns of the agent.
  JSONObject Value(const std::string& agent, const std::string& column,
                   const CampaignsScope& scope = CampaignsScope()) const {
    return m_view.GetAgentValue(m_now, m_agents.at(agent), column, scope);
  }

  // The fraction is deliberate input for the clock columns, which are expected as whole seconds.
  const double m_now = Utc("2026-03-05 13:30:00.7");
  FakeAgentStates m_states;
  // Members are initialised in the order of their declaration: the fixture has to precede the
  // agents copied from it, and m_states has to precede the view, which keeps a reference to it.
  VccFixture m_fixture;
  AgentMap m_agents;
  CAgentView m_view;
};

typedef std::vector<std::string> Ids;

// bob1, BOBA and Bob_1 share a short name, so their order shows the tie-break: upper-cased they
// differ first in '1' (49), 'A' (65) and '_' (95). In lower case '_' would sort before 'a' (97)
// and put Bob_1 ahead of BOBA.
TEST_F(AgentViewTest, SearchWithoutFilterGivesTheFirstPageByShortNameThenUpperCasedId) {
  const JSONObject reply = Search("{}");
  EXPECT_EQ(reply["result"], JSONObject("OK"));
  EXPECT_EQ(reply["total_rows"], JSONObject(12));
  EXPECT_EQ(reply["total_unfiltered_rows"], JSONObject(12));
  // The type is checked besides the value, so the count has to stay an integer in the reply.
  EXPECT_EQ(reply["total_rows"].GetType(), JSONObject::JST_INT);
  // The page holds all twelve agents here, so `last` is the last agent of the whole order.
  EXPECT_EQ(reply["last"], JSONObject("jo"));
  // "BOBA" < "BOB_1" upper-cased, while the map holds Bob_1 before BOBA.
  EXPECT_EQ(SearchIds("{}"), (Ids{"carl", "ann", "bob1", "BOBA", "Bob_1", "dana", "eve", "frank",
                                  "gina", "hal", "ivy", "jo"}));
  EXPECT_EQ(reply["rows"][1],
            J("{\"Id\": \"ann\", \"Name\": \"Ann\", \"FirstSurname\": \"Lee\", \"UserGroup\": \"wg1\"}"));
  // carl has no name parts. His empty short name sorts before the others, although his id does
  // not.
  EXPECT_EQ(reply["rows"][0],
            J("{\"Id\": \"carl\", \"Name\": \"\", \"FirstSurname\": \"\", \"UserGroup\": \"wg3\"}"));
}

// Covers criteria, operators, campaign scope, permissions, exclusions and typed columns, one
// request per case.
TEST_F(AgentViewTest, SelectsAgentsByQuery) {
  struct Case {
    const char* filterData;
    // The order counts in the comparison. Since no case names a sort, carl comes first wherever he
    // is selected, and the others follow by short name.
    Ids expected;  // in the default order
  };
  // Two cases show how fields combine. Name "bob" with FirstSurname "lee" takes agents matching
  // either one, but with "and" nobody has both. CampaignId "sales" with UserGroup "equal" ["wg1"]
  // becomes the scope {"sales@v1": {"wg1"}}, which leaves ann, bob1 and dana of the eight agents
  // in sales.
  const Case cases[] = {
      // default criteria "contains", any letter case, any name or id
      {"{\"query\": {\"SomeName\": \"ann\"}}", {"ann", "dana", "gina"}},
      // only the composed short name holds it
      {"{\"query\": {\"SomeName\": \"ann lee\"}}", {"ann"}},
      {"{\"query\": {\"SomeName\": {\"criteria\": \"equal\", \"value\": \" ann marie\"}}}",
       {"ann"}},
      {"{\"query\": {\"Name\": \"bob\"}}", {"bob1", "BOBA", "Bob_1"}},
      {"{\"query\": {\"Name\": \"bob\", \"FirstSurname\": \"lee\"}}",
       {"ann", "bob1", "BOBA", "Bob_1", "hal"}},
      {"{\"query\": {\"Name\": \"bob\", \"FirstSurname\": \"lee\"}, \"operator\": \"and\"}", {}},
      {"{\"query\": {\"Name\": \"bob\", \"FirstSurname\": \"stone\"}, \"operator\": \"and\"}",
       {"bob1", "BOBA", "Bob_1"}},
      {"{\"query\": {\"Id\": [\"ann\", \"JO\"]}, \"criteria\": \"equal\"}", {"ann", "jo"}},
      {"{\"query\": {\"Name\": []}}", {}},
      {"{\"query\": {\"Name\": null, \"FirstSurname\": \"\"}}",
       {"carl", "ann", "bob1", "BOBA", "Bob_1", "dana", "eve", "frank", "gina", "hal", "ivy", "jo"}},
      {"{\"query\": {\"Name\": {\"criteria\": \"contains\", \"value\": \"\"}}}",
       {"carl", "ann", "bob1", "BOBA", "Bob_1", "dana", "eve", "frank", "gina", "hal", "ivy", "jo"}},
      // campaigns: the key "Sales@v1" of hal is another campaign; the VCC is the request's
      {"{\"query\": {\"CampaignId\": \"sales\"}}",
       {"ann", "bob1", "Bob_1", "dana", "eve", "gina", "ivy", "jo"}},
      {"{\"query\": {\"CampaignId\": \"sales@elsewhere\"}}",
       {"ann", "bob1", "Bob_1", "dana", "eve", "gina", "ivy", "jo"}},
      {"{\"query\": {\"CampaignId\": {\"criteria\": \"contains\", \"value\": \"sal\"}}}", {}},
      {"{\"query\": {\"CampaignId\": \"sales\","
       " \"UserGroup\": {\"criteria\": \"equal\", \"value\": [\"wg1\"]}}}",
       {"ann", "bob1", "dana"}},
      // without CampaignId the UserGroup "equal" values restrict nothing
      {"{\"query\": {\"UserGroup\": {\"criteria\": \"equal\", \"value\": [\"wg1\"]}}}",
       {"carl", "ann", "bob1", "BOBA", "Bob_1", "dana", "eve", "frank", "gina", "hal", "ivy", "jo"}},
      {"{\"query\": {\"UserGroup\": \"wg3\"}}", {"carl", "gina", "jo"}},
      {"{\"query\": {\"UserGroup\": \"wg3\", \"Name\": \"zzz\"}}", {}},
      // a list of "equal" objects scopes the campaigns; a single object only filters
      {"{\"query\": {\"CampaignId\": [{\"criteria\": \"equal\", \"value\": \"support\"}],"
       " \"UserGroup\": {\"criteria\": \"equal\", \"value\": [\"wg2\"]}}}",
       {"BOBA", "eve"}},
      {"{\"query\": {\"CampaignId\": {\"criteria\": \"equal\", \"value\": \"support\"},"
       " \"UserGroup\": {\"criteria\": \"equal\", \"value\": [\"wg2\"]}}}",
       {"carl", "bob1", "BOBA", "eve", "jo"}},
      {"{\"query\": {\"CampaignId\": \"sales\"}, \"scope\": {\"sales\": {\"workgroups\": [\"wg2\"]}}}",
       {"Bob_1", "eve", "ivy"}},
      // a scope whose workgroups share none with the "equal" values admits every agent
      {"{\"query\": {\"CampaignId\": \"sales\","
       " \"UserGroup\": {\"criteria\": \"equal\", \"value\": [\"wg1\"]}},"
       " \"scope\": {\"sales\": {\"workgroups\": [\"wg2\"]}}}",
       {"ann", "bob1", "Bob_1", "dana", "eve", "gina", "ivy", "jo"}},
      // permissions within the scope
      {"{\"query\": {\"CampaignId\": \"sales\", \"IsAgent\": true}}",
       {"ann", "bob1", "eve", "gina", "ivy", "jo"}},
      {"{\"query\": {\"CampaignId\": \"support\", \"IsSupervisor\": true}}", {"bob1", "eve"}},
      {"{\"query\": {\"IsAgent\": \"true\"}}", {"Bob_1", "dana", "frank"}},
      {"{\"query\": {\"IsSupervisor\": 1}}", {"bob1", "Bob_1", "dana", "eve"}},
      {"{\"query\": {\"IsLoggedIn\": true}}", {"carl", "ann", "bob1", "BOBA", "eve", "gina", "ivy"}},
      {"{\"query\": {\"IsOnline\": true}}", {"ann", "bob1", "BOBA", "eve", "gina", "ivy"}},
      // excluded ids: letter case ignored; a list excludes only when all elements are the id
      {"{\"query\": {\"ExcludedUserId\": \"ANN\"}}",
       {"carl", "bob1", "BOBA", "Bob_1", "dana", "eve", "frank", "gina", "hal", "ivy", "jo"}},
      {"{\"query\": {\"ExcludedUserId\": [\"ann\", \"bob1\"]}}",
       {"carl", "ann", "bob1", "BOBA", "Bob_1", "dana", "eve", "frank", "gina", "hal", "ivy", "jo"}},
      {"{\"query\": {\"ExcludedUserId\": {\"criteria\": \"contains\", \"value\": \"bob\"}}}",
       {"carl", "ann", "dana", "eve", "frank", "gina", "hal", "ivy", "jo"}},
      // the array and integer columns
      {"{\"query\": {\"Skills\": {\"criteria\": \"equal\", \"value\": [\"es\"]}}}", {"ann", "ivy"}},
      {"{\"query\": {\"Skills\": {\"criteria\": \"not_equal\", \"value\": [\"es\", \"fr\"]}}}",
       {"carl", "bob1", "BOBA", "Bob_1", "dana", "frank", "gina", "hal", "jo"}},
      {"{\"query\": {\"SkillsCount\": {\"criteria\": \"greater\", \"value\": \"1\"}}}", {"ann"}},
      {"{\"query\": {\"SkillsCount\": {\"criteria\": \"not_equal\", \"value\": 0}}}",
       {"carl", "bob1", "BOBA", "Bob_1", "dana", "frank", "gina", "hal", "jo"}},
      {"{\"query\": {\"InteractionsCount\": {\"criteria\": \"distinct\", \"value\": 0}}}", {"ann"}},
      {"{\"query\": {\"StatusDescription\": \"lunch\"}}", {"carl"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchIds(c.filterData), c.expected) << c.filterData;
    // No case sets a limit, so the whole selection is on one page and the total must equal the
    // number of ids listed.
    EXPECT_EQ(Search(c.filterData)["total_rows"], JSONObject(static_cast<int>(c.expected.size())))
        << c.filterData;
  }
}

// Checks each direction, several fields in turn, and the id order that remains when the fields are
// equal.
TEST_F(AgentViewTest, SortsByEveryFieldInTurnThenByUpperCasedId) {
  struct Case {
    const char* sortBy;
    Ids expected;
  };
  // In the SkillsCount case ann has 2, ivy and eve have 1 and the rest 0, so FullName decides
  // within the last two groups. bob1, BOBA and Bob_1 are equal there as well and stay in ascending
  // id order although both fields are "desc". An unknown column gives equal keys throughout, which
  // leaves plain id order: carl now comes after the three.
  const Case cases[] = {
      // "desc" turns the field around, never the id tie-break
      {"[{\"column\": \"ShortName\", \"desc\": true}]",
       {"jo", "ivy", "hal", "gina", "frank", "eve", "dana", "bob1", "BOBA", "Bob_1", "ann", "carl"}},
      {"[{\"column\": \"IsLoggedIn\", \"desc\": true}, {\"column\": \"Id\"}]",
       {"ann", "bob1", "BOBA", "carl", "eve", "gina", "ivy", "Bob_1", "dana", "frank", "hal", "jo"}},
      // never logged in: the longest log time
      {"[{\"column\": \"LogTime\"}]",
       {"BOBA", "carl", "ivy", "eve", "gina", "ann", "bob1", "Bob_1", "dana", "frank", "hal", "jo"}},
      {"[{\"column\": \"SkillsCount\", \"desc\": true}, {\"column\": \"FullName\", \"desc\": true}]",
       {"ann", "ivy", "eve", "jo", "hal", "gina", "frank", "dana", "carl", "bob1", "BOBA", "Bob_1"}},
      {"[{\"column\": \"NoSuchColumn\"}]",
       {"ann", "bob1", "BOBA", "Bob_1", "carl", "dana", "eve", "frank", "gina", "hal", "ivy", "jo"}},
  };
  // The limit of 0 does not cut the result: the cases expect all twelve agents.
  for (const Case& c : cases)
    EXPECT_EQ(SearchIds(std::string("{\"limit\": 0, \"sortBy\": ") + c.sortBy + "}"), c.expected)
        << c.sortBy;
}

// Covers paging by page number and by the last id seen, and numbers too large for narrow
// arithmetic.
TEST_F(AgentViewTest, PagesTheSortedAgents) {
  struct Case {
    const char* filterData;
    Ids expected;
    const char* last;
  };
  // Page 2 with limit 5 skips five agents and shows the sixth to the tenth; page 4 would start
  // after fifteen, beyond the twelve. `last` continues after that id and is matched in exact
  // letter case, so "boba" finds no place to continue from. 4294967297 is 2^32 + 1: cut to 32 bits
  // it would be a limit of 1, and page 2 would show ann. 3 * 6148914691236517206 is 2^64 + 2,
  // which would wrap round to 2.
  const Case cases[] = {
      {"{\"limit\": 5, \"numberPage\": 2}", {"dana", "eve", "frank", "gina", "hal"}, "hal"},
      {"{\"limit\": 5, \"numberPage\": 3}", {"ivy", "jo"}, "jo"},
      {"{\"limit\": 5, \"numberPage\": 4}", {}, ""},
      {"{\"limit\": 2, \"last\": \"BOBA\"}", {"Bob_1", "dana"}, "dana"},
      {"{\"limit\": 2, \"last\": \"boba\"}", {}, ""},
      {"{\"limit\": 4294967297, \"numberPage\": 2}", {}, ""},
      {"{\"limit\": 3, \"numberPage\": 6148914691236517206}", {}, ""},
      {"{\"limit\": 9223372036854775807}",
       {"carl", "ann", "bob1", "BOBA", "Bob_1", "dana", "eve", "frank", "gina", "hal", "ivy", "jo"},
       "jo"},
  };
  for (const Case& c : cases) {
    const JSONObject reply = Search(c.filterData);
    EXPECT_EQ(SearchIds(c.filterData), c.expected) << c.filterData;
    // An empty page has an empty `last`, not the id that was sent.
    EXPECT_EQ(reply["last"], JSONObject(c.last)) << c.filterData;
    // The total counts the selected agents, whatever page is shown, even one past the end.
    EXPECT_EQ(reply["total_rows"], JSONObject(12)) << c.filterData;
  }
}

// Id is asked for twice and appears once, because a row is keyed by column name. The unknown
// column "x" is still present, with an empty text.
TEST_F(AgentViewTest, ProjectsTheRequestedColumnsOnce) {
  const JSONObject reply =
      Search("{\"query\": {\"Id\": \"ivy\"}, \"columns\": [\"Id\", \"SkillsCount\", \"Id\", \"x\"]}");
  EXPECT_EQ(reply["rows"], J("[{\"Id\": \"ivy\", \"SkillsCount\": 1, \"x\": \"\"}]"));
}

// "two" is not a number and "1.5" is not an integer. The failed conversion is stored while the
// query is compiled, rethrown at the first agent tested, and passes through SearchAgents to the
// caller.
TEST_F(AgentViewTest, BadFilterNumbersLeaveTheView) {
  EXPECT_THROW(Search("{\"query\": {\"SkillsCount\": \"two\"}}"), boost::bad_lexical_cast);
  EXPECT_THROW(Search("{\"query\": {\"SkillsCount\": \"1.5\"}}"), boost::bad_lexical_cast);
  // Raised only when a row needs the field: no agent is in this campaign.
  const JSONObject reply =
      Search("{\"query\": {\"CampaignId\": \"nosuch\", \"SkillsCount\": \"two\"}}");
  // CampaignId makes the scope {"nosuch@v1": {}}, which rejects each agent before its fields are
  // tested, so the stored error is not raised and the reply is an ordinary empty one.
  EXPECT_EQ(reply["total_rows"], JSONObject(0));
}

// The id is cut at its last at sign and then looked up without regard to letter case. The reply
// shows the id as stored: "EVE@v1" returns "eve".
TEST_F(AgentViewTest, GetAgentFindsTheIdBeforeTheLastAtSignInAnyCase) {
  const JSONObject::JSONArray columns = J("[\"Id\", \"IsAgent\", \"IsSupervisor\"]").toArray();
  EXPECT_EQ(m_view.GetAgent(m_now, m_agents, "EVE@v1", columns),
            J("{\"result\": \"OK\", \"data\": {\"Id\": \"eve\", \"IsAgent\": true,"
              " \"IsSupervisor\": true}}"));
  // Stored as "Bob_1".
  EXPECT_EQ(m_view.GetAgent(m_now, m_agents, "BOB_1@v1", columns)["result"], JSONObject("OK"));
  // Only the last at sign starts the VCC.
  EXPECT_EQ(m_view.GetAgent(m_now, m_agents, "bob_1@a@v1", columns)["result"],
            JSONObject("NOT_FOUND"));
  // Comparing the whole reply also shows that it has no "data" when the agent is unknown.
  EXPECT_EQ(m_view.GetAgent(m_now, m_agents, "nobody", columns),
            J("{\"result\": \"NOT_FOUND\", \"reason\": \"agent not found\"}"));
  // GetAgent does not fall back on default columns: an empty list gives an empty object, and the
  // agent still counts as found.
  EXPECT_EQ(m_view.GetAgent(m_now, m_agents, "ann", {}), J("{\"result\": \"OK\", \"data\": {}}"));
}

// Compares single column values, with an empty scope. Where a value depends on the fixture's state
// records, the expectation is read from the agent's own methods instead of being spelt out.
TEST_F(AgentViewTest, ComputesEveryColumnOfAnAgent) {
  // m_now ends in .7, and the clock columns are computed from whole seconds. ann logged in at
  // 1000, so her LogTime is `now` - 1000.
  const int64_t now = static_cast<int64_t>(std::trunc(m_now));
  const CAgent& ann = m_agents.at("ann");
  struct Case {
    const char* agent;
    const char* column;
    JSONObject expected;
  };
  // Column names are matched in exact letter case: "shortname" gives an empty text, like an
  // unknown column. The composed names begin with a space, except for carl, who has no name parts
  // and gets an empty text. dana has no agent campaigns and still counts as agent or supervisor.
  // Bob_1 has not logged in, so his LogTime is the whole of `now`.
  const Case cases[] = {
      {"ann", "Id", JSONObject("ann")},
      {"ann", "FullName", JSONObject("Ann Marie Lee")},
      {"ann", "ShortName", JSONObject(" Ann Lee")},
      {"ann", "NameAndLastName", JSONObject(" Ann Marie")},
      {"ann", "NameLastNameAndFirstSurname", JSONObject(" Ann Marie Lee")},
      {"ann", "Name", JSONObject("Ann")},
      {"ann", "LastName", JSONObject("Marie")},
      {"ann", "FirstSurname", JSONObject("Lee")},
      {"ann", "LastSurname", JSONObject("Ray")},
      {"ann", "UserGroup", JSONObject("wg1")},
      {"ann", "Role", JSONObject("")},
      {"ann", "Status", JSONObject("1")},
      {"ann", "Enabled", JSONObject("1")},
      {"ann", "DefaultCampaign", JSONObject("sales@v1")},
      {"ann", "MonitoringStatus", JSONObject(false)},
      {"ann", "IsLoggedIn", JSONObject(true)},
      {"ann", "LogTime", JSONObject(now - 1000)},
      {"ann", "StateTime",
       JSONObject(now - static_cast<int64_t>(std::trunc(ann.GetLastStateChange("sales", "", ""))))},
      {"ann", "LoggedStatus", JSONObject("ACTIVE")},
      {"ann", "CampaignStatus", JSONObject(ann.GetStateOnCampaigns(CampaignsScope()))},
      {"ann", "IsOnline", JSONObject(true)},
      {"ann", "StatusDescription", JSONObject()},
      {"ann", "Skills", J("[{\"name\": \"en\", \"value\": 1}, {\"name\": \"es\", \"value\": 2}]")},
      {"ann", "SkillsCount", JSONObject(2)},
      {"ann", "IsAgent", JSONObject(true)},
      {"ann", "IsSupervisor", JSONObject(false)},
      {"ann", "IsAgentOrSupervisor", JSONObject(true)},
      {"ann", "CampaignIds", J("[\"sales@v1\"]")},
      {"ann", "CampaignsCount", JSONObject(1)},
      {"ann", "InteractionsCount", JSONObject(1)},
      {"ann", "AgentServiceStatus", ann.GetAgentServiceStatus()},
      {"ann", "InteractionsByChannel", ann.GetInteractionsByChannel()},
      {"ann", "shortname", JSONObject("")},
      {"ann", "", JSONObject("")},
      {"carl", "ShortName", JSONObject("")},
      {"carl", "NameAndLastName", JSONObject("")},
      {"carl", "LoggedStatus", JSONObject("LUNCH")},
      {"carl", "IsOnline", JSONObject(false)},
      {"carl", "StatusDescription", JSONObject("Lunch break")},
      {"carl", "Skills", JSONObject::MakeArray()},
      {"carl", "SkillsCount", JSONObject(0)},
      // offline although its last state was "ACTIVE"
      {"Bob_1", "LoggedStatus", JSONObject("OFFLINE")},
      {"Bob_1", "CampaignStatus", JSONObject("OFFLINE")},
      {"Bob_1", "IsOnline", JSONObject(false)},
      {"Bob_1", "StatusDescription", JSONObject()},
      {"Bob_1", "LogTime", JSONObject(now)},
      {"dana", "CampaignsCount", JSONObject(1)},
      {"dana", "AgentCampaignIds", JSONObject::MakeArray()},
      {"dana", "IsAgentOrSupervisor", JSONObject(true)},
      {"eve", "CampaignIds", J("[\"sales@v1\", \"support@v1\"]")},
      {"eve", "AgentCampaignIds", J("[\"sales@v1\"]")},
      {"eve", "SupervisorCampaignIds", J("[\"support@v1\"]")},
      {"eve", "AgentSupervisorCampaignIds", J("[\"sales@v1\", \"support@v1\"]")},
      {"frank", "IsAgentOrSupervisor", JSONObject(false)},
      {"frank", "CampaignIds", JSONObject::MakeArray()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Value(c.agent, c.column), c.expected) << c.agent << " " << c.column;
}

// eve is an agent in sales and a supervisor in support, so the same column changes with the scope.
TEST_F(AgentViewTest, PermissionColumnsFollowTheScope) {
  const CampaignsScope support = {{"support@v1", {}}};
  // Her agent permission lies outside this scope.
  EXPECT_FALSE(Value("eve", "IsAgent", support).toBool());
  EXPECT_TRUE(Value("eve", "IsSupervisor", support).toBool());
  EXPECT_TRUE(Value("eve", "IsAgentOrSupervisor", support).toBool());
  // One campaign of the scope that grants the permission is enough.
  const CampaignsScope both = {{"support@v1", {}}, {"sales@v1", {}}};
  EXPECT_TRUE(Value("eve", "IsAgent", both).toBool());
  // Comparing with the agent's own state for the same scope shows that the scope reaches the
  // column.
  EXPECT_EQ(Value("bob1", "CampaignStatus", support),
            JSONObject(m_agents.at("bob1").GetStateOnCampaigns(support)));
}

TEST_F(AgentViewTest, ClockColumnsUseTheRequestTime) {
  // One time for the whole request keeps a sort by LogTime consistent.
  const CAgent& ann = m_agents.at("ann");
  // 5000.9 is cut to 5000, and ann logged in at 1000, which leaves 4000.
  EXPECT_EQ(m_view.GetAgentValue(5000.9, ann, "LogTime", {}), JSONObject(int64_t(4000)));
  EXPECT_EQ(m_view.GetAgentValue(5000.9, ann, "LogTime", {}).GetType(), JSONObject::JST_INT);
  // The declared type has to agree with the integer returned above, since sorting and filtering
  // choose their comparison by it.
  EXPECT_EQ(CAgentView::GetAgentValueType("LogTime"), "integer");
}

// Covers the default columns, a campaign filter with requested columns, and an empty selection.
TEST_F(AgentViewTest, SummarisesTheSelectedAgents) {
  // Twelve agents, seven of them with a login time from the constructor.
  EXPECT_EQ(m_view.SummaryAgents(m_now, m_agents, J("{}"), "v1"),
            J("{\"result\": \"OK\", \"summary\": {\"TotalUsers\": 12, \"LoggedUsers\": 7}}"));
  // Five agents are in support: carl, bob1, BOBA, eve and jo. jo is not logged in, which leaves 4
  // logged users. eve is no agent there, so there are 4 agents, 3 of them logged in. SkillsCount
  // is a sum, to which eve alone adds 1. Name is text and has no sum, hence null.
  EXPECT_EQ(
      m_view.SummaryAgents(
          m_now, m_agents,
          J("{\"query\": {\"CampaignId\": \"support\"}, \"columns\": [\"TotalUsers\", "
            "\"LoggedUsers\", \"TotalAgents\", \"LoggedAgents\", \"SkillsCount\", \"Name\"]}"),
          "v1"),
      J("{\"result\": \"OK\", \"summary\": {\"TotalUsers\": 5, \"LoggedUsers\": 4,"
        " \"TotalAgents\": 4, \"LoggedAgents\": 3, \"SkillsCount\": 1, \"Name\": null}}"));
  // With nobody selected, each requested column is 0, Name included, where the case above gives
  // null.
  EXPECT_EQ(m_view.SummaryAgents(m_now, m_agents,
                                 J("{\"query\": {\"Id\": \"zzz\"}, \"columns\": [\"TotalUsers\","
                                   " \"Name\", \"InteractionsCount\"]}"),
                                 "v1"),
            J("{\"result\": \"OK\", \"summary\": {\"TotalUsers\": 0, \"Name\": 0,"
              " \"InteractionsCount\": 0}}"));
}

// A slice shows the highest login count among its hours, not their sum. The window is today and
// the six days before it.
TEST_F(AgentViewTest, HistoryGivesSevenDaysAndTheHoursOfToday) {
  auto vcc = std::make_shared<CVCCData>("v1");
  vcc->SetAgentHistoricalLogins({{"2026-03-05 00:00", 2},
                                 {"2026-03-05 01:00", 4},
                                 {"2026-03-05 03:00", 50},  // after now
                                 {"2026-03-04 13:00", 9},
                                 {"2026-03-04 20:00", 3},
                                 {"2026-02-26 10:00", 8}});  // seven days ago
  // At 02:30 today has three hours, 00:00 to 02:00, the last still running.
  const double now = Utc("2026-03-05 02:30:00");
  const JSONObject reply = m_view.SummaryAgentsHistory(
      now, vcc, J("{\"columns\": [\"LoggedUsers\", \"TotalUsers\"]}"), "v1");
  EXPECT_EQ(reply["result"], JSONObject("OK"));
  const char* days[] = {"2026-02-27", "2026-02-28", "2026-03-01", "2026-03-02",
                        "2026-03-03", "2026-03-04", "2026-03-05"};
  // 2026-03-04 has 9 and 3 and shows 9. Today has 2 and 4 and shows 4, as the 50 recorded for
  // 03:00 lies after `now`. The 8 of 2026-02-26 falls before the first day.
  const int dayValues[] = {0, 0, 0, 0, 0, 9, 4};
  ASSERT_EQ(reply["byDay"].Size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(reply["byDay"][i]["slice"], JSONObject(days[i]));
    EXPECT_EQ(reply["byDay"][i]["LoggedUsers"], JSONObject(dayValues[i])) << days[i];
    // History holds logins only, so a column such as TotalUsers is null instead of 0.
    EXPECT_TRUE(reply["byDay"][i]["TotalUsers"].IsNull());
  }
  // An hour without a record, here 02:00, is still listed and counts 0.
  EXPECT_EQ(reply["byHour"],
            J("[{\"slice\": \"2026-03-05 00:00\", \"LoggedUsers\": 2, \"TotalUsers\": null},"
              " {\"slice\": \"2026-03-05 01:00\", \"LoggedUsers\": 4, \"TotalUsers\": null},"
              " {\"slice\": \"2026-03-05 02:00\", \"LoggedUsers\": 0, \"TotalUsers\": null}]"));

  // Two hours behind UTC the local day began at 02:00 UTC: one hour so far,
  // labelled in local time.
  const JSONObject behind =
      m_view.SummaryAgentsHistory(now, vcc, J("{\"offsetMinutes\": -120}"), "v1");
  // The one local hour is 02:00 UTC, for which nothing was recorded.
  EXPECT_EQ(behind["byHour"], J("[{\"slice\": \"2026-03-05 00:00\", \"LoggedUsers\": 0}]"));
  EXPECT_EQ(behind["byDay"][6]["slice"], JSONObject("2026-03-05"));
  // The local 2026-03-04 runs from 02:00 UTC that day to 02:00 UTC the next. It therefore holds 9
  // and 3 and also the 2 and 4 of the early UTC hours, and 9 remains the highest.
  EXPECT_EQ(behind["byDay"][5]["LoggedUsers"], JSONObject(9));
}

}  // namespace
