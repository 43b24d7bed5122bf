// Campaign search, summary and single campaign over a small VCC.
#include "campaign_view.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include "campaign_live.h"

namespace {

using namespace NTessaview;
using namespace NTessaviewTest;

// Falls after gamma's "end" of 1, so gamma is off schedule, while alpha and Beta are
// "alwaysValid". The IsOnSchedule and ActiveCampaignsCount expectations rest on this.
const double kNow = 1000;

// The ids mix case on purpose: "Beta" precedes "alpha" only in byte order. Both accounts of alpha
// list l2, so counting distinct levels gives 2 where adding up per account would give 3.
// Permissions give alpha two agents (ann, bob), Beta one (ann) and gamma one (cy); ann's double
// membership is what the summary test needs to tell distinct agents from a plain sum.
const char* const kVcc = R"({
  "vcc": "v1",
  "campaigns": {
    "alpha": {"name": "Alpha", "alwaysValid": true,
              "accounts": {"a1": {"type": "CALL", "name": "Acc One", "attentionLevels": ["l1", "l2"]},
                           "a2": {"type": "CHAT", "name": "Acc Two", "attentionLevels": ["l2"]}}},
    "Beta": {"name": "Beta", "alwaysValid": true},
    "gamma": {"name": "Gamma", "end": 1}
  },
  "agents": {
    "ann": {"workgroup": "wg1", "permissions": {"alpha@v1": {"interaction": true},
                                                "Beta@v1": {"interaction": true}}},
    "bob": {"workgroup": "wg2", "permissions": {"alpha@v1": {"interaction": true}}},
    "cy": {"workgroup": "wg1", "permissions": {"gamma@v1": {"interaction": true}}}
  }
})";

// InboundCreated ranks the campaigns differently per lapse: 5, 12 and 8 for alpha, Beta and gamma
// over "Last15Minutes", but 50, 1 and nothing over "Today". A threshold of 10 therefore picks Beta
// in one lapse and alpha in the other, which shows which slice a filter or sort really read.
// Changing one of these numbers shifts expectations in several tests.
const char* const kLive = R"({
  "alpha": {"agents": {"ann": ["l1", "l2"], "bob": ["l2"]},
            "workgroups": {"wg1": ["ann"], "wg2": ["bob"]},
            "interactions": {"CALL": {"inbound": [1, 2, 0, 0, 0], "inboundByWorkgroup": {"wg1": 1}},
                             "CHAT": {"inbound": [3, 0, 0, 0, 0]}},
            "realtime": {"Last15Minutes": {"CALL": {"InboundCreated": 5}},
                         "Today": {"CALL": {"InboundCreated": 50}}}},
  "Beta": {"agents": {"ann": []},
           "interactions": {"CHAT": {"inbound": [0, 1, 0, 0, 0]}},
           "realtime": {"Last15Minutes": {"CALL": {"InboundCreated": 12}},
                        "Today": {"CALL": {"InboundCreated": 1}}}},
  "gamma": {"agents": {"cy": []},
            "realtime": {"Last15Minutes": {"CALL": {"InboundCreated": 8}}}}
})";

// GoogleTest builds a new instance for each test, and each helper creates its own view, so nothing
// kept inside a view object can carry over from one request to the next.
class CampaignViewTest : public ::testing::Test {
 protected:
  CampaignViewTest() : m_fixture(LiveVccFixture(kVcc, kLive)) {}

  // Lets exceptions from the view through, which the bad number test depends on. The "v1" must
  // agree with the "vcc" of the fixture and the "@v1" suffix of the permission keys.
  JSONObject Search(const std::string& filterData) {
    CCampaignView view;
    return view.SearchCampaigns(kNow, m_fixture.campaigns, m_fixture.agents,
                                JSONObject::StaticParse(filterData), "v1");
  }
  // The ids of the rows of a search with the default columns.
  std::string SearchIds(const std::string& filterData) {
    std::string ids;
    // The reply is held in a variable so that it outlives the loop; a temporary in the range
    // expression could be destroyed before the first pass.
    const JSONObject reply = Search(filterData);
    // Joins in reply order, so a comparison checks sorting as well as selection:
    // "Beta,alpha,gamma" differs from "alpha,Beta,gamma". No rows give "".
    for (const JSONObject& row : reply["rows"].toArray())
      ids += (ids.empty() ? "" : ",") + row["Id"].toString();
    return ids;
  }
  JSONObject Summary(const std::string& filterData) {
    CCampaignView view;
    return view.SummaryCampaigns(kNow, m_fixture.campaigns, m_fixture.agents,
                                 JSONObject::StaticParse(filterData), "v1");
  }
  // `columns` is the text of a JSON array and `scope` that of a JSON object; `id` is passed on
  // untouched, with or without its "@v1".
  JSONObject Get(const std::string& id, const std::string& columns, const std::string& scope) {
    CCampaignView view;
    return view.GetCampaign(kNow, m_fixture.campaigns, m_fixture.agents, id, "v1",
                            JSONObject::StaticParse(columns).toArray(),
                            JSONObject::StaticParse(scope));
  }

  // Shared by every request of one test, so the table-driven cases count on a request leaving the
  // campaigns and agents as it found them.
  VccFixture m_fixture;
};

// "B" sorts before "a" by byte value. "last" repeats the id of the final row, which a later
// request can send back to continue after it.
TEST_F(CampaignViewTest, SearchWithoutColumnsOrSortGivesCampaignRowsInIdByteOrder) {
  const JSONObject reply = Search("{}");
  EXPECT_EQ(reply, JSONObject::StaticParse(R"({
    "result": "OK", "total_rows": 3, "total_unfiltered_rows": 3, "last": "gamma",
    "rows": [
      {"Id": "Beta", "Name": "Beta", "AccountsCount": 0, "AttentionLevelsCount": 0},
      {"Id": "alpha", "Name": "Alpha", "AccountsCount": 2, "AttentionLevelsCount": 2},
      {"Id": "gamma", "Name": "Gamma", "AccountsCount": 0, "AttentionLevelsCount": 0}]})"))
      << reply.Stringify();
}

// Without "operator", ordinary fields are alternatives: all three names contain "a", so the
// AgentsCount test excludes nobody, whereas "and" leaves only alpha with its 2 agents. An empty
// string or null filters nothing, but an empty list matches nothing. The text "true" does not
// count as true for IsOnSchedule, hence gamma.
TEST_F(CampaignViewTest, SelectsCampaignsByQuery) {
  // In the slice cases, a scope of "Today" drops Beta from 12 to 1, so nothing exceeds 10; naming
  // "Last15Minutes" on the field brings the 12 back.
  const struct {
    const char* filterData;
    const char* ids;
  } cases[] = {
      // "CampaignId" tests equality without regard to case, whatever the criteria.
      {R"({"query": {"CampaignId": "alp"}})", ""},
      {R"({"query": {"CampaignId": {"criteria": "contains", "value": "ALPHA"}}})", "alpha"},
      {R"({"query": {"CampaignId": ["alpha", "gamma"]}})", "alpha,gamma"},
      // A required field that matches does not rescue an ordinary one that fails.
      {R"({"query": {"CampaignId": "alpha", "Name": "zzz"}})", ""},
      {R"({"query": {"Name": "ET"}})", "Beta"},
      {R"({"query": {"Name": "", "CampaignId": null}})", "Beta,alpha,gamma"},
      {R"({"query": {"Name": []}})", ""},
      {R"({"query": {"IsOnSchedule": true}})", "Beta,alpha"},
      {R"({"query": {"IsOnSchedule": "true"}})", "gamma"},
      {R"({"operator": "and", "query": {"Name": "a",
           "AgentsCount": {"criteria": "greater_equal", "value": 2}}})",
       "alpha"},
      {R"({"query": {"Name": "a", "AgentsCount": {"criteria": "greater_equal", "value": 2}}})",
       "Beta,alpha,gamma"},
      {R"({"query": {"CreatedCount": {"criteria": "greater", "value": 10}}})", "Beta"},
      // A field's slice applies to that field, whatever the scope's slice.
      {R"({"scope": {"Beta": {"slice": "Today"}},
           "query": {"CreatedCount": {"criteria": "greater", "value": 10}}})",
       ""},
      {R"({"scope": {"Beta": {"slice": "Today"}},
           "query": {"CreatedCount": {"criteria": "greater", "value": 10,
                                      "slice": "Last15Minutes"}}})",
       "Beta"},
      {R"({"query": {"CreatedCount": {"criteria": "greater", "value": 10, "slice": "Today"}}})",
       "alpha"},
  };
  for (const auto& c : cases) EXPECT_EQ(SearchIds(c.filterData), c.ids) << c.filterData;
}

// Text given for a numeric column is converted, and a failed conversion ends the whole search
// instead of merely matching no rows.
TEST_F(CampaignViewTest, AFilterTextThatIsNoNumberFailsTheRequest) {
  EXPECT_THROW(Search(R"({"query": {"AgentsCount": "two"}})"), boost::bad_lexical_cast);
}

// By default CreatedCount reads 12, 8 and 5, hence Beta, gamma, alpha. Off schedule sorts before
// on schedule, and the second key then puts alpha's 2 agents ahead of Beta's 1.
TEST_F(CampaignViewTest, SortsAndPages) {
  // Pages count from 1, and a limit of 0 turns paging off even when a page is named. "last"
  // resumes after the row with that id; an unknown id yields no rows rather than starting over.
  const struct {
    const char* filterData;
    const char* ids;
  } cases[] = {
      {R"({"sortBy": [{"column": "CreatedCount", "desc": true}]})", "Beta,gamma,alpha"},
      // A sliced sort field reads that lapse only: alpha's "CHAT" type is ignored.
      {R"({"scope": {"alpha": {"type": "CHAT"}},
           "sortBy": [{"column": "CreatedCount", "slice": "Today", "desc": true}]})",
       "alpha,Beta,gamma"},
      {R"({"sortBy": [{"column": "IsOnSchedule"}, {"column": "AgentsCount", "desc": true}]})",
       "gamma,alpha,Beta"},
      {R"({"limit": 1, "numberPage": 2})", "alpha"},
      {R"({"limit": 0, "numberPage": 2})", "Beta,alpha,gamma"},
      {R"({"limit": 1, "last": "Beta"})", "alpha"},
      {R"({"last": "nope"})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SearchIds(c.filterData), c.ids) << c.filterData;
  // An empty page offers no id to continue from.
  EXPECT_EQ(Search(R"({"last": "nope"})")["last"].toString(), "");
}

TEST_F(CampaignViewTest, SlicesGiveOneObjectOfSliceColumnsPerLapse) {
  // Columns that depend on the lapse move into one object per slice, while Name stays on the row.
  // The two counts come along unasked, but Id does not.
  const JSONObject reply = Search(R"({"scope": {"slices": ["Last15Minutes", "Today"]},
    "query": {"CampaignId": "alpha", "CreatedCount": {"criteria": "greater", "value": 1}},
    "columns": ["Name", "CreatedCount", "InboundCreatedCount"]})");
  // Both columns agree because the fixture has inbound creations only.
  EXPECT_EQ(reply["rows"], JSONObject::StaticParse(R"([{
    "Name": "Alpha", "AccountsCount": 2, "AttentionLevelsCount": 2,
    "Last15Minutes": {"CreatedCount": 5.0, "InboundCreatedCount": 5.0},
    "Today": {"CreatedCount": 50.0, "InboundCreatedCount": 50.0}}])"))
      << reply.Stringify();

  // With an empty slice list CreatedCount vanishes altogether; it does not fall back to a default
  // lapse on the row.
  const JSONObject none = Search(R"({"scope": {"slices": []}, "query": {"CampaignId": "alpha"},
                                     "columns": ["Name", "CreatedCount"]})");
  EXPECT_EQ(none["rows"],
            JSONObject::StaticParse(
                R"([{"Name": "Alpha", "AccountsCount": 2, "AttentionLevelsCount": 2}])"));
}

// The sorter reads alpha over "Today" without workgroups; the row reads the
// same lapse with the scope's workgroups and must not get the sorter's value.
TEST_F(CampaignViewTest, RowsNeverReuseAValueComputedWithoutTheirWorkgroups) {
  // A single row needs no ordering; the sort is there so that the value is first worked out for
  // the sorter.
  const JSONObject reply = Search(R"({
    "scope": {"alpha": {"slice": "Today", "workgroups": ["wg1"]}},
    "query": {"CampaignId": "alpha"},
    "sortBy": [{"column": "AssignedInteractionsCount", "slice": "Today"}],
    "columns": ["AssignedInteractionsCount"]})");
  // The 1 is the wg1 figure under CALL in "inboundByWorkgroup"; CHAT has no such breakdown and
  // adds nothing.
  EXPECT_EQ(reply["rows"][0]["AssignedInteractionsCount"].Stringify(), "1.0") << reply.Stringify();
}

TEST_F(CampaignViewTest, GetCampaignFindsIdsWithVccOrInAnotherCase) {
  EXPECT_EQ(Get("nope", "[]", "{}"),
            JSONObject::StaticParse(R"({"result": "NOT_FOUND", "reason": "campaign not found"})"));
  // The answer carries the stored id, not the spelling asked for, and "onlyCampaigns" leaves out
  // the nested accounts.
  EXPECT_EQ(Get("ALPHA@v1", R"(["Id"])", R"({"onlyCampaigns": true})"),
            JSONObject::StaticParse(R"({"result": "OK", "data":
              {"Id": "alpha", "AccountsCount": 2, "AttentionLevelsCount": 2}})"));
}

// Agents are counted once per node: a1 has ann on l1 and ann and bob on l2, which makes 2, not 3.
// Narrowing to one account or level trims the nested objects but not the campaign's own totals, so
// AccountsCount stays 2 even for the unknown "zz". Grouping decides which total is filled: levels
// read 0 when nested under accounts, and accounts read 0 when grouped by level. Under l1, a1 still
// shows its whole 2 agents.
TEST_F(CampaignViewTest, GetCampaignNestsAccountsAndAttentionLevels) {
  const char* columns = R"(["CampaignId", "AgentsCount"])";
  const struct {
    const char* scope;
    const char* data;
  } cases[] = {
      {"{}", R"({"CampaignId": "alpha", "AgentsCount": 2, "AccountsCount": 2,
                 "AttentionLevelsCount": 0, "Accounts": {
        "a1": {"Name": "Acc One", "Id": "a1", "AlsCount": 2, "AgentsCount": 2,
               "AttentionLevels": {"l1": {"Id": "l1", "AgentsCount": 1},
                                   "l2": {"Id": "l2", "AgentsCount": 2}}},
        "a2": {"Name": "Acc Two", "Id": "a2", "AlsCount": 1, "AgentsCount": 2,
               "AttentionLevels": {"l2": {"Id": "l2", "AgentsCount": 2}}}}})"},
      {R"({"onlyAccounts": true, "accountId": "a2"})",
       R"({"CampaignId": "alpha", "AgentsCount": 2, "AccountsCount": 2,
           "AttentionLevelsCount": 0, "Accounts": {
        "a2": {"Name": "Acc Two", "Id": "a2", "AlsCount": 1, "AgentsCount": 2}}})"},
      {R"({"accountId": "zz"})", R"({"CampaignId": "alpha", "AgentsCount": 2,
           "AccountsCount": 2, "AttentionLevelsCount": 0, "Accounts": {}})"},
      // Grouped by attention level: each level's totals over its accounts.
      {R"({"groupBy": "attentionLevel"})",
       R"({"CampaignId": "alpha", "AgentsCount": 2, "AccountsCount": 0,
           "AttentionLevelsCount": 2, "AttentionLevels": {
        "l1": {"Id": "l1", "AgentsCount": 1.0, "Accounts": {
          "a1": {"Name": "Acc One", "Id": "a1", "AlsCount": 2, "AgentsCount": 2}}},
        "l2": {"Id": "l2", "AgentsCount": 2.0, "Accounts": {
          "a1": {"Name": "Acc One", "Id": "a1", "AlsCount": 2, "AgentsCount": 2},
          "a2": {"Name": "Acc Two", "Id": "a2", "AlsCount": 1, "AgentsCount": 2}}}}})"},
      {R"({"groupBy": "attentionLevel", "attentionLevelId": "l1", "onlyAttentionLevels": true})",
       R"({"CampaignId": "alpha", "AgentsCount": 2, "AccountsCount": 0,
           "AttentionLevelsCount": 2, "AttentionLevels": {"l1": {"Id": "l1", "AgentsCount": 1.0}}})"},
  };
  for (const auto& c : cases) {
    const JSONObject reply = Get("alpha", columns, c.scope);
    EXPECT_EQ(reply["data"], JSONObject::StaticParse(c.data)) << c.scope << "\n"
                                                              << reply.Stringify(true);
  }
}

TEST_F(CampaignViewTest, SummaryAddsUpTheSelectedCampaigns) {
  // InteractionsCount is 1 + 2 + 3 from alpha plus 1 from Beta. Gamma has ended, so 2 campaigns
  // are active, and a column that cannot be added up, such as Name, comes back as null.
  const JSONObject reply = Summary(R"({"columns": ["AgentsCount", "UsersCount",
    "ActiveCampaignsCount", "Name", "InteractionsCount", "WaitingInteractionsCount"]})");
  // ann is on two campaigns and counts once.
  EXPECT_EQ(reply, JSONObject::StaticParse(R"({"result": "OK", "summary": {
    "AgentsCount": 3, "UsersCount": 3, "ActiveCampaignsCount": 2, "Name": null,
    "InteractionsCount": 7.0, "WaitingInteractionsCount": 3.0}})"))
      << reply.Stringify();

  // A selection of no campaigns still succeeds, with zeros in the default summary columns. In the
  // workgroup case below, ann and bob drop out of alpha, but ann still counts through Beta and cy
  // through gamma, which leaves 2.
  EXPECT_EQ(Summary(R"({"query": {"CampaignId": "none"}})"),
            JSONObject::StaticParse(R"({"result": "OK", "summary":
              {"ActiveCampaignsCount": 0, "AgentsCount": 0, "InteractionsCount": 0}})"));
  // The scope's workgroups narrow the agents that count: none of alpha's.
  EXPECT_EQ(Summary(R"({"scope": {"alpha": {"workgroups": ["wgX"]}}, "columns": ["AgentsCount"]})")
                ["summary"]["AgentsCount"]
                    .Stringify(),
            "2");
}

}  // namespace
