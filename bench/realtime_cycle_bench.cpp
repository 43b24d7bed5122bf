// The Redis side of one polling cycle (campaign realtime, then agent
// realtime) over one VCC of 1,000 or 10,000 agents, 100 agents per campaign,
// against the same reads pipelined batch by batch with plain hiredis.
#include <benchmark/benchmark.h>
#include <hiredis.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CppRedis.h"
#include "RedisTestServer.h"
#include "SigpipeGuard.h"
#include "Quillet.h"
#include "agent_realtime.h"
#include "builders.h"
#include "campaign_realtime.h"
#include "logging.h"
#include "shared_data.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// Agent counts must be multiples of this: MakeVccs makes agents / 100 campaigns, and CounterReads
// reads a full hundred agents from the first one it is given.
const int kAgentsPerCampaign = 100;
// Fixed, so the seeded ages are the same in each run: the logins lie 600 s back, the assigned
// calls 500 s, the queued ones 400 s and 300 s.
const double kNow = 1767225600;  // 2026-01-01
const char* const kVcc = "bench";

// One server for the whole process, started on first use, so what one benchmark seeds is still
// there for the next.
RedisTestServer& Server() {
  static RedisTestServer* server = new RedisTestServer("bench-secret");
  return *server;
}

std::string AgentId(int i) { return "agent" + std::to_string(i); }
// Takes the index of an agent, not of a campaign: agents 200 to 299 give "campaign2".
std::string CampaignId(int i) { return "campaign" + std::to_string(i / kAgentsPerCampaign); }

// Every agent logged in with one event; some queue counters per campaign.
void Seed(int agents) {
  // Counts the agents already on the server, so a larger call adds just the missing ones: after
  // Seed(1000), Seed(10000) writes agents 1000 to 9999. A smaller call writes nothing, and the
  // surplus agents stay.
  static int seeded = 0;
  if (seeded >= agents) return;
  for (int i = seeded; i < agents; ++i) {
    const std::string part = AgentId(i) + "@" + kVcc;
    const std::string campaign = CampaignId(i);
    Server().Run({"HSET", "AgentService::Agent:" + part, "Session", "s" + std::to_string(i)});
    Server().Run({"ZADD", "AgentService::AgentTimeline:" + part, "1767225000",
                  R"({"event":"AgentLogin","timestamp":1767225000,"initialState":"ACTIVE",)"
                  R"("vcc":"bench","campaigns":{")" + campaign + R"(":{"interactions":{}}}})"});
    // The key must match the one CounterReads builds, such as
    // "InboundAssignedInteractionsByTypeAgentAndCampaign:CALL:agent0@bench:campaign0@bench".
    Server().Run({"ZADD", "InboundAssignedInteractionsByTypeAgentAndCampaign:CALL:" + part + ":" +
                              campaign + "@" + kVcc,
                  "1767225100", "i" + std::to_string(i)});
    // The queue belongs to the campaign, so the first agent of each hundred writes it. ZCARD then
    // gives 2, and ZRANGE 0 0 gives q1, which has the lower score.
    if (i % kAgentsPerCampaign == 0)
      Server().Run({"ZADD", "InboundQueuedInteractionsByTypeAndCampaign:CALL:" + campaign + "@" + kVcc,
                    "1767225200", "q1", "1767225300", "q2"});
  }
  seeded = agents;
}

// The in-memory side of what Seed writes. Names come from the same AgentId and CampaignId, so the
// reads built from these records meet the seeded keys.
caseless_map<vccdata_ptr> MakeVccs(int agents) {
  vccdata_ptr vcc = std::make_shared<CVCCData>(kVcc);
  vcc->AddRealtimeLapse("15m");
  std::shared_ptr<const InteractionTypes> limits = Limits().Set("CALL", kVcc, "", "", 1);
  for (int c = 0; c < agents / kAgentsPerCampaign; ++c) {
    // CampaignId divides by 100, hence the multiplication: c = 3 passes 300 and gives "campaign3".
    const std::string id = CampaignId(c * kAgentsPerCampaign);
    CCampaign campaign = Campaign(id).Account("acc", "CALL").AL("al").Build();
    campaign.GetInteractions()["CALL"];
    vcc->AddCampaign(id, campaign);
  }
  for (int i = 0; i < agents; ++i) {
    const std::string campaign = CampaignId(i);
    // Needs the loop above to have added the campaign. A reference, so that the agent and the
    // workgroup go into the stored record and not into a copy.
    CCampaign& record = vcc->GetCampaigns()[campaign];
    record.AddAgent(AgentId(i), {"al"});
    record.AddWorkgroup("wg", AgentId(i));
    vcc->GetAgents()[AgentId(i)] = Agent(AgentId(i))
                                       .Limits(limits)
                                       .AccountTypes(campaign, {"CALL"})
                                       .Perm(campaign + "@" + kVcc, "interaction")
                                       .ALs(campaign, {"al"});
  }
  caseless_map<vccdata_ptr> vccs;
  vccs[kVcc] = vcc;
  return vccs;
}

// Keeps a logger that is already set, so building several pollers is harmless. The defaults are
// set before the logger is constructed.
void QuietLogger() {
  if (g_logger) return;
  Quillet::SetDefaults(Quillet::LEVEL_ERROR | Quillet::LEVEL_FATAL, 0, 0);
  g_logger.reset(new NLibQuillet2Cpp::CLogger("Tessaview"));
}

// The polling thread's view of `agents` seeded agents: its pool, its VCCs
// and its services.
struct CPoller {
  explicit CPoller(int agents) {
    QuietLogger();
    CppRedis::SigpipeGuard::BlockForThisThread();  // as the store's polling thread does
    Seed(agents);
    pool = CppRedis::Pool::Create("127.0.0.1", Server().PortText(), Server().Password());
    vccs = MakeVccs(agents);
    services.utcNow = [] { return kNow; };
    std::shared_ptr<const InteractionTypes> limits = Limits().Set("CALL", kVcc, "", "", 1);
    // Captured by value: the lambda shares ownership, so the limits outlive this constructor.
    services.channelLimits = [limits] { return limits; };
  }
  // A failed campaign phase skips the agent phase and makes the whole cycle fail.
  bool Load() { return LoadCampaignRealtime(pool, vccs) && LoadAgentRealtime(pool, vccs, services); }

  CppRedis::Pool::Ptr pool;
  caseless_map<vccdata_ptr> vccs;
  AgentRealtimeServices services;
};

// The poller is built before timing starts, and its VCCs are kept between iterations. There is no
// untimed first cycle here, so the first Load on the fresh VCCs is part of the measurement.
void BM_PollingCycle(benchmark::State& state) {
  const int agents = static_cast<int>(state.range(0));
  CPoller poller(agents);
  for (auto _ : state) {
    if (!poller.Load()) state.SkipWithError("phase failed");
  }
  state.SetItemsProcessed(state.iterations() * agents);
}

// A cycle as the polling thread runs it once the timelines were replayed: the
// same reads, which find nothing new, and a publication.
void BM_PollingCycleAndPublish(benchmark::State& state) {
  const int agents = static_cast<int>(state.range(0));
  CPoller poller(agents);
  auto store = std::make_shared<CSharedData>("bench", std::vector<Address>{}, std::vector<Address>{});
  auto cycle = [&] {
    if (!poller.Load()) state.SkipWithError("phase failed");
    store->SetData(poller.vccs);
  };
  cycle();  // the first cycle replays every timeline
  for (auto _ : state) cycle();
  state.SetItemsProcessed(state.iterations() * agents);
}

// The same batches, key for key, with plain hiredis.
typedef std::vector<std::string> Command;
typedef std::vector<Command> Batch;

// An entity costs 47 GETs plus 22 by workgroup, so IndicatorReads adds 69 commands.
const int kIndicators = 47;
const int kIndicatorsByWorkgroup = 22;

// Adds 416 commands: 2 directions x 2 commands x 4 states = 16 for the entity, then 2 directions x
// 2 commands for each of 100 agents. Agents are asked for assigned interactions alone.
void CounterReads(Batch& batch, const std::string& family, const std::string& entity,
                  const std::string& agentFamily, const std::string& prefix,
                  const std::string& suffix, int firstAgent) {
  for (const char* direction : {"Inbound", "Outbound"}) {
    for (const char* zcmd : {"ZCARD", "ZRANGE"})
      for (const char* stateName : {"Assigned", "Waiting", "Queued", "ProcessFlow"}) {
        std::string key = std::string(direction) + stateName + "Interactions" + family + ":" + entity;
        // zcmd is a char pointer, so it is wrapped in a string to compare the text and not the
        // address.
        batch.push_back(std::string(zcmd) == "ZCARD" ? Command{"ZCARD", key}
                                                     : Command{"ZRANGE", key, "0", "0", "WITHSCORES"});
      }
  }
  for (int i = firstAgent; i < firstAgent + kAgentsPerCampaign; ++i) {
    const std::string part = prefix + AgentId(i) + "@" + kVcc + suffix;
    for (const char* direction : {"Inbound", "Outbound"}) {
      std::string key = std::string(direction) + "AssignedInteractions" + agentFamily + ":" + part;
      batch.push_back({"ZCARD", key});
      batch.push_back({"ZRANGE", key, "0", "0", "WITHSCORES"});
    }
  }
}

// The entity part ends the key, as in "RealTime::15mIndicator0:CALL:campaign0@bench" and
// "RealTime::15mIndicator0ForWorkgroup:wg:CALL:campaign0@bench". Seed writes none of these keys.
void IndicatorReads(Batch& batch, const std::string& entityPart) {
  for (int i = 0; i < kIndicators; ++i) {
    const std::string name = "RealTime::15mIndicator" + std::to_string(i);
    batch.push_back({"GET", name + ":" + entityPart});
    if (i < kIndicatorsByWorkgroup) batch.push_back({"GET", name + "ForWorkgroup:wg:" + entityPart});
  }
}

// Six batches per campaign (counters, then indicators, for type, account and attention level),
// then two per agent. For 1,000 agents that is 10 x 6 + 1,000 x 2 = 2,060 batches, holding 10 x
// 1,455 + 1,000 x 5 = 19,550 commands.
std::vector<Batch> CampaignBatches(int agents) {
  std::vector<Batch> batches;
  for (int first = 0; first < agents; first += kAgentsPerCampaign) {
    const std::string campaign = CampaignId(first);
    const std::string at = campaign + "@" + kVcc;
    Batch batch;
    CounterReads(batch, "ByTypeAndCampaign", "CALL:" + at, "ByTypeAgentAndCampaign", "CALL:",
                 ":" + at, first);
    batches.push_back(std::move(batch));
    // A moved-from vector is valid but its content is unspecified; clear() makes it empty for the
    // next batch.
    batch.clear();
    IndicatorReads(batch, "CALL:" + at);
    batches.push_back(std::move(batch));
    batch.clear();
    CounterReads(batch, "ByCampaignAccount", at + ":acc", "ByAgentCampaignAccount", "",
                 ":" + at + ":acc", first);
    batches.push_back(std::move(batch));
    batch.clear();
    // Indicator keys put the account in front of the type and campaign, while the counter keys
    // above put it last: "acc:CALL:campaign0@bench" against "campaign0@bench:acc".
    IndicatorReads(batch, "acc:CALL:" + at);
    batches.push_back(std::move(batch));
    batch.clear();
    CounterReads(batch, "ByCampaignAccountAttentionLevel", at + ":acc:al",
                 "ByAgentCampaignAccountAttentionLevel", "", ":" + at + ":acc:al", first);
    batches.push_back(std::move(batch));
    batch.clear();
    IndicatorReads(batch, "al:acc:CALL:" + at);
    batches.push_back(std::move(batch));
  }
  for (int i = 0; i < agents; ++i) {
    const std::string part = AgentId(i) + "@" + kVcc;
    const std::string hash = "AgentService::Agent:" + part;
    // The lower bound is inclusive and equals the score of the seeded login, so that event is
    // returned. LIMIT 0 -1 sets no limit. Seed fills Session but not the other two fields.
    batches.push_back({{"HGET", hash, "Session"},
                       {"HGET", hash, "LastLogout"},
                       {"HGET", hash, "LastLogin"},
                       {"ZRANGEBYSCORE", "AgentService::AgentTimeline:" + part, "1767225000",
                        "+inf", "LIMIT", "0", "-1"}});
    // A batch of one command, so it costs a round trip of its own per agent. The range asks for
    // the last five entries.
    batches.push_back({{"ZRANGE", "AgentService::AgentKickouts:" + part, "-5", "-1"}});
  }
  return batches;
}

// Walks nested arrays depth first and copies the strings. Integers and nils add nothing, so ZCARD
// counts are read but not kept.
void Collect(const redisReply* reply, std::vector<std::string>& out) {
  if (reply->type == REDIS_REPLY_STRING) out.emplace_back(reply->str, reply->len);
  for (size_t e = 0; e < reply->elements; ++e) Collect(reply->element[e], out);
}

// Commands and their keys are built before the loop and are not timed; filling the argument arrays
// is.
void BM_RawHiredisPipeline(benchmark::State& state) {
  const int agents = static_cast<int>(state.range(0));
  Seed(agents);
  const std::vector<Batch> batches = CampaignBatches(agents);
  redisContext* context = redisConnect("127.0.0.1", Server().Port());
  freeReplyObject(redisCommand(context, "AUTH %s", "bench-secret"));
  std::vector<std::string> values;
  for (auto _ : state) {
    for (const Batch& batch : batches) {
      for (const Command& command : batch) {
        std::vector<const char*> argv;
        std::vector<size_t> lengths;
        for (const std::string& argument : command) {
          argv.push_back(argument.data());
          lengths.push_back(argument.size());
        }
        // Copies the formatted command into the output buffer, so the pointers need not outlive
        // this call. Nothing is sent until redisGetReply finds no reply waiting and flushes the
        // buffer.
        redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data());
      }
      values.clear();
      // Exactly one reply per appended command must be taken, or the next batch would start with
      // replies left from this one.
      for (size_t i = 0; i < batch.size(); ++i) {
        void* raw = nullptr;
        if (redisGetReply(context, &raw) != REDIS_OK) {
          state.SkipWithError("reply lost");
          break;
        }
        Collect(static_cast<redisReply*>(raw), values);
        freeReplyObject(raw);
      }
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * agents);
  redisFree(context);
}

}  // namespace

// Run in this order, the raw benchmark does the seeding, and the later runs with 1,000 agents meet
// a server that already holds 10,000.
BENCHMARK(BM_RawHiredisPipeline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollingCycle)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollingCycleAndPublish)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
