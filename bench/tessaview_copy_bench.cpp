// Copying a VCC's agents deeply, as the polling thread does for each agent it
// changes while a published copy holds it, against a plain deep copy of a
// std::map of structs holding the same data.
// Synthetic VCC: 2,000 agents on 5 campaigns of 3 accounts with 2 attention
// levels each, 3 interactions on every attention level (so also on its account
// and campaign presence and in the agent-wide map).
#include <malloc.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include <benchmark/benchmark.h>

#include "builders.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// Compares the cost of copying a caseless_map of CAgent with that of copying nested standard maps,
// in time and in heap bytes. BuildAgents makes the model's agents through the test builders, and
// the PlainOf overloads read them back into the plain structs, so both sides describe the same
// agents. Compact gives each source a tidy heap layout, and Agents() and Plain() keep the results
// for the whole run. CopyBench then treats both maps alike, which makes their counters comparable.
const int kAgents = 2000, kCampaigns = 5, kAccounts = 3, kLevels = 2, kInteractions = 3;
// Each campaign of an agent gives 1 campaign presence, 3 account presences and 6 level presences,
// 10 together. With 5 campaigns and 2,000 agents that makes 100,000.
const int kPresences = kAgents * kCampaigns * (1 + kAccounts * (1 + kLevels));

// The same data as the model's records, as plain values.
struct PlainInteraction {
  // PlainOf fills this struct with a brace list, by position, so a change in the order of the
  // fields has to be made there too.
  std::string id, type, initiative, state, campaign, account, attentionLevel;
  double assignedSince, wrapupSince;
};
// Keyed by interaction type, then by interaction id, as in ["CALL"]["int0"].
typedef std::map<std::string, std::map<std::string, PlainInteraction>> PlainInteractions;
struct PlainCapability {
  int limit, used, available;
};
struct PlainPresence {
  std::string agent, campaign, vcc;
  double logTimestamp = 0;
  std::string state, breakState, stateWithBreaks;
  double stateTimestamp = 0;
  int occupation = 0;
  bool inBreak = false, inNoACD = false, inOnline = false, isOffline = false, isBusy = false;
  double occupiedTime = 0, unavailableTime = 0, breakStateTime = 0;
  PlainInteractions interactions, reserves;
  std::map<std::string, int> notResumable;
  std::map<std::string, PlainCapability> capabilities;
  std::set<std::string> accountTypes;
  std::map<std::string, std::map<double, int>> assignmentTimes;
};
struct PlainAccount : PlainPresence {
  std::set<std::string> skills;
  // A level adds nothing to the common presence data, so the base struct serves as its record.
  std::map<std::string, PlainPresence> attentionLevels;
};
struct PlainCampaign : PlainPresence {
  std::map<std::string, PlainAccount> accounts;
};
struct PlainAgent {
  std::string id, idUpper, name, nameUpper, state, workgroup, defaultCampaign, phone, role;
  std::map<std::string, PlainCampaign> campaigns;
  std::map<std::string, std::set<std::string>> levelsByCampaign, typesByCampaign;
  std::map<std::string, std::map<std::string, bool>> permissions;
  // Holds its own copies. An interaction is thus stored four times by value, on its level, account
  // and campaign and here: 90 interactions make 360 records per agent.
  PlainInteractions allInteractions, allReserves;
};

std::string Name(const char* prefix, int i) { return prefix + std::to_string(i); }

// Takes the base type, so one function serves campaign, account and level presences. The caller
// passes the agent and campaign ids and adds the nested maps itself.
PlainPresence PlainOf(const CAgentEntity& presence, const std::string& agent,
                      const std::string& campaign) {
  PlainPresence plain;
  plain.agent = agent;
  plain.campaign = campaign;
  plain.vcc = presence.GetVCC();
  plain.state = plain.stateWithBreaks = presence.GetState(false);
  for (const auto& byType : presence.GetInteractions())
    for (const auto& i : byType.second)
      plain.interactions[byType.first][i.first] = {i.first, byType.first, "INBOUND", "Taken",
                                                   campaign, i.second.GetAccount(), "",
                                                   i.second.GetAssignedSince(), 0};
  // One pass fills two members, as the capability keys are also taken as the account types.
  for (const auto& capability : presence.GetCapabilities()) {
    plain.capabilities[capability.first] = {capability.second.GetLimit(),
                                            capability.second.GetUsed(),
                                            capability.second.GetAvailable()};
    plain.accountTypes.insert(capability.first);
  }
  // Counts the interactions of a type that share an assignment time. A new map entry starts at 0,
  // so the first one found makes it 1.
  for (const auto& byType : presence.GetInteractions())
    for (const auto& i : byType.second)
      ++plain.assignmentTimes[byType.first][i.second.GetAssignedSince()];
  return plain;
}

caseless_map<CAgent> BuildAgents() {
  // The list is written out by hand and has to agree with kCampaigns and with the ids that
  // Name("c", c) gives below.
  CampaignBuilder builders[kCampaigns] = {Campaign("c0"), Campaign("c1"), Campaign("c2"),
                                         Campaign("c3"), Campaign("c4")};
  CampaignMap campaigns;
  for (int c = 0; c < kCampaigns; ++c) {
    for (int a = 0; a < kAccounts; ++a) {
      // Account 0 takes calls and the others chats. The interactions assigned further down repeat
      // this rule, so the two places must change together.
      builders[c].Account(Name("a", a), a == 0 ? "CALL" : "CHAT");
      for (int l = 0; l < kLevels; ++l) builders[c].AL(Name("al", l));
    }
    campaigns[Name("c", c)] = builders[c];
  }
  // One constant limits object is handed to all 2,000 builders instead of one for each agent.
  const auto limits = std::make_shared<const InteractionTypes>();
  caseless_map<CAgent> agents;
  for (int g = 0; g < kAgents; ++g) {
    AgentBuilder builder(Name("agent", g));
    builder.Limits(limits);
    for (int c = 0; c < kCampaigns; ++c)
      builder.Perm(Name("c", c) + "@vcc", "interaction")
          .ALs(Name("c", c), {"al0", "al1"})
          .AccountTypes(Name("c", c), {"CALL", "CHAT"});
    CAgent agent = builder.Build();
    // Runs on across the campaigns of an agent, so its 90 interactions have distinct ids, int0 to
    // int89, and distinct times, 1000 to 1089. The next agent starts again at 0.
    int n = 0;
    for (int c = 0; c < kCampaigns; ++c) {
      CAgentTestAccess::JoinCampaign(agent, Name("c", c), "vcc", campaigns, 1000);
      for (int a = 0; a < kAccounts; ++a)
        for (int l = 0; l < kLevels; ++l)
          for (int i = 0; i < kInteractions; ++i, ++n)
            CAgentTestAccess::Assign(agent,
                                     Interaction(Name("int", n), a == 0 ? "CALL" : "CHAT")
                                         .Campaign(Name("c", c))
                                         .Account(Name("a", a))
                                         .Initiative("INBOUND")
                                         .Assigned(1000 + n)
                                         .State("Taken"),
                                     Name("al", l));
    }
    agents[agent.GetId()] = agent;
  }
  return agents;
}

// Walks agent, campaign, account and level in turn, and calls the other overload for the common
// data of each presence.
std::map<std::string, PlainAgent> PlainOf(const caseless_map<CAgent>& agents) {
  std::map<std::string, PlainAgent> plain;
  for (const auto& entry : agents) {
    const CAgent& agent = entry.second;
    PlainAgent& p = plain[agent.GetId()];
    p.id = agent.GetId();
    p.idUpper = agent.GetIdUpper();
    p.name = agent.GetName();
    p.nameUpper = agent.GetNameUpper();
    p.state = agent.GetState();
    p.permissions = agent.GetCampaignsWithPermissions();
    for (const auto& campaign : CAgentTestAccess::Campaigns(agent)) {
      PlainCampaign& pc = p.campaigns[campaign.first];
      // Assigns only the base part of the campaign record; the accounts map is filled by the loop
      // below.
      static_cast<PlainPresence&>(pc) = PlainOf(campaign.second, p.id, campaign.first);
      // The model is not asked for these two sets. They repeat the literals given to the builder
      // in BuildAgents and have to follow them.
      p.levelsByCampaign[campaign.first] = {"al0", "al1"};
      p.typesByCampaign[campaign.first] = {"CALL", "CHAT"};
      for (const auto& account : campaign.second.GetAccounts()) {
        PlainAccount& pa = pc.accounts[account.first];
        static_cast<PlainPresence&>(pa) = PlainOf(account.second, p.id, campaign.first);
        for (const auto& level : account.second.GetAttentionLevels())
          pa.attentionLevels[level.first] = PlainOf(level.second, p.id, campaign.first);
      }
      // Reads the records that the base assignment above put into pc, so it has to come after it.
      // Ids are unique within an agent, so emplace drops none.
      for (const auto& byType : campaign.second.GetInteractions())
        for (const auto& i : byType.second)
          p.allInteractions[byType.first].emplace(i.first, pc.interactions[byType.first][i.first]);
    }
  }
  return plain;
}

// Both sources are built, then copied once and the build freed, so that
// neither side pays for the heap holes its building left behind.
template <typename Map, typename Build>
std::unique_ptr<const Map> Compact(Build build) {
  std::unique_ptr<Map> built(new Map(build()));
  std::unique_ptr<const Map> compact(new Map(*built));
  built.reset();
  // Hands the freed pages back to the system, so that later copies do not start out in the gaps of
  // the build.
  malloc_trim(0);
  return compact;
}

// Built on first use and kept, because the library may enter a benchmark function several times
// while it looks for an iteration count.
const caseless_map<CAgent>& Agents() {
  static const auto agents = Compact<caseless_map<CAgent>>(BuildAgents);
  return *agents;
}

const std::map<std::string, PlainAgent>& Plain() {
  // Made from the compacted agents, so a first call of Plain() builds both sources and both stay
  // in memory.
  static const auto plain =
      Compact<std::map<std::string, PlainAgent>>([] { return PlainOf(Agents()); });
  return *plain;
}

template <typename Map>
void CopyBench(benchmark::State& state, const Map& source) {
  // Heap bytes a copy holds, the allocator's own overhead included.
  size_t bytes = 0;
  {
    // A single copy is measured ahead of the loop, and the enclosing block frees it before timing
    // starts.
    const size_t before = mallinfo2().uordblks;
    Map once(source);
    benchmark::DoNotOptimize(once);
    bytes = mallinfo2().uordblks - before;
  }
  // The copy is destroyed at the end of each pass, so the time covers freeing it as well as making
  // it.
  for (auto _ : state) {
    Map copy(source);
    benchmark::DoNotOptimize(copy);
  }
  state.counters["presences"] = kPresences;
  // A copy of 250,000,000 bytes would show as 2,500 for each of the 100,000 presences.
  state.counters["bytes_per_presence"] = static_cast<double>(bytes) / kPresences;
}

void BM_CopyAgents(benchmark::State& state) { CopyBench(state, Agents()); }
void BM_CopyPlainMap(benchmark::State& state) { CopyBench(state, Plain()); }

BENCHMARK(BM_CopyAgents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPlainMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
