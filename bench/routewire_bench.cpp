// The proxy link's two paths beside the network library alone.
//  Round trip: a router client sends a command and waits for the answer; the
//  proxy is routewire under the test host, pumping on a thread of its own,
//  with a Lua handler that answers at once (baseline: a CServer whose C++
//  handler answers at once).
//  Raw sends: batches of 64 RawSendCommand in flight to a router answering at
//  once, each reply reaching its Lua callback through the host (baseline: 64
//  CClient callback sends, each reply counted by a C++ callback).
#include "ModuleEntry.h"
#include "Network.h"
#include "TestHost.h"
#include "lgGuard.h"
#include "lgTestChunk.h"
#include "testing/FreeLoopbackPort.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

const char kCommand[] = "{\"command\":\"InteractionEventRead\",\"proxyType\":\"MAIL\",\"RID\":\"n/a\"}";
constexpr int kInFlight = 64;

int Entry(lua_State* L) { return LuaGate::Guarded<RouteWire::OpenModule>(L); }

void Connect(NNetwork::CClient& client, uint16_t port) {
  const NNetwork::Endpoint endpoint("127.0.0.1", std::to_string(port));
  client.DiscoverServers({endpoint});
  while (!client.GetConnectedServers(false).count(endpoint)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

NNetwork::RequestHandler AnswerAtOnce() {
  return [](const std::string&, const std::string&, const NNetwork::ReplyFunction& reply,
            const NNetwork::RemainingTimeFunction&) { reply("{\"result\":\"OK\"}"); };
}

// A Lua state with the host installed and routewire opened as "routewire.core".
struct CProxyState {
  lua_State* L = luaL_newstate();
  std::unique_ptr<Norvik::CTestHost> host;
  CProxyState() {
    luaL_openlibs(L);
    host.reset(new Norvik::CTestHost(L));
    host->Install();
    lua_pushcfunction(L, Entry);
    lua_pushliteral(L, "routewire.core");
    lua_call(L, 1, 1);
    lua_setglobal(L, "wire");
  }
  ~CProxyState() {
    host->Close();
    lua_close(L);
  }
  void Run(const std::string& code) {
    const std::string result = RunLuaChunk(L, code, "=bench");
    if (result.rfind("error:", 0) == 0) throw std::runtime_error(result);
  }
};

void BM_RoundTrip_Routewire(benchmark::State& state) {
  CProxyState proxy;
  const uint16_t port = FreeLoopbackPort();
  proxy.Run("link = wire.IRLink('127.0.0.1', " + std::to_string(port) +
            ", 'MAIL', 'bench') link._handle_callbacks = function(_, reply) reply('{\"result\":\"OK\"}') end");
  std::atomic<bool> stop{false};
  std::thread pump([&] {
    while (!stop) proxy.host->Pump(10);
  });
  {
    NNetwork::CClient router("bench", "", 500, nullptr);
    Connect(router, port);
    for (auto _ : state) {
      NNetwork::UserReply reply = router.Send(kCommand, 10);
      if (!reply.success) state.SkipWithError("no answer");
      benchmark::DoNotOptimize(reply);
    }
  }
  stop = true;
  pump.join();
}

void BM_RoundTrip_CServer(benchmark::State& state) {
  const uint16_t port = FreeLoopbackPort();
  NNetwork::CServer server("bench", port, AnswerAtOnce(), nullptr, nullptr);
  server.Start();
  NNetwork::CClient router("bench", "", 500, nullptr);
  Connect(router, port);
  for (auto _ : state) {
    NNetwork::UserReply reply = router.Send(kCommand, 10);
    if (!reply.success) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(reply);
  }
}

int Answered(lua_State* L) {
  lua_getglobal(L, "answered");
  const int answered = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return answered;
}

void BM_RawSend64_Routewire(benchmark::State& state) {
  const uint16_t routerPort = FreeLoopbackPort();
  NNetwork::CServer router("bench", routerPort, AnswerAtOnce(), nullptr, nullptr);
  router.Start();
  CProxyState proxy;
  proxy.Run("link = wire.IRLink('127.0.0.1', " + std::to_string(FreeLoopbackPort()) +
            ", 'MAIL', 'bench') link:Connect('127.0.0.1', " + std::to_string(routerPort) +
            ") answered = 0 failed = 0 "
            "function onReply(ok) answered = answered + 1 if not ok then failed = failed + 1 end end "
            "function batch() answered = 0 for i = 1, " + std::to_string(kInFlight) +
            " do link:RawSendCommand('" + kCommand + "', onReply, i) end end");
  proxy.Run("repeat until link:GetIRs('')[1].IRStatus == 'CONNECTED'");
  for (auto _ : state) {
    proxy.Run("batch()");
    while (Answered(proxy.L) != kInFlight) proxy.host->Pump(10);
  }
  if (RunLuaChunk(proxy.L, "return failed", "=bench") != "0") state.SkipWithError("a send failed");
  state.SetItemsProcessed(state.iterations() * kInFlight);
}

void BM_RawSend64_CClient(benchmark::State& state) {
  const uint16_t routerPort = FreeLoopbackPort();
  NNetwork::CServer router("bench", routerPort, AnswerAtOnce(), nullptr, nullptr);
  router.Start();
  NNetwork::CClient client("bench", "", 500, nullptr);
  Connect(client, routerPort);
  std::mutex mutex;
  std::condition_variable done;
  int answered = 0;
  int failed = 0;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      answered = 0;
    }
    for (int i = 0; i < kInFlight; ++i)
      client.Send(kCommand, NNetwork::NoTimeout, [&](const NNetwork::UserReply& reply) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reply.success) ++failed;
        if (++answered == kInFlight) done.notify_one();
      });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return answered == kInFlight; });
  }
  if (failed) state.SkipWithError("a send failed");
  state.SetItemsProcessed(state.iterations() * kInFlight);
}

// On a shared machine the load changes between runs: each iteration makes
// both calls back to back (neither always first) and times each, so both see
// the same load; the counters give the mean of each and their ratio.
template <class Measured, class Baseline>
void RunPaired(benchmark::State& state, const Measured& measured, const Baseline& baseline) {
  double measuredSeconds = 0, baselineSeconds = 0;
  auto timed = [](const auto& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    if (state.iterations() % 2 == 0) {
      measuredSeconds += timed(measured);
      baselineSeconds += timed(baseline);
    } else {
      baselineSeconds += timed(baseline);
      measuredSeconds += timed(measured);
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["measured_us"] = measuredSeconds * 1e6 / n;
  state.counters["baseline_us"] = baselineSeconds * 1e6 / n;
  state.counters["ratio"] = baselineSeconds > 0 ? measuredSeconds / baselineSeconds : 0;
}

void BM_PairedRoundTrip(benchmark::State& state) {
  CProxyState proxy;
  const uint16_t wirePort = FreeLoopbackPort();
  proxy.Run("link = wire.IRLink('127.0.0.1', " + std::to_string(wirePort) +
            ", 'MAIL', 'bench') link._handle_callbacks = function(_, reply) reply('{\"result\":\"OK\"}') end");
  const uint16_t plainPort = FreeLoopbackPort();
  NNetwork::CServer plain("bench", plainPort, AnswerAtOnce(), nullptr, nullptr);
  plain.Start();
  std::atomic<bool> stop{false};
  std::thread pump([&] {
    while (!stop) proxy.host->Pump(10);
  });
  {
    NNetwork::CClient toWire("bench", "", 500, nullptr), toPlain("bench", "", 500, nullptr);
    Connect(toWire, wirePort);
    Connect(toPlain, plainPort);
    bool failed = false;
    RunPaired(state, [&] { failed |= !toWire.Send(kCommand, 10).success; },
              [&] { failed |= !toPlain.Send(kCommand, 10).success; });
    if (failed) state.SkipWithError("no answer");
  }
  stop = true;
  pump.join();
}

void BM_PairedRawSend64(benchmark::State& state) {
  const uint16_t routerPort = FreeLoopbackPort();
  NNetwork::CServer router("bench", routerPort, AnswerAtOnce(), nullptr, nullptr);
  router.Start();
  CProxyState proxy;
  proxy.Run("link = wire.IRLink('127.0.0.1', " + std::to_string(FreeLoopbackPort()) +
            ", 'MAIL', 'bench') link:Connect('127.0.0.1', " + std::to_string(routerPort) +
            ") answered = 0 failed = 0 "
            "function onReply(ok) answered = answered + 1 if not ok then failed = failed + 1 end end "
            "function batch() answered = 0 for i = 1, " + std::to_string(kInFlight) +
            " do link:RawSendCommand('" + kCommand + "', onReply, i) end end");
  proxy.Run("repeat until link:GetIRs('')[1].IRStatus == 'CONNECTED'");
  NNetwork::CClient client("bench", "", 500, nullptr);
  Connect(client, routerPort);
  std::mutex mutex;
  std::condition_variable done;
  int answered = 0;
  RunPaired(
      state,
      [&] {
        proxy.Run("batch()");
        while (Answered(proxy.L) != kInFlight) proxy.host->Pump(10);
      },
      [&] {
        {
          std::lock_guard<std::mutex> lock(mutex);
          answered = 0;
        }
        for (int i = 0; i < kInFlight; ++i)
          client.Send(kCommand, NNetwork::NoTimeout, [&](const NNetwork::UserReply&) {
            std::lock_guard<std::mutex> lock(mutex);
            if (++answered == kInFlight) done.notify_one();
          });
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return answered == kInFlight; });
      });
  if (RunLuaChunk(proxy.L, "return failed", "=bench") != "0") state.SkipWithError("a send failed");
}

BENCHMARK(BM_PairedRoundTrip)->UseRealTime();
BENCHMARK(BM_PairedRawSend64)->UseRealTime();
BENCHMARK(BM_RoundTrip_Routewire)->UseRealTime();
BENCHMARK(BM_RoundTrip_CServer)->UseRealTime();
BENCHMARK(BM_RawSend64_Routewire)->UseRealTime();
BENCHMARK(BM_RawSend64_CClient)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
