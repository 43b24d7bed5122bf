// The status table of Deskhand for 2,000 agent statuses (3 campaigns, 2
// addresses and 2 interactions each) against JSON2LuaTable of the same data
// as one JSON document of the table's shape.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "DeskhandTables.h"
#include "LuaJSON.h"

namespace {

using namespace NAgentServiceClient;

// Everything derives from the index, so both benchmarks get the same data on each run. Agent 7,
// for example, is IDLE, is not a member of support, and has the CALL address 107 with sip:107@pbx.
std::vector<CAgentStatus> Statuses() {
  std::vector<CAgentStatus> statuses;
  for (int i = 0; i < 2000; ++i) {
    CAgentStatus status;
    status.agent = "agent" + std::to_string(i);
    status.VCC = "north";
    status.description = "Agent number " + std::to_string(i);
    status.defaultCampaign = "sales";
    // Multiples of 3 are BUSY, which makes 667 of the 2,000 agents (0 to 1998).
    status.state = i % 3 ? "IDLE" : "BUSY";
    // The fractions .5 and .25 are exact in binary, and they make these values true doubles rather
    // than whole numbers.
    status.lastLoginTime = 1700000000.5 + i;
    status.lastStatusChangeTime = 1700000100.25 + i;
    status.campaigns = {{"sales", true}, {"support", i % 2 == 0}, {"retention", false}};
    status.addresses["CALL"] = {"10" + std::to_string(i), "sip:10" + std::to_string(i) + "@pbx", true};
    status.addresses["MAIL"] = {"agent" + std::to_string(i) + "@acme.example", "smtp", false};
    for (int k = 0; k < 2; ++k) {
      // The id joins agent and position, as in int-5-0 and int-5-1. It has to be unique within an
      // agent because AsDocument uses it as a key, and a repeated id would merge two interactions
      // into one.
      status.interactions.push_back({"int-" + std::to_string(i) + "-" + std::to_string(k), k ? "MAIL" : "CALL",
                                     1700000200.0 + k, "10" + std::to_string(i), "sales", k == 1});
    }
    statuses.push_back(status);
  }
  return statuses;
}

// Rebuilds the statuses as a tree keyed by agent@VCC, such as agent0@north. Its keys and nesting
// have to follow the table that PushAgentsStatusResponse makes; a field added on one side only
// would make the two benchmarks do different amounts of work.
JSONObject AsDocument(const std::vector<CAgentStatus>& statuses) {
  JSONObject document = JSONObject::MakeObject();
  for (const CAgentStatus& status : statuses) {
    JSONObject& entry = document[status.agent + "@" + status.VCC];
    entry["agentID"] = status.agent;
    entry["VCC"] = status.VCC;
    entry["description"] = status.description;
    entry["defaultCampaign"] = status.defaultCampaign;
    entry["state"] = status.state;
    entry["lastLoginTime"] = status.lastLoginTime;
    entry["lastStatusChangeTime"] = status.lastStatusChangeTime;
    // Created explicitly so that an agent without campaigns would still get an empty object here;
    // the loop alone would leave the key out. The same holds for addresses and interactions below.
    entry["campaigns"] = JSONObject::MakeObject();
    for (const auto& [campaign, member] : status.campaigns) entry["campaigns"][campaign] = member;
    entry["addresses"] = JSONObject::MakeObject();
    for (const auto& [type, address] : status.addresses) {
      JSONObject& value = entry["addresses"][type];
      value["resourceAddress"] = address.resourceAddress;
      value["address"] = address.address;
      value["active"] = address.active;
    }
    entry["interactions"] = JSONObject::MakeObject();
    for (const CAssignedInteraction& interaction : status.interactions) {
      JSONObject& value = entry["interactions"][interaction.interactionID];
      value["type"] = interaction.interactionType;
      value["assignmentTime"] = interaction.assignmentTime;
      value["address"] = interaction.address;
      value["campaign"] = interaction.campaign;
      value["inWrapup"] = interaction.inWrapup;
    }
  }
  return document;
}

void BM_StatusTable(benchmark::State& state) {
  const std::vector<CAgentStatus> statuses = Statuses();
  // A bare state without the standard libraries is enough, as no Lua code runs here.
  lua_State* L = luaL_newstate();
  for (auto _ : state) {
    NDeskhand::PushAgentsStatusResponse(L, statuses);
    // Drops the table, which becomes garbage for Lua to collect during later iterations, so
    // collection is part of the measured time in both benchmarks.
    lua_pop(L, 1);
  }
  lua_close(L);
  state.SetItemsProcessed(state.iterations() * statuses.size());
}
BENCHMARK(BM_StatusTable)->Unit(benchmark::kMillisecond);

void BM_JSON2LuaTableOfTheSameData(benchmark::State& state) {
  // The tree is complete before the loop starts, so only its conversion to a Lua table is timed.
  // Agent names are distinct, which gives it one member per status, 2,000 in all.
  const JSONObject document = AsDocument(Statuses());
  lua_State* L = luaL_newstate();
  for (auto _ : state) {
    JSON2LuaTable(L, document);
    lua_pop(L, 1);
  }
  lua_close(L);
  state.SetItemsProcessed(state.iterations() * document.Size());
}
BENCHMARK(BM_JSON2LuaTableOfTheSameData)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
