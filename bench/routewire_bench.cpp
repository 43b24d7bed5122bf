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
#include "support/AnsweringServer.h"
#include "support/RunOrThrow.h"
#include "support/SideBySide.h"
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
  void Run(const std::string& code) { RunOrThrow(L, code); }
};

// routewire's link answering every command at once from Lua, its host pumped
// on a thread of its own.
class CAnsweringLink {
public:
  CAnsweringLink() {
    m_proxy.Run("link = wire.IRLink('127.0.0.1', " + std::to_string(m_port) +
                ", 'MAIL', 'bench') link._handle_callbacks = function(_, reply) reply('{\"result\":\"OK\"}') end");
    m_pump = std::thread([this] {
      while (!m_stop) m_proxy.host->Pump(10);
    });
  }
  ~CAnsweringLink() {
    m_stop = true;
    m_pump.join();
  }
  uint16_t Port() const { return m_port; }

private:
  CProxyState m_proxy;
  const uint16_t m_port = FreeLoopbackPort();
  std::atomic<bool> m_stop{false};
  std::thread m_pump;
};

// A router client's round trips to the server on port.
void RoundTrips(benchmark::State& state, uint16_t port) {
  NNetwork::CClient router("bench", "", 500, nullptr);
  Connect(router, port);
  for (auto _ : state) {
    NNetwork::UserReply reply = router.Send(kCommand, 10);
    if (!reply.success) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(reply);
  }
}

void BM_RoundTrip_Routewire(benchmark::State& state) {
  CAnsweringLink link;
  RoundTrips(state, link.Port());
}

void BM_RoundTrip_CServer(benchmark::State& state) {
  CAnsweringServer server;
  RoundTrips(state, server.port);
}

int Answered(lua_State* L) {
  lua_getglobal(L, "answered");
  const int answered = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return answered;
}

// A link connected to the router, with batch() making kInFlight raw sends
// whose replies count in `answered` (and `failed`).
void ConnectForRawSends(CProxyState& proxy, uint16_t routerPort) {
  proxy.Run("link = wire.IRLink('127.0.0.1', " + std::to_string(FreeLoopbackPort()) +
            ", 'MAIL', 'bench') link:Connect('127.0.0.1', " + std::to_string(routerPort) +
            ") answered = 0 failed = 0 "
            "function onReply(ok) answered = answered + 1 if not ok then failed = failed + 1 end end "
            "function batch() answered = 0 for i = 1, " + std::to_string(kInFlight) +
            " do link:RawSendCommand('" + kCommand + "', onReply, i) end end");
  proxy.Run("repeat until link:GetIRs('')[1].IRStatus == 'CONNECTED'");
}

void RawSendBatch(CProxyState& proxy) {
  proxy.Run("batch()");
  while (Answered(proxy.L) != kInFlight) proxy.host->Pump(10);
}

// kInFlight CClient callback sends at once, until all are answered.
class CCallbackBatch {
public:
  void Send(NNetwork::CClient& client) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_answered = 0;
    }
    for (int i = 0; i < kInFlight; ++i)
      client.Send(kCommand, NNetwork::NoTimeout, [this](const NNetwork::UserReply& reply) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!reply.success) ++m_failed;
        if (++m_answered == kInFlight) m_done.notify_one();
      });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_answered == kInFlight; });
  }
  // Read once the sends are done.
  bool Failed() const { return m_failed != 0; }

private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  int m_answered = 0;
  int m_failed = 0;
};

void BM_RawSend64_Routewire(benchmark::State& state) {
  CAnsweringServer router;
  CProxyState proxy;
  ConnectForRawSends(proxy, router.port);
  for (auto _ : state) RawSendBatch(proxy);
  if (RunLuaChunk(proxy.L, "return failed", "=bench") != "0") state.SkipWithError("a send failed");
  state.SetItemsProcessed(state.iterations() * kInFlight);
}

void BM_RawSend64_CClient(benchmark::State& state) {
  CAnsweringServer router;
  NNetwork::CClient client("bench", "", 500, nullptr);
  Connect(client, router.port);
  CCallbackBatch batch;
  for (auto _ : state) batch.Send(client);
  if (batch.Failed()) state.SkipWithError("a send failed");
  state.SetItemsProcessed(state.iterations() * kInFlight);
}

// On a shared machine the load changes between runs: each iteration makes
// both calls back to back (neither always first) and times each, so both see
// the same load.
CSideBySide Paired() { return CSideBySide("measured_us", "baseline_us", "ratio", CSideBySide::TAKE_TURNS); }

void BM_PairedRoundTrip(benchmark::State& state) {
  CAnsweringLink link;
  CAnsweringServer plain;
  NNetwork::CClient toWire("bench", "", 500, nullptr), toPlain("bench", "", 500, nullptr);
  Connect(toWire, link.Port());
  Connect(toPlain, plain.port);
  bool failed = false;
  Paired().Run(
      state,
      [&] {
        failed |= !toWire.Send(kCommand, 10).success;
        return true;
      },
      [&] {
        failed |= !toPlain.Send(kCommand, 10).success;
        return true;
      });
  if (failed) state.SkipWithError("no answer");
}

void BM_PairedRawSend64(benchmark::State& state) {
  CAnsweringServer router;
  CProxyState proxy;
  ConnectForRawSends(proxy, router.port);
  NNetwork::CClient client("bench", "", 500, nullptr);
  Connect(client, router.port);
  CCallbackBatch batch;
  Paired().Run(
      state,
      [&] {
        RawSendBatch(proxy);
        return true;
      },
      [&] {
        batch.Send(client);
        return true;
      });
  if (RunLuaChunk(proxy.L, "return failed", "=bench") != "0" || batch.Failed()) state.SkipWithError("a send failed");
}

BENCHMARK(BM_PairedRoundTrip)->UseRealTime();
BENCHMARK(BM_PairedRawSend64)->UseRealTime();
BENCHMARK(BM_RoundTrip_Routewire)->UseRealTime();
BENCHMARK(BM_RoundTrip_CServer)->UseRealTime();
BENCHMARK(BM_RawSend64_Routewire)->UseRealTime();
BENCHMARK(BM_RawSend64_CClient)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
