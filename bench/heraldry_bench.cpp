// 1,000 notifications through the heraldry binding against one service peer,
// in one run: sent with "async" (each on its own thread; timed until the peer
// has them all) and sent one after another on the calling thread. The
// argument is the peer's answer delay in milliseconds (0: at once).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Heraldry.h"
#include "lgPreloadHost.h"
#include "testing/ServicePeer.h"

namespace {

constexpr int kBurst = 1000;

// Member order matters: the peer is constructed before the constructor body connects the Lua host
// to its port, and it is destroyed after the host.
struct World {
  NServiceCall::CServicePeer peer{"heralds"};
  std::unique_ptr<CPreloadHost> host;
  World() {
    peer.SetScript("SendAgentsNotification",
                   NServiceCall::PeerScript::Answer(R"({"result": "OK", "notifiedAgents": ["ann"]})"));
    host = std::make_unique<CPreloadHost>("heraldry", LuaGate::Guarded<CHeraldry::OpenModule>);
    // The warm-up call is repeated until it returns something other than false, for about 10
    // seconds at most. The chunk then returns the answer's type: "table" once the service has
    // replied, "boolean" if time ran out, which raises the exception below. In burst, assert turns
    // a false answer into a Lua error.
    const std::string result = host->Run(
        "herald = require('heraldry').Heraldry('heralds', 'bench')\n"
        "herald:AddKnownNotificationsService('127.0.0.1', " + peer.PortText() + ")\n"
        "local answer, deadline = false, os.time() + 10\n"
        "repeat answer = herald:SendAgentsNotification('{\"vcc\": \"north\"}')\n"
        "until answer ~= false or os.time() > deadline\n"
        "local async = '{\"vcc\": \"north\", \"agents\": [\"ann\"], \"notification\": {\"text\": \"hi\"}, \"async\": true}'\n"
        "local sync = '{\"vcc\": \"north\", \"agents\": [\"ann\"], \"notification\": {\"text\": \"hi\"}}'\n"
        "function burst(request, n) for i = 1, n do assert(herald:SendAgentsNotification(request)) end end\n"
        "function async_burst(n) burst(async, n) end\n"
        "function sync_burst(n) burst(sync, n) end\n"
        "return type(answer)");
    if (result != "table") throw std::runtime_error("no service: " + result);
  }
};

// Connects on first use and then serves both benchmarks, so the wait for the service happens once
// and outside the timed loops.
World& TheWorld() {
  static World world;
  return world;
}

// Has to run before each timed loop, because the peer is shared and would otherwise keep the delay
// set by the previous benchmark.
void AnswerAfter(World& world, const benchmark::State& state) {
  world.peer.SetScript("SendAgentsNotification",
                       NServiceCall::PeerScript::Answer(R"({"result": "OK", "notifiedAgents": ["ann"]})")
                           .After(std::chrono::milliseconds(state.range(0))));
}

// A failed call inside the burst ends it and surfaces here as a C++ exception carrying the Lua
// message.
void Burst(lua_State* L, const char* function) {
  lua_getglobal(L, function);
  lua_pushinteger(L, kBurst);
  if (lua_pcall(L, 1, 0, 0) != 0) throw std::runtime_error(lua_tostring(L, -1));
}

void BM_AsyncBurstUntilReceived(benchmark::State& state) {
  World& world = TheWorld();
  AnswerAfter(world, state);
  for (auto _ : state) {
    // Read before the burst, as messages may arrive while it is still sending. The count runs on
    // across warm-up and iterations, so the goal is relative: with 5 received so far, the wait
    // ends at 1005.
    const std::size_t target = world.peer.ReceivedCount() + kBurst;
    Burst(world.host->State(), "async_burst");
    while (world.peer.ReceivedCount() < target) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
// Wall time is needed because the sending happens on other threads, which the calling thread's CPU
// time would not show.
BENCHMARK(BM_AsyncBurstUntilReceived)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each call waits for its answer before the next one starts, so the delays add up: at 1 ms an
// iteration takes at least a second.
void BM_SyncLoop(benchmark::State& state) {
  World& world = TheWorld();
  AnswerAfter(world, state);
  for (auto _ : state) Burst(world.host->State(), "sync_burst");
  state.SetItemsProcessed(state.iterations() * kBurst);
}
// The calling thread mostly sleeps while it waits for answers, so CPU time would hide the delay
// that wall time shows.
BENCHMARK(BM_SyncLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
