// FilterView and GetAgentsCountByState from Lua, over the filter fixture: the
// scopes computed and their keys, and faults in the request while the VCC's
// snapshot is held (the snapshot must be released, nothing may leak).
#include <gtest/gtest.h>

#include <string>

#include "filter_fixture.h"
#include "filter_requests.h"
#include "lgGuard.h"
#include "lua_dump.h"

namespace {

using namespace NTessaview;

// Serves one VCC with a fixed age of 7 seconds and a clock fixed at 2000, so that the expected
// texts do not depend on when the tests run.
class CFixtureSource : public IFilterSource {
public:
  vccsnapshot_ptr GetVCC(const std::string& vcc, int& secondsSinceUpdate) override {
    // Set before the id is compared, because the interface promises it even when no copy is
    // returned.
    secondsSinceUpdate = 7;
    // Compared without case, so a request for `V1` finds `v1`; any other id gets the empty
    // pointer, which the request turns into no values.
    return strcasecmp(vcc.c_str(), m_vcc->GetId().c_str()) == 0 ? m_vcc : vccsnapshot_ptr();
  }
  double GetUTCTime() override { return 2000; }

  // Between requests this is the sole owner of the copy, which the use_count checks rely on. Tests
  // may also swap it to publish another copy.
  vccdata_ptr m_vcc =
      NTessaviewTest::LoadFilterFixture(TESSAVIEW_FILTER_FIXTURES "/filter_vcc.json");
};

// A plain Lua C function has no parameter for a C++ object, so the two wrappers below find the
// source here. It is set for the lifetime of one fixture.
CFixtureSource* g_source = nullptr;

// RunFilterRequest reports faults as C++ exceptions, which must not cross into Lua; CallGuarded
// turns them into Lua errors after the request's objects are gone.
int FilterView(lua_State* L) {
  return LuaGate::CallGuarded(
      L, [L] { return RunFilterRequest(L, FilterRequestKind::FilterView, *g_source); });
}

int GetAgentsCountByState(lua_State* L) {
  return LuaGate::CallGuarded(
      L, [L] { return RunFilterRequest(L, FilterRequestKind::CountByState, *g_source); });
}

// Lua code sees the two requests as methods of `df`, as scripts do.
class FilterViewTest : public ::testing::Test {
protected:
  // `L` and `m_source` have their initializers run before this body, so both can be used here.
  // Scripts call with a colon, which makes `df` argument 1 and the request table argument 2, where
  // RunFilterRequest looks for it.
  FilterViewTest() {
    g_source = &m_source;
    luaL_openlibs(L);
    lua_newtable(L);
    lua_pushcfunction(L, FilterView);
    lua_setfield(L, -2, "FilterView");
    lua_pushcfunction(L, GetAgentsCountByState);
    lua_setfield(L, -2, "GetAgentsCountByState");
    lua_setglobal(L, "df");
  }
  ~FilterViewTest() override {
    lua_close(L);
    g_source = nullptr;
  }

  // Runs a chunk; its results are dumped, or "error: <message>".
  std::string Run(const std::string& chunk) {
    // Clears what the previous chunk returned, so the loop below dumps this chunk's results alone.
    lua_settop(L, 0);
    // A chunk that does not compile returns its message without the `error: ` prefix, so a typo in
    // a test cannot pass for an expected runtime fault.
    if (luaL_loadstring(L, chunk.c_str()) != 0) return lua_tostring(L, -1);
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) return std::string("error: ") + lua_tostring(L, -1);
    std::string text;
    for (int i = 1; i <= lua_gettop(L); ++i) text += (i > 1 ? " " : "") + NTessaviewTest::LuaDump(L, i);
    return text;
  }

  lua_State* L = luaL_newstate();
  CFixtureSource m_source;
};

// Published copies share their campaigns, so the lists of agents they name
// are shared too: each copy must still be read with its own agents. A copy
// that lacks an agent answers as a copy loaded without it would.
TEST_F(FilterViewTest, EachCopyReadsItsOwnAgentsThoughItSharesCampaigns) {
  // Lua cuts the first call to one value because another expression follows it, while the last
  // call keeps both its results and the seconds.
  const std::string request =
      "return df:FilterView{VCC = 'v1', rowsPerPage = 10, showOfflineAgents = true, "
      "campaignFilters = {sales = {page = 1, order = 'StateTime'}, "
      "support = {page = 1, order = 'Name'}}}, "
      "df:GetAgentsCountByState{VCC = 'v1', rowsPerPage = 1, campaignFilters = {sales = "
      "{accounts = {phone = {attentionLevels = {'std', 'vip'}}}, attentionlevels = {vip = {}}}}}";
  // Run before the copy is made, so that anything remembered from this request belongs to the
  // first copy and would show up in `next` if it were shared wrongly.
  const std::string before = Run(request);
  // Keeps the original copy alive while its successor is read, as when a request still holds an
  // older publication.
  const vccdata_ptr first = m_source.m_vcc;
  m_source.m_vcc = std::make_shared<CVCCData>(*first);
  m_source.m_vcc->GetAgents().Erase("ann");
  const std::string next = Run(request);
  // The reference is loaded afresh, so it shares no campaigns with the two copies above, and `ann`
  // is gone before its first request.
  m_source.m_vcc = NTessaviewTest::LoadFilterFixture(TESSAVIEW_FILTER_FIXTURES "/filter_vcc.json");
  m_source.m_vcc->GetAgents().Erase("ann");
  const std::string expected = Run(request);
  EXPECT_EQ(next, expected);
  // Shows that removing `ann` does change the answer; without this the equality above could hold
  // for a request that does not depend on her.
  EXPECT_NE(expected, before);
}

TEST_F(FilterViewTest, StoresEachFoundScopeUnderItsKey) {
  // Three entries leave one key: `nope` is no campaign and `support` has no account `phone`.
  // `SALES` finds the campaign `sales` but keeps the request's spelling; 7 is the source's age and
  // 4 the agents in the query.
  EXPECT_EQ(Run(R"(
    local results, seconds = df:FilterView{VCC = "V1", rowsPerPage = 10, campaignFilters = {
      SALES = {page = 1}, nope = {page = 1}, support = {account = "phone"}}}
    local keys = {}
    for key in pairs(results) do keys[#keys + 1] = key end
    table.sort(keys)
    return table.concat(keys, ","), seconds, results.SALES.agentsInQuery)"),
            "\"SALES\" 7 4");
  // An account, an attention level of it, and an account of another campaign.
  EXPECT_EQ(Run(R"(
    local results = df:FilterView{VCC = "v1", rowsPerPage = 2, showOfflineAgents = true,
      campaignFilters = {sales = {account = "phone", page = 2}}}
    local vip = df:FilterView{VCC = "v1", rowsPerPage = 2,
      campaignFilters = {sales = {account = "phone", attention_level = "vip", page = 1}}}
    local other = df:FilterView{VCC = "v1", rowsPerPage = 2,
      campaignFilters = {sales = {account = "mail"}}}
    return results.sales, #results.phone.agents, results.phone.agents[1].ID,
           vip.vip.agentsInQuery, next(other))"),
            "nil 2 \"carl\" 2 nil");
}

TEST_F(FilterViewTest, NothingForAnUnknownVccAndEmptyFilters) {
  // select counts the returned values, which tells no results at all from a single nil.
  // `campaignFilters` is left out on purpose: it is not checked for an unpublished VCC.
  EXPECT_EQ(Run(R"(return select("#", df:FilterView{VCC = "v2", rowsPerPage = 1}))"), "0");
  EXPECT_EQ(Run(R"(return df:FilterView{VCC = "v1", rowsPerPage = 1, campaignFilters = {}})"),
            "{} 7");
  // A number key is read as its text without breaking the traversal.
  EXPECT_EQ(Run(R"(local r = df:FilterView{VCC = "v1", rowsPerPage = 1,
                     campaignFilters = {[5] = {}, sales = {}}}
                   return r.sales ~= nil, r["5"])"),
            "true nil");
}

TEST_F(FilterViewTest, CountByStateWalksAccountsAndAttentionLevels) {
  // Jobs run in the order sales, phone, vip, std, then web and phone for the level std. The `nope`
  // entries and `mail` are dropped, and the last phone job overwrites the first, leaving five
  // keys.
  EXPECT_EQ(Run(R"(
    local r = df:GetAgentsCountByState{VCC = "v1", rowsPerPage = 10, interactionTimes = true,
      campaignFilters = {sales = {
        accounts = {phone = {attentionLevels = {"vip", "nope"}}, nope = {}},
        attentionlevels = {std = {accounts = {"web", "phone", "mail"}}, nope = {}}}}}
    local keys = {}
    for key in pairs(r) do keys[#keys + 1] = key end
    table.sort(keys)
    return table.concat(keys, ","), r.vip.filteredAgentsPerState, r.std.filteredAgentsPerState,
           r.phone.filteredAgentsPerState, r.web.filteredAgentsPerState, r.sales.maxInteractionTimes)"),
            "\"phone,sales,std,vip,web\" {BUSY=1,IDLE=1} "
            "{ATTENDING CROSS CAMPAIGN=1,IDLE=1,NOT AVAILABLE=1} "
            // The attention level std of phone, stored after the account under the same key.
            "{BUSY CROSS CAMPAIGN=1,IDLE=1,NOT AVAILABLE=1} "
            "{ATTENDING CROSS CAMPAIGN=1,IDLE=1,NOT AVAILABLE=1} nil");
}

TEST_F(FilterViewTest, FaultsRaiseLuaErrorsAndReleaseTheSnapshot) {
  // `message` is searched for as a fragment, so position text that Lua puts before it does not
  // matter. The first four faults strike before the copy is requested, as do the rows out of
  // range; from the missing `campaignFilters` on, the snapshot is held.
  struct Case {
    const char* name;
    const char* request;
    const char* message;
  } cases[] = {
      {"not a table", "nil", "bad argument #1 to 'FilterView' (table expected, got nil)"},
      {"no VCC", "{rowsPerPage = 1}", "'VCC' must be a 'string' and not a 'nil'"},
      {"rows as text", "{VCC = 'v1', rowsPerPage = '1'}",
       "'rowsPerPage' must be a 'number' and not a 'string'"},
      {"rows past the range", "{VCC = 'v1', rowsPerPage = 2^32 + 3, campaignFilters = {}}",
       "'rowsPerPage': number from 0 to 4294967295 expected, got 4294967299"},
      {"rows negative", "{VCC = 'v1', rowsPerPage = -1, campaignFilters = {}}",
       "'rowsPerPage': number from 0 to 4294967295 expected, got -1"},
      {"no campaignFilters", "{VCC = 'v1', rowsPerPage = 1}",
       "'campaignFilters' must be a 'table' and not a 'nil'"},
      {"table key", "{VCC = 'v1', rowsPerPage = 1, campaignFilters = {sales = {}, [{}] = {}}}",
       "(string expected, got table)"},
      {"page as word", "{VCC = 'v1', rowsPerPage = 1, campaignFilters = {sales = {page = 'x'}}}",
       "(number expected, got string)"},
      {"row a number", "{VCC = 'v1', rowsPerPage = 1, campaignFilters = {sales = 3}}",
       "attempt to index a number value"},
      {"metamethod", "{VCC = 'v1', rowsPerPage = 1, campaignFilters = {sales = setmetatable({}, "
                     "{__index = function() error('boom', 0) end})}}",
       "boom"},
  };
  for (const Case& c : cases) {
    const std::string result = Run(std::string("return df:FilterView(") + c.request + ")");
    EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.name << ": " << result;
    EXPECT_NE(result.find(c.message), std::string::npos) << c.name << ": " << result;
    // One owner means that just the fixture holds the copy. If a Lua error had jumped over the
    // snapshot's destructor, the count would stay at 2.
    EXPECT_EQ(m_source.m_vcc.use_count(), 1) << c.name;
  }
  // Faults inside the nested tables of GetAgentsCountByState.
  for (const char* filters : {"{sales = {accounts = {phone = {attentionLevels = {{}}}}}}",
                              "{sales = {attentionlevels = {std = 5}}}",
                              "{sales = {accounts = {phone = {page = {}}}}}"}) {
    // The three cases fail at different depths: a table as a listed level id, a number in place of
    // a level row, and a table as an account's page. Jobs already exist by then, so their cleanup
    // is exercised as well.
    const std::string result = Run(std::string("return df:GetAgentsCountByState{VCC = 'v1', "
                                                "rowsPerPage = 1, campaignFilters = ") +
                                   filters + "}");
    EXPECT_EQ(result.rfind("error: ", 0), 0u) << filters << ": " << result;
    EXPECT_EQ(m_source.m_vcc.use_count(), 1) << filters;
  }
  // A missing campaign's row is not read by GetAgentsCountByState.
  EXPECT_EQ(Run("return (next((df:GetAgentsCountByState{VCC = 'v1', rowsPerPage = 1, "
                "campaignFilters = {nope = 3}})))"),
            "nil");
}

}  // namespace
