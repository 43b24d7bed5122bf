// The proxy link's two paths beside the network library alone.
//  Round trip: a router client sends a command and waits for the answer; the
//  proxy is routewire under the test host, pumping on a thread of its own,
//  with a Lua handler that answers at once (baseline: a CServer whose C++
//  handler answers at once).
//  Raw sends: batches of 64 RawSendCommand in flight to a router answering at
//  once, each reply reaching its Lua callback through the host (baseline: 64
//  CClient callback sends, each reply counted by a C++ callback).
//  Delayed answers: a router keeps 400 commands of 4 KB in flight to a link
//  whose Lua answers each 50 ms after it came, so that the link holds some
//  1.6 MB of commands answered later; replies per second (items_per_second)
//  against the same program built from an earlier commit (baseline), run
//  one after the other.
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

// routewire's link, made on a port of its own with the Lua of setup (which
// sets its _handle_callbacks), its host pumped on a thread of its own. Lua
// given as between runs after each pump, with the global `now` set to the
// milliseconds since pumping began.
class CPumpedLink {
public:
  explicit CPumpedLink(const std::string& setup, const std::string& between = "") {
    m_proxy.Run("link = wire.IRLink('127.0.0.1', " + std::to_string(m_port) + ", 'MAIL', 'bench') now = 0 " + setup);
    m_pump = std::thread([this, between] {
      const auto start = std::chrono::steady_clock::now();
      while (!m_stop) {
        m_proxy.host->Pump(between.empty() ? 10 : 1);
        if (between.empty()) continue;
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        lua_pushnumber(m_proxy.L, elapsed.count());
        lua_setglobal(m_proxy.L, "now");
        m_proxy.Run(between);
      }
    });
  }
  ~CPumpedLink() {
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

// Answers every command at once from Lua.
struct CAnsweringLink : CPumpedLink {
  CAnsweringLink() : CPumpedLink("link._handle_callbacks = function(_, reply) reply('{\"result\":\"OK\"}') end") {}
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

// Answers each command from Lua 50 ms after it came, between pumps.
struct CDelayedLink : CPumpedLink {
  CDelayedLink()
      : CPumpedLink("due, first, last = {}, 1, 0 "
                    "link._handle_callbacks = function(_, reply) last = last + 1 due[last] = {now + 50, reply} end",
                    "while first <= last and due[first][1] <= now do "
                    "  due[first][2]('{\"result\":\"OK\"}') due[first] = nil first = first + 1 "
                    "end") {}
};

// A router that keeps a number of commands in flight: each reply sends the
// next until it is stopped.
class CKeptInFlight {
public:
  CKeptInFlight(NNetwork::CClient& client, std::string command) : m_client(client), m_command(std::move(command)) {}
  ~CKeptInFlight() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_changed.wait(lock, [this] { return m_inFlight == 0; });
  }
  void Start(int commands) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_inFlight += commands;
    }
    for (int i = 0; i < commands; ++i) SendOne();
  }
  // Waits for that many more replies; false once one failed.
  bool WaitReplies(long count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const long until = m_replies + count;
    m_changed.wait(lock, [&] { return m_replies >= until || m_failed; });
    return !m_failed;
  }

private:
  // Counted in flight already, so that the destructor waits for it.
  void SendOne() {
    m_client.Send(m_command, 30, [this](const NNetwork::UserReply& reply) {
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_replies;
      m_failed |= !reply.success;
      const bool again = !m_stopping && !m_failed;
      if (!again) --m_inFlight;
      m_changed.notify_all();
      lock.unlock();
      if (again) SendOne();
    });
  }

  NNetwork::CClient& m_client;
  const std::string m_command;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_inFlight = 0;
  long m_replies = 0;
  bool m_failed = false;
  bool m_stopping = false;
};

void BM_InFlight400_AnsweredAfter50ms(benchmark::State& state) {
  constexpr int kCommands = 400;
  CDelayedLink link;
  NNetwork::CClient router("bench", "", 500, nullptr);
  Connect(router, link.Port());
  std::string command = std::string(kCommand).substr(0, sizeof kCommand - 2) + ",\"pad\":\"";
  command.resize(4096 - 2, 'p');
  CKeptInFlight flight(router, command + "\"}");
  flight.Start(kCommands);
  if (!flight.WaitReplies(4 * kCommands)) state.SkipWithError("a command failed");  // warmed up
  for (auto _ : state)
    if (!flight.WaitReplies(kCommands)) state.SkipWithError("a command failed");
  state.SetItemsProcessed(state.iterations() * kCommands);
}

BENCHMARK(BM_InFlight400_AnsweredAfter50ms)->UseRealTime()->MinTime(5);
BENCHMARK(BM_PairedRoundTrip)->UseRealTime();
BENCHMARK(BM_PairedRawSend64)->UseRealTime();
BENCHMARK(BM_RoundTrip_Routewire)->UseRealTime();
BENCHMARK(BM_RoundTrip_CServer)->UseRealTime();
BENCHMARK(BM_RawSend64_Routewire)->UseRealTime();
BENCHMARK(BM_RawSend64_CClient)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
