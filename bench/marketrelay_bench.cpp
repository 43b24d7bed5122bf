// IsEnabled against one service peer, in one run: from Lua through the
// marketrelay binding and straight through CBrevantProxyClient::IsEnabled in
// C++. The round trip's noise on a shared machine dwarfs the binding's cost,
// so the two calls alternate and their mean times and ratio are reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Marketrelay.h"
#include "testing/HostState.h"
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

std::unique_ptr<CHostState> ConnectedState() {
  auto host = std::make_unique<CHostState>("marketrelay", LuaGate::Guarded<CMarketrelay::OpenModule>);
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
  for (int tries = 0;; ++tries) {  // the proxy is connected in the background
    try {
      if (client->IsEnabled("north")) return client;
    } catch (const std::exception&) {
      if (tries == 500) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void BM_IsEnabledFromLua(benchmark::State& state) {
  std::unique_ptr<CHostState> host = ConnectedState();
  for (auto _ : state) {
    if (!CallFromLua(host->L)) {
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
  using Clock = std::chrono::steady_clock;
  std::unique_ptr<CHostState> host = ConnectedState();
  auto client = ConnectedClient();
  Clock::duration lua{}, cpp{};
  for (auto _ : state) {
    auto start = Clock::now();
    if (!CallFromLua(host->L)) {
      state.SkipWithError("IsEnabled failed");
      break;
    }
    auto middle = Clock::now();
    benchmark::DoNotOptimize(client->IsEnabled("north"));
    auto end = Clock::now();
    lua += middle - start;
    cpp += end - middle;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["lua_us"] = std::chrono::duration<double, std::micro>(lua).count() / n;
  state.counters["cpp_us"] = std::chrono::duration<double, std::micro>(cpp).count() / n;
  state.counters["lua_per_cpp"] = std::chrono::duration<double>(lua) / std::chrono::duration<double>(cpp);
}
BENCHMARK(BM_LuaAgainstCppAlternating)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
