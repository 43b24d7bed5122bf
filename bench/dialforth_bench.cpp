// StartProcess with a 1 KiB reply against one service peer, in one run:
// from Lua through the dialforth binding (request text parsed, reply turned
// into a table) on 1 and 8 Lua states with a thread each, and straight
// through COutboundEngineClient::StartProcess in C++.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Dialforth.h"
#include "testing/HostState.h"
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

std::unique_ptr<CHostState> ConnectedState() {
  auto host = std::make_unique<CHostState>("dialforth", LuaGate::Guarded<CDialforth::OpenModule>);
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

void BM_StartProcessFromLua(benchmark::State& state) {
  std::unique_ptr<CHostState> host = ConnectedState();
  lua_State* L = host->L;
  for (auto _ : state) {
    lua_getglobal(L, "call");
    lua_pushstring(L, kRequest);
    if (lua_pcall(L, 1, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StartProcessFromLua)->Threads(1)->Threads(8)->UseRealTime();

void BM_StartProcessFromCpp(benchmark::State& state) {
  NOutboundEngineClient::COutboundEngineClient client("dialers", "bench");
  client.AddKnownOutboundEngine("127.0.0.1", TheWorld().peer.PortText());
  JSONObject request = JSONObject::StaticParse(kRequest);
  // The engine is connected in the background.
  for (int tries = 0;; ++tries) {
    try {
      if (client.StartProcess(request)["result"].toString() == "OK") break;
    } catch (const std::exception&) {
      if (tries == 500) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(client.StartProcess(request));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StartProcessFromCpp)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
