// Agent events applied per second, as the agent realtime phase replays them,
// for an agent with 20 and with 200 presences (campaign, account and
// attention-level presences together). Each applied event recomputes every
// presence of the agent; the events alternate between offering and ending
// one call, so the agent's load stays the same.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Quillet.h"
#include "builders.h"
#include "logging.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// Each campaign gives 5 presences: itself, 2 accounts, 1 level on each.
const int kPresencesPerCampaign = 5;

void EventsBench(benchmark::State& state) {
  if (!g_logger) {
    // Production runs log at Info and above: the Debug lines are built only
    // when enabled, so they are left out here too.
    Quillet::SetDefaults(Quillet::LEVEL_INFO | Quillet::LEVEL_WARNING | Quillet::LEVEL_ERROR, 0, 0);
    g_logger.reset(new NLibQuillet2Cpp::CLogger("Tessaview"));
  }
  const int campaignCount = static_cast<int>(state.range(0)) / kPresencesPerCampaign;
  std::vector<CCampaign> configured;
  AgentBuilder builder = Agent("ag1").Limits(Limits().Set("CALL", "v1", "", "", 2));
  std::string loginCampaigns;
  for (int c = 0; c < campaignCount; ++c) {
    const std::string id = "c" + std::to_string(c);
    configured.push_back(
        Campaign(id).Account("phone", "CALL").AL("vip").Account("web", "CHAT").AL("std"));
    builder.AccountTypes(id, {"CALL", "CHAT"}).ALs(id, {"vip", "std"});
    loginCampaigns += (c ? "," : "") + ("\"" + id + "\":{\"interactions\":{}}");
  }
  CampaignMap campaigns;
  for (const CCampaign& campaign : configured) campaigns[campaign.GetId()] = campaign;
  CAgent agent = builder;
  agent.AddEvent(JSONObject::StaticParse(R"({"event":"AgentLogin","timestamp":1000,)"
                                         R"("initialState":"ACTIVE","campaigns":{)" +
                                         loginCampaigns + "}}"),
                 campaigns, 0);

  JSONObject events[2] = {
      JSONObject::StaticParse(
          R"({"event":"RequestAttention","campaign":"c0","type":"CALL",)"
          R"("interactionID":"call1","accountID":"phone","use_attention_level":"vip"})"),
      JSONObject::StaticParse(
          R"({"event":"AttentionEnd","campaign":"c0","type":"CALL",)"
          R"("interactionID":"call1","accountID":"phone","use_attention_level":"vip"})"),
  };
  double timestamp = 1000;
  int index = 0;
  for (auto _ : state) {
    JSONObject& event = events[index & 1];
    event["timestamp"] = JSONObject(timestamp += 0.001);
    agent.AddEvent(event, campaigns, index++);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["presences"] = campaignCount * kPresencesPerCampaign;
}

BENCHMARK(EventsBench)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
