// A page of 1,000 agent rows for the Lua filter views: pushed natively from
// the agent records, against lua-cjson decoding a JSON text of the same rows
// (the other way a row set could reach Lua). Each agent is on one campaign,
// account and attention level with two interactions, shown in detail.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Quillet.h"
#include "builders.h"
#include "logging.h"
#include "lua_dump.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

const int kRows = 1000;
const CTimeZone kZone(5, 30);

struct Rows {
  Rows() {
    if (!g_logger) {
      Quillet::SetDefaults(Quillet::LEVEL_ERROR, 0, 0);
      g_logger.reset(new NLibQuillet2Cpp::CLogger("Tessaview"));
    }
    campaigns["sales"] =
        Campaign("sales").Account("phone", "CALL").AL("vip").Skill("es").Account("web", "CHAT");
    const char* events[] = {
        R"({"event":"AgentLogin","timestamp":1000,"initialState":"ACTIVE","vcc":"v1",)"
        R"("campaigns":{"sales":{"interactions":{}}}})",
        R"({"event":"RequestAttention","timestamp":1100,"campaign":"sales","type":"CALL",)"
        R"("interactionID":"call1","accountID":"phone","use_attention_level":"vip","initiative":"INBOUND"})",
        R"({"event":"RequestAttention","timestamp":1200,"campaign":"sales","type":"CHAT",)"
        R"("interactionID":"chat1","accountID":"phone","use_attention_level":"vip"})",
    };
    for (int i = 0; i < kRows; ++i) {
      const std::string id = "agent" + std::to_string(i);
      CAgent agent = Agent(id)
                         .Name("Agent " + std::to_string(i))
                         .Phone("555-" + std::to_string(i))
                         .Workgroup("wg" + std::to_string(i % 10))
                         .DefaultCampaign("sales")
                         .Limits(Limits().Set("CALL", "v1", "", "", 1))
                         .AccountTypes("sales", {"CALL", "CHAT"})
                         .ALs("sales", {"vip"});
      for (int e = 0; e < 3; ++e) agent.AddEvent(JSONObject::StaticParse(events[e]), campaigns, e);
      agent.setKickouts({"{\"timestamp\":900}"});
      agents.push_back(agent);
    }
  }

  // The page as one Lua array of rows, left on the stack.
  void Push(lua_State* L) const {
    lua_createtable(L, kRows, 0);
    for (int i = 0; i < kRows; ++i) {
      agents[i].PushOnStack(L, "sales", "phone", "vip", 2000, true, kZone);
      lua_rawseti(L, -2, i + 1);
    }
  }

  CampaignMap campaigns;
  std::vector<CAgent> agents;
};

const Rows& Page() {
  static const Rows rows;
  return rows;
}

void BM_PushAgentRows(benchmark::State& state) {
  const Rows& rows = Page();
  LuaState L;
  for (auto _ : state) {
    rows.Push(L);
    lua_settop(L, 0);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_CjsonDecodeAgentRows(benchmark::State& state) {
  const Rows& rows = Page();
  LuaState L;
  luaL_openlibs(L);
  if (luaL_dostring(L, "cjson = require 'cjson'") != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    return;
  }
  // The same page as JSON text, made by lua-cjson from the pushed rows.
  lua_getglobal(L, "cjson");
  lua_getfield(L, -1, "encode");
  rows.Push(L);
  lua_call(L, 1, 1);
  size_t length = 0;
  const char* bytes = lua_tolstring(L, -1, &length);
  const std::string text(bytes, length);
  lua_getfield(L, -2, "decode");
  lua_remove(L, -3);
  lua_remove(L, -2);  // decode alone is left
  for (auto _ : state) {
    lua_pushvalue(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    lua_call(L, 1, 1);
    lua_settop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["json_bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_PushAgentRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjsonDecodeAgentRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
