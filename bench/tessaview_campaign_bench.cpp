// The campaign requests of "DataFilter" through a real Lua state, over a
// published VCC of 200 campaigns (3 accounts, 4 attention levels, 3
// interaction types, 3 lapses of 24 realtime indicators each) and 10,000
// agents on two campaigns each; and the store's memory for 10,000 and 50,000
// agents: the polling thread's private map plus the published copy.
//
// Memory: run one BM_StoreMemory case under heaptrack, e.g.
//   heaptrack build/campview-rel/bench/tessaview_campaign_bench
//     --benchmark_filter=BM_StoreMemory/50000/
// and read "peak heap memory consumption" from heaptrack_print; the counters
// of the case give the two parts as the allocator counts them.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <lua.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builders.h"
#include "campaign_live.h"
#include "lgGuard.h"
#include "logging.h"
#include "shared_data.h"
#include "tessaview_entry.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// Times two campaign requests sent as JSON text through the module's Lua interface, and the
// publication of a similar VCC into a bare store with no Lua involved. MakeVcc builds the model in
// both cases. The request benchmarks share the one LuaDataFilter behind Filter(), so the module is
// loaded and its 10,000 agents are published once, before the first timed loop. BM_StoreMemory
// builds its own VCC for each size and does not call Filter(), so when it runs alone no Lua state
// or second VCC sits in the heap it measures.
const char* const kVcc = "bench";
const char* const kLapses[] = {"Last15Minutes", "Last60Minutes", "Today"};
const char* const kTypes[] = {"CALL", "CHAT", "MAIL"};
// The position of a name is also the second argument of Figure, so moving a name changes its
// value: "Ghost" at index 12 gives campaign 0 the figure 132 % 97 + 1 = 36.
const char* const kIndicators[] = {"InboundCreated",
                                   "OutboundCreated",
                                   "InboundAttended",
                                   "OutboundAttended",
                                   "InboundAbandoned",
                                   "OutboundAbandoned",
                                   "InboundCanceled",
                                   "OutboundCanceled",
                                   "InboundGoodServiceLevel",
                                   "InboundForServiceLevel",
                                   "InboundClosed",
                                   "OutboundClosed",
                                   "Ghost",
                                   "InboundAnswered",
                                   "InboundAnswerTime",
                                   "InboundAttentionTime",
                                   "InboundDurationTimeSum",
                                   "ReopenInboundClosed",
                                   "InboundWithWrapUp",
                                   "InboundWrapUpTimeSum",
                                   "InboundAbandonTime",
                                   "InboundAbandonedNotAnswered",
                                   "OutOfHours",
                                   "InboundPureBot"};

// Zero padding makes text order equal to number order up to c999, so 7 gives "c007". The buffer
// has room for the longest int.
std::string CampaignId(int c) {
  char id[16];
  snprintf(id, sizeof id, "c%03d", c);
  return id;
}

// Figures that differ from campaign to campaign, so that sorts have work.
double Figure(int c, int i) { return static_cast<double>((c * 37 + i * 11) % 97 + 1); }

// Works in a fixed order: configuration, then the live figures, then the agents, who need the
// campaigns to join, and last the handover of the finished campaigns to the VCC.
vccdata_ptr MakeVcc(int campaignCount, int agentCount) {
  CampaignMap campaigns;
  for (int c = 0; c < campaignCount; ++c) {
    const std::string id = CampaignId(c);
    // Four distinct level names make six account and level pairs, because "std" appears on all
    // three accounts.
    campaigns[id] = Campaign(id)
                        .Name("Campaign " + id)
                        .AlwaysValid()
                        .Account("calls", "CALL", "Calls")
                        .AL("vip")
                        .AL("std")
                        .Account("chat", "CHAT", "Chat")
                        .AL("std")
                        .AL("web")
                        .Account("mail", "MAIL", "Mail")
                        .AL("std")
                        .AL("late");
  }
  MapAttentionLevels(campaigns);

  JSONObject live = JSONObject::MakeObject();
  for (int c = 0; c < campaignCount; ++c) {
    JSONObject& spec = live[CampaignId(c)];
    for (const char* type : kTypes) {
      // Four small counts from 0 to 6, then one larger value: campaign 0 gets 1, 5, 2, 6 and 1056.
      // Inbound and outbound receive the same array.
      JSONObject counters = JSONObject::MakeArray();
      for (int k = 0; k < 4; ++k) counters.Append(JSONObject(static_cast<int>(Figure(c, k)) % 7));
      counters.Append(JSONObject(1000.0 + Figure(c, 5)));
      spec["interactions"][type]["inbound"] = counters;
      spec["interactions"][type]["outbound"] = counters;
      spec["interactions"][type]["inboundByWorkgroup"]["wg1"] = 1;
      // The figure depends on the campaign and the indicator only, so the three lapses and the
      // three types of a campaign carry equal values.
      for (const char* lapse : kLapses)
        for (int i = 0; i < static_cast<int>(sizeof kIndicators / sizeof *kIndicators); ++i)
          spec["realtime"][lapse][type][kIndicators[i]] = Figure(c, i);
    }
    // Using c + 1 keeps an account's figures apart from those of its campaign: for campaign 0 and
    // indicator 0 the campaign has 1 and the account 38.
    for (const char* account : {"calls", "chat", "mail"})
      for (const char* lapse : kLapses)
        for (int i = 0; i < static_cast<int>(sizeof kIndicators / sizeof *kIndicators); ++i)
          spec["accounts"][account]["realtime"][lapse][kIndicators[i]] = Figure(c + 1, i);
  }
  ApplyCampaignLive(campaigns, live);

  auto vcc = std::make_shared<CVCCData>(kVcc);
  AgentMap& agents = vcc->GetAgents();
  for (int a = 0; a < agentCount; ++a) {
    const std::string id = "agent" + std::to_string(a);
    const std::string first = CampaignId(a % campaignCount);
    // With an even campaign count the two ids never coincide, since a and a * 7 + 3 differ by an
    // odd number. Agent 10 of 200 campaigns gets c010 and c073. Over 10,000 agents each campaign
    // is named 100 times.
    const std::string second = CampaignId((a * 7 + 3) % campaignCount);
    const std::string workgroup = "wg" + std::to_string(a % 5);
    agents[id] = Agent(id)
                     .Name("Agent " + std::to_string(a))
                     .Workgroup(workgroup)
                     .Perm(first + "@" + kVcc, "interaction")
                     .Perm(second + "@" + kVcc, "interaction")
                     .ALs(first, {"std"})
                     .AccountTypes(first, {"CALL", "CHAT", "MAIL"})
                     .AccountTypes(second, {"CALL", "CHAT", "MAIL"});
    // Membership is recorded on both sides, in the agent's permissions above and in the campaign's
    // own lists here. Both ids come from a remainder by campaignCount, so the lookup finds a
    // configured campaign and does not create an empty one.
    for (const std::string& campaign : {first, second}) {
      campaigns[campaign].AddAgent(id, {"std"});
      campaigns[campaign].AddWorkgroup(workgroup, id);
    }
    // Seven agents in ten are logged in, with presences on both campaigns.
    if (a % 10 < 7)
      for (const std::string& campaign : {first, second})
        CAgentTestAccess::JoinCampaign(agents[id], campaign, kVcc, campaigns, 1000);
  }
  // Comes after the agent loop, which still adds agents and workgroups to these campaigns.
  for (const auto& campaign : campaigns) vcc->AddCampaign(campaign.first, campaign.second);
  return vcc;
}

// A plain function of the Lua C signature, which LuaGate::Guarded takes as a template argument.
int OpenModule(lua_State* L) { return TessaviewOpen(L); }

// One Lua state with the module, a DataFilter and the store holding the VCC.
class LuaDataFilter {
 public:
  // The module has to be loaded before MakeVcc runs, because the load creates the logger that the
  // model writes to.
  LuaDataFilter() : L(luaL_newstate()) {
    luaL_openlibs(L);
    lua_pushcfunction(L, LuaGate::Guarded<OpenModule>);
    // Lua's require passes the module name to the opener as its argument, and this call does the
    // same.
    lua_pushstring(L, "tessaview");
    Check(lua_pcall(L, 1, 1, 0));
    const char* setup =
        "local module = ...\n"
        "local filter = module.DataFilter()\n"
        "filter:Initialize({cluster = 'bench', fetchInterval = 3600000,\n"
        "  redis = {host = '127.0.0.1', port = 1, pwd = ''},\n"
        "  elasticSearch = {}, cassandra = {}, timeServers = {}})\n"
        "return function(method, request) return filter[method](filter, request) end";
    Check(luaL_loadstring(L, setup));
    // Moves the compiled chunk below the module table, so that the table becomes its argument. The
    // chunk returns a closure that holds the filter, and the registry reference to that closure
    // keeps the filter from being collected.
    lua_insert(L, -2);
    Check(lua_pcall(L, 1, 1, 0));
    m_call = luaL_ref(L, LUA_REGISTRYINDEX);

    caseless_map<vccdata_ptr> data;
    data[kVcc] = MakeVcc(200, 10000);
    CSharedData::Instance()->SetData(data);
  }
  ~LuaDataFilter() { lua_close(L); }

  // The reply's length; throws unless the reply is "OK".
  size_t Call(const char* method, const std::string& request) {
    // Each call pushes the stored closure and two arguments and pops the one result, so the stack
    // has the same height afterwards and can serve an unlimited number of iterations.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_call);
    lua_pushstring(L, method);
    lua_pushlstring(L, request.data(), request.size());
    Check(lua_pcall(L, 2, 1, 0));
    size_t length = 0;
    const char* reply = lua_tolstring(L, -1, &length);
    const bool ok =
        reply && std::string(reply, length).find("\"result\":\"OK\"") != std::string::npos;
    // Copied before the pop, after which Lua may collect the reply. At most 300 bytes go into the
    // error text, and a reply that is not a string gives an empty one.
    const std::string text = reply ? std::string(reply, length > 300 ? 300 : length) : "";
    lua_pop(L, 1);
    if (!ok) throw std::runtime_error(std::string(method) + " failed: " + text);
    return length;
  }

 private:
  void Check(int status) {
    if (status == 0) return;
    // The message is copied first because it belongs to Lua and may be collected once it is off
    // the stack.
    const std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    throw std::runtime_error(message);
  }

  lua_State* L;
  int m_call = LUA_NOREF;
};

LuaDataFilter& Filter() {
  static LuaDataFilter filter;
  return filter;
}

// Has no leading or trailing comma and no bracket, so each request can put its own columns in
// front and close the array itself.
const char* const kDerivedColumns =
    R"("ServiceLevel", "AbandonedPercentageSlice", "AverageWaitingTime", "AverageAttentionTime",
       "AverageInboundTime", "AverageWrapUpTime", "AverageAbandonedTime", "CreatedCount",
       "AbandonedCount", "AttendedCount")";

void BM_SearchCampaigns(benchmark::State& state) {
  const std::string request = std::string(R"({"vcc": "bench", "filterData": {
        "scope": {"slices": ["Last15Minutes", "Last60Minutes", "Today"]},
        "onlyCampaigns": false, "groupBy": "account", "limit": )") +
                              std::to_string(state.range(0)) + R"(,
        "sortBy": [{"column": "ServiceLevel", "desc": true}],
        "columns": ["Name", "InteractionsCount", )" +
                              kDerivedColumns + "]}}";
  // Fetched before the loop, so that the first use, which loads the module and builds the VCC, is
  // not timed.
  LuaDataFilter& filter = Filter();
  size_t bytes = 0;
  for (auto _ : state) bytes = filter.Call("SearchCampaigns", request);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
// A page of 20 campaigns, and all 200.
BENCHMARK(BM_SearchCampaigns)->Arg(20)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SummaryCampaigns(benchmark::State& state) {
  const std::string request = std::string(R"({"vcc": "bench", "filterData": {"columns": [
        "ActiveCampaignsCount", "AgentsCount", "UsersCount", "InteractionsCount", )") +
                              kDerivedColumns + "]}}";
  LuaDataFilter& filter = Filter();
  for (auto _ : state) filter.Call("SummaryCampaigns", request);
}
BENCHMARK(BM_SummaryCampaigns)->Unit(benchmark::kMillisecond);

// Builds the polling thread's private map of N agents and publishes it once
// on a fresh store: the publication's time, and the two maps' sizes.
void BM_StoreMemory(benchmark::State& state) {
  // The model logs through the module's logger, which a load of the module
  // creates; here no module is loaded.
  if (!g_logger) g_logger.reset(new NLibQuillet2Cpp::CLogger("Tessaview"));
  const int agentCount = static_cast<int>(state.range(0));
  // This field is the number of heap bytes in use, so the difference between two readings is what
  // was allocated and kept in between.
  const size_t start = mallinfo2().uordblks;
  // Stays alive through the publication. Whatever the published copy shares with it is therefore
  // not counted a second time.
  caseless_map<vccdata_ptr> privateMap;
  privateMap[kVcc] = MakeVcc(200, agentCount);
  const size_t afterPrivate = mallinfo2().uordblks;
  size_t published = 0;
  for (auto _ : state) {
    auto store =
        std::make_shared<CSharedData>("bench", std::vector<Address>{}, std::vector<Address>{});
    // Read after the store exists, which leaves the empty store's own size out of the published
    // figure.
    const size_t before = mallinfo2().uordblks;
    store->SetData(privateMap);
    published = mallinfo2().uordblks - before;
    // Freeing the published copy can take long with many agents, and it is not part of a
    // publication.
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  // Bytes over 2^20, so 52,428,800 bytes are shown as 50.
  state.counters["private_MB"] = static_cast<double>(afterPrivate - start) / (1 << 20);
  state.counters["published_MB"] = static_cast<double>(published) / (1 << 20);
}
// A fixed count stops the library from repeating the publication to fill its minimum time. It also
// adds a suffix to the case name, which is why the filter in the heaptrack example ends in a
// slash.
BENCHMARK(BM_StoreMemory)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
