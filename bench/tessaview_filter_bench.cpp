// The Lua filter views of DataFilter on VCCs of 1,000, 10,000 and 50,000
// agents, called from Lua: FilterView over 20 campaigns with a 50-row page
// each, and GetAgentsCountByState over one campaign's 10 accounts x 5
// attention levels. Every campaign lists a twentieth of the agents, all
// logged in; every third one holds a call. Counters: C++ allocations (operator new) and Lua allocations per
// call.
#include <cstdlib>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "filter_fixture.h"
#include "support/CountingNew.h"
#include "support/FilterAccounts.h"
#include "filter_requests.h"
#include "lgGuard.h"
#include "logging.h"

namespace {

// Times two filter requests made from Lua and counts the allocations of each call, on the C++ side
// and in the Lua state. Source turns the generated JSON of Fixture into a VCC, once per size, and
// Run points g_source at it before any Lua code runs, since the two Lua functions read the VCC
// through that pointer. Run then makes one untimed call and takes both allocation counts before
// and after the loop. The counts are global and are not reset, so only their differences mean
// something.
size_t g_luaAllocations = 0;

using namespace NTessaview;

// The Lua requests and the level list in Fixture spell these numbers out as literals, so a change
// here has to be repeated there.
const int kCampaigns = 20, kAccounts = 10, kLevels = 5;

// With 1,000 agents, agent21 is listed in c1, logs in at 1021, is named "Agent 979" and, as 21
// divides by 3, gets a call at 1026 on account a1 and level l1.
std::string Fixture(int agentCount) {
  const std::string accounts = FilterAccountsJson(kAccounts, kLevels);
  std::string campaigns, agents;
  std::vector<std::string> listed(kCampaigns);
  for (int i = 0; i < agentCount; ++i) {
    const std::string id = "agent" + std::to_string(i);
    const std::string campaign = "c" + std::to_string(i % kCampaigns);
    listed[i % kCampaigns] += (listed[i % kCampaigns].empty() ? "\"" : ",\"") + id + "\"";
    // Only 97 distinct login times exist, so in a larger VCC many agents share one.
    const double t = 1000 + i % 97;
    std::string events =
        "{\"event\": \"AgentLogin\", \"timestamp\": " + std::to_string(t) +
        ", \"initialState\": \"ACTIVE\", \"vcc\": \"v1\", \"campaigns\": {\"" + campaign +
        "\": {\"interactions\": {}, \"interactionList\": {}}}}";
    // 20 campaigns are a multiple of both 10 accounts and 5 levels, so the calls of one campaign
    // all fall on one account and one level: those of c0 on a0 and l0.
    if (i % 3 == 0)
      events += ", {\"event\": \"RequestAttention\", \"timestamp\": " + std::to_string(t + 5) +
                ", \"campaign\": \"" + campaign + "\", \"type\": \"CALL\", \"interactionID\": \"i" +
                std::to_string(i) + "\", \"accountID\": \"a" + std::to_string(i % kAccounts) +
                "\", \"use_attention_level\": \"l" + std::to_string(i % kLevels) +
                "\", \"initiative\": \"INBOUND\"}";
    // Names count down while ids count up, so the two do not follow the same order.
    agents += (i ? "," : "") + std::string("\"") + id + "\": {\"name\": \"Agent " +
              std::to_string(agentCount - i) + "\", \"workgroup\": \"wg" + std::to_string(i % 4) +
              "\", \"permissions\": {\"" + campaign + "@v1\": {\"interaction\": true}}" +
              ", \"attentionLevels\": {\"" + campaign + "\": [\"l0\",\"l1\",\"l2\",\"l3\",\"l4\"]}" +
              ", \"events\": [" + events + "]}";
  }
  for (int c = 0; c < kCampaigns; ++c)
    campaigns += (c ? "," : "") + std::string("\"c") + std::to_string(c) +
                 "\": {\"alwaysValid\": true, \"capacities\": {\"CALL\": 1}, \"accounts\": {" +
                 accounts + "}, \"agents\": [" + listed[c] + "]}";
  return "{\"vcc\": \"v1\", \"channelLimits\": [{\"type\": \"CALL\", \"vcc\": \"v1\", "
         "\"campaign\": \"\", \"member\": \"\", \"limit\": 1}], \"campaigns\": {" +
         campaigns + "}, \"agents\": {" + agents + "}}";
}

// Answers with the same VCC whatever name is asked for, and reports it as just updated.
class CBenchSource : public IFilterSource {
public:
  vccsnapshot_ptr GetVCC(const std::string&, int& secondsSinceUpdate) override {
    secondsSinceUpdate = 0;
    return m_vcc;
  }
  // A fixed time, later than the last event at 1101, so repeated calls see the same ages.
  double GetUTCTime() override { return 5000; }

  vccdata_ptr m_vcc;
};

CBenchSource* g_source = nullptr;

// The source of a VCC of `agents` agents, parsed once per size.
CBenchSource& Source(int agents) {
  // The sources are kept until the program ends, so g_source stays valid from one run to the next.
  static std::map<int, CBenchSource*> sources;
  if (!g_logger) g_logger.reset(new NLibQuillet2Cpp::CLogger("Tessaview"));
  CBenchSource*& source = sources[agents];
  if (!source) {
    source = new CBenchSource;
    source->m_vcc = NTessaviewTest::ParseFilterFixture(Fixture(agents));
  }
  return *source;
}

// Called as df:FilterView(request), so the stack holds df first and the request second.
int FilterView(lua_State* L) {
  return LuaGate::CallGuarded(
      L, [L] { return RunFilterRequest(L, FilterRequestKind::FilterView, *g_source); });
}

int GetAgentsCountByState(lua_State* L) {
  return LuaGate::CallGuarded(
      L, [L] { return RunFilterRequest(L, FilterRequestKind::CountByState, *g_source); });
}

// Follows Lua's allocator contract: size 0 frees and gives null, and a null block makes realloc
// allocate. Resizing a block counts as an allocation, freeing does not.
void* CountingAlloc(void*, void* memory, size_t, size_t size) {
  if (size == 0) {
    std::free(memory);
    return nullptr;
  }
  ++g_luaAllocations;
  return std::realloc(memory, size);
}

// One Lua state with `df` and the request built once in the global `request`.
void Run(benchmark::State& state, const char* method, const char* request) {
  g_source = &Source(static_cast<int>(state.range(0)));
  lua_State* L = lua_newstate(CountingAlloc, nullptr);
  luaL_openlibs(L);
  lua_newtable(L);
  lua_pushcfunction(L, FilterView);
  lua_setfield(L, -2, "FilterView");
  lua_pushcfunction(L, GetAgentsCountByState);
  lua_setfield(L, -2, "GetAgentsCountByState");
  lua_setglobal(L, "df");
  if (luaL_dostring(L, request) != 0) state.SkipWithError(lua_tostring(L, -1));
  // The assert turns a nil or false result into a Lua error, which lua_pcall then reports.
  const std::string call = std::string("local r = df:") + method + "(request) assert(r)";
  luaL_loadstring(L, call.c_str());
  // The compiled chunk stays in this slot. lua_pcall consumes the function it calls, so each call
  // pushes a fresh copy.
  const int chunk = lua_gettop(L);

  // The first call after a publication resolves the copy's listed agents
  // once; the loop measures the calls after it.
  lua_pushvalue(L, chunk);
  if (lua_pcall(L, 0, 0, 0) != 0) state.SkipWithError(lua_tostring(L, -1));

  const size_t cxxBefore = CxxAllocations();
  const size_t luaBefore = g_luaAllocations;
  for (auto _ : state) {
    lua_pushvalue(L, chunk);
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  const double calls = static_cast<double>(state.iterations());
  state.counters["cxx_allocs/call"] = (CxxAllocations() - cxxBefore) / calls;
  state.counters["lua_allocs/call"] = (g_luaAllocations - luaBefore) / calls;
  lua_close(L);
}

// Each campaign lists 50, 500 or 2,500 agents at the three sizes, so a page of 50 holds them all
// only at the smallest.
void BM_FilterView20Campaigns(benchmark::State& state) {
  Run(state, "FilterView", R"(
    request = {VCC = "v1", rowsPerPage = 50, campaignFilters = {}}
    for c = 0, 19 do request.campaignFilters["c" .. c] = {page = 1, order = "StateTime"} end)");
}
BENCHMARK(BM_FilterView20Campaigns)->Arg(1000)->Arg(10000)->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// Asks about c0 alone, so a twentieth of the agents is concerned at each size.
void BM_GetAgentsCountByState10x5(benchmark::State& state) {
  Run(state, "GetAgentsCountByState", R"(
    local accounts = {}
    for a = 0, 9 do accounts["a" .. a] = {attentionLevels = {"l0", "l1", "l2", "l3", "l4"}} end
    request = {VCC = "v1", rowsPerPage = 50, campaignFilters = {c0 = {accounts = accounts}}})");
}
BENCHMARK(BM_GetAgentsCountByState10x5)->Arg(1000)->Arg(10000)->Arg(50000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
