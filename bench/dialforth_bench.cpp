// StartProcess with a 1 KiB reply against one service peer, in one run:
// from Lua through the dialforth binding (request text parsed, reply turned
// into a table) on 1 and 8 Lua states with a thread each, and straight
// through COutboundEngineClient::StartProcess in C++ (its reply parsed into
// a JSONObject, as a C++ caller reads it). On a shared machine
// the round trip's noise dwarfs the binding's cost, so one benchmark also
// alternates the two calls and reports their mean times and ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Dialforth.h"
#include "support/RetryUntil.h"
#include "support/SideBySide.h"
#include "lgPreloadHost.h"
#include "testing/ServicePeer.h"

namespace {

const char kRequest[] = R"({"vcc": "north", "campaign": "sales@north", "priority": 3})";

std::string KilobyteReply() {
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = "OK";
  reply["processId"] = "p-17";
  reply["node"] = "engine-1";
  reply["padding"] = std::string(1024 - 70, 'x');
  return reply.Stringify();
}

struct World {
  NServiceCall::CServicePeer peer{"dialers"};
  World() { peer.SetScript("StartProcess", NServiceCall::PeerScript::Answer(KilobyteReply())); }
};

World& TheWorld() {
  static World world;
  return world;
}

std::unique_ptr<CPreloadHost> ConnectedState() {
  auto host = std::make_unique<CPreloadHost>("dialforth", LuaGate::Guarded<CDialforth::OpenModule>);
  const std::string result = host->Run(
      "engine = require('dialforth').Dialforth('dialers', 'bench')\n"
      "engine:AddKnownOutboundEngine('127.0.0.1', " + TheWorld().peer.PortText() + ")\n"
      "local reply, deadline = nil, os.time() + 10\n"
      "repeat reply = engine:StartProcess('{}') until reply.result == 'OK' or os.time() > deadline\n"
      "function call(request) return engine:StartProcess(request) end\n"
      "return reply.result");
  if (result != "OK") throw std::runtime_error("no engine: " + result);
  return host;
}

// False with the message on top when the call raised.
bool CallFromLua(lua_State* L) {
  lua_getglobal(L, "call");
  lua_pushstring(L, kRequest);
  if (lua_pcall(L, 1, 1, 0) != 0) return false;
  lua_pop(L, 1);
  return true;
}

std::unique_ptr<NOutboundEngineClient::COutboundEngineClient> ConnectedClient(JSONObject& request) {
  auto client = std::make_unique<NOutboundEngineClient::COutboundEngineClient>("dialers", "bench");
  client->AddKnownOutboundEngine("127.0.0.1", TheWorld().peer.PortText());
  // The engine is connected in the background.
  RetryUntil([&] { return client->StartProcess(request).Parse()["result"].toString() == "OK"; });
  return client;
}

void BM_StartProcessFromLua(benchmark::State& state) {
  std::unique_ptr<CPreloadHost> host = ConnectedState();
  for (auto _ : state) {
    if (!CallFromLua(host->State())) {
      state.SkipWithError(lua_tostring(host->State(), -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StartProcessFromLua)->Threads(1)->Threads(8)->UseRealTime();

// One client for every thread, as the binding has.
void BM_StartProcessFromCpp(benchmark::State& state) {
  JSONObject request = JSONObject::StaticParse(kRequest);
  static auto client = ConnectedClient(request);
  for (auto _ : state) {
    benchmark::DoNotOptimize(client->StartProcess(request).Parse());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StartProcessFromCpp)->Threads(1)->Threads(8)->UseRealTime();

// One Lua call and one C++ call per iteration, each timed on its own.
void BM_LuaAgainstCppAlternating(benchmark::State& state) {
  std::unique_ptr<CPreloadHost> host = ConnectedState();
  JSONObject request = JSONObject::StaticParse(kRequest);
  auto client = ConnectedClient(request);
  CSideBySide("lua_us", "cpp_us", "lua_per_cpp")
      .Run(
          state,
          [&] {
            if (CallFromLua(host->State())) return true;
            state.SkipWithError(lua_tostring(host->State(), -1));
            return false;
          },
          [&] {
            benchmark::DoNotOptimize(client->StartProcess(request).Parse());
            return true;
          });
}
BENCHMARK(BM_LuaAgainstCppAlternating)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
