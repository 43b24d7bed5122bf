// IsEnabled against one service peer, in one run: from Lua through the
// marketrelay binding and straight through CBrevantProxyClient::IsEnabled in
// C++. The round trip's noise on a shared machine dwarfs the binding's cost,
// so the two calls alternate and their mean times and ratio are reported.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Marketrelay.h"
#include "support/RetryUntil.h"
#include "support/SideBySide.h"
#include "lgPreloadHost.h"
#include "testing/ServicePeer.h"

namespace {

struct World {
  NServiceCall::CServicePeer peer{"brevant"};
  World() { peer.SetScript("IsEnabled", NServiceCall::PeerScript::Answer(R"({"result": "OK", "value": true})")); }
};

World& TheWorld() {
  static World world;
  return world;
}

std::unique_ptr<CPreloadHost> ConnectedState() {
  auto host = std::make_unique<CPreloadHost>("marketrelay", LuaGate::Guarded<CMarketrelay::OpenModule>);
  const std::string result = host->Run(
      "relay = require('marketrelay').Marketrelay('brevant', 'bench')\n"
      "relay:AddKnownBrevantProxy('127.0.0.1', " + TheWorld().peer.PortText() + ")\n"
      "local enabled, deadline = false, os.time() + 10\n"
      "repeat enabled = relay:IsEnabled('north') until enabled or os.time() > deadline\n"
      "function call(vcc) return relay:IsEnabled(vcc) end\n"
      "return tostring(enabled)");
  if (result != "true") throw std::runtime_error("no proxy: " + result);
  return host;
}

bool CallFromLua(lua_State* L) {
  lua_getglobal(L, "call");
  lua_pushliteral(L, "north");
  if (lua_pcall(L, 1, 1, 0) != 0) return false;
  const bool enabled = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return enabled;
}

std::unique_ptr<NBrevantProxyClient::CBrevantProxyClient> ConnectedClient() {
  auto client = std::make_unique<NBrevantProxyClient::CBrevantProxyClient>("brevant", "bench");
  client->AddKnownBrevantProxy("127.0.0.1", TheWorld().peer.PortText());
  RetryUntil([&] { return client->IsEnabled("north"); });  // the proxy is connected in the background
  return client;
}

void BM_IsEnabledFromLua(benchmark::State& state) {
  std::unique_ptr<CPreloadHost> host = ConnectedState();
  for (auto _ : state) {
    if (!CallFromLua(host->State())) {
      state.SkipWithError("IsEnabled failed");
      break;
    }
  }
}
BENCHMARK(BM_IsEnabledFromLua)->UseRealTime();

void BM_IsEnabledFromCpp(benchmark::State& state) {
  auto client = ConnectedClient();
  for (auto _ : state) benchmark::DoNotOptimize(client->IsEnabled("north"));
}
BENCHMARK(BM_IsEnabledFromCpp)->UseRealTime();

// One Lua call and one C++ call per iteration, each timed on its own.
void BM_LuaAgainstCppAlternating(benchmark::State& state) {
  std::unique_ptr<CPreloadHost> host = ConnectedState();
  auto client = ConnectedClient();
  CSideBySide("lua_us", "cpp_us", "lua_per_cpp")
      .Run(
          state,
          [&] {
            if (CallFromLua(host->State())) return true;
            state.SkipWithError("IsEnabled failed");
            return false;
          },
          [&] {
            benchmark::DoNotOptimize(client->IsEnabled("north"));
            return true;
          });
}
BENCHMARK(BM_LuaAgainstCppAlternating)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
