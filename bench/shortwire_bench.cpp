// shortwire's Client from Lua (poll mode) beside libsmpp::CSMPPClient driven
// from C++, both against the in-process message centre.
//  SendMessage: one submit_sm round trip per iteration.
//  Incoming: batches of 64 deliver_sm, collected through GetMessages in Lua
//  (baseline: counted by a C++ CESMECallback).
#include "ModuleEntry.h"
#include "SMPPClient.h"
#include "TestSmsc.h"
#include "lgGuard.h"
#include "support/BenchHost.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Times the same SMPP traffic once from C++ and once through Lua functions. Each benchmark builds
// a side of its own, holding a message centre and a client already bound to it, so binding stays
// outside the timed loop. The sending benchmarks make one SendMessage call per iteration. The
// incoming ones have the centre deliver a batch and then block until the receiving side has
// counted all of it.
constexpr int kBatch = 64;

int Entry(lua_State* L) { return LuaGate::Guarded<Shortwire::OpenModule>(L); }

// The mutex guards received, which both the callback and the waiting benchmark touch. The count is
// never reset, so a waiter has to name a total rather than the size of its batch.
struct CCounting : libsmpp::CESMECallback {
  std::mutex mutex;
  std::condition_variable arrived;
  int received = 0;
  void OnConnectionLost(int) override {}
  void OnIncomingMessage(const std::string&, const std::string&, const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++received;
    arrived.notify_one();
  }
  // The predicate is tested under the lock before sleeping, so messages that arrived earlier are
  // not missed and a total already reached returns at once. There is no time limit.
  void WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait(lock, [&] { return received >= count; });
  }
};

struct CCppSide {
  libsmpp::testing::CTestSmsc smsc;
  // Member order matters: client is built from callbacks and smsc.Port(), so both come before it,
  // and on destruction the client goes while the centre still exists.
  std::shared_ptr<CCounting> callbacks = std::make_shared<CCounting>();
  libsmpp::CSMPPClient client{callbacks, "127.0.0.1", smsc.Port(), libsmpp::BIND_TYPE_TRANSCEIVER};
  CCppSide() {
    if (client.Bind() != libsmpp::LOGIN_RESULT_OK) throw std::runtime_error("bind failed");
  }
};

// A Lua state with shortwire and a bound `client`; `send` and `collect(n)` as
// Lua functions.
struct CLuaSide {
  libsmpp::testing::CTestSmsc smsc;
  CBenchHost host{"shortwire", Entry};  // closed before the centre goes
  lua_State* const L = host.State();
  CLuaSide() {
    // collect adds up the sizes of the tables it gets and treats nil as an empty one. With n = 64,
    // results of 40, nil and 24 messages end the loop after the third call.
    const std::string setup =
        "sw = require 'shortwire' "
        "client = sw.Client({serverIP = '127.0.0.1', serverPort = " + std::to_string(smsc.Port()) + "}) "
        "assert(client:Bind() == 0) "
        "function send() return client:SendMessage('100', '200', 'hello there') end "
        "function collect(n) local got = 0 while got < n do got = got + #(client:GetMessages(1000) or {}) end end";
    host.Run(setup);
  }
  // A negative argument means that none is passed. Zero results are requested, which leaves the
  // stack as it was, so iterations do not pile up values on it.
  void Call(const char* function, int argument = -1) {
    lua_getglobal(L, function);
    if (argument >= 0) lua_pushinteger(L, argument);
    lua_call(L, argument >= 0 ? 1 : 0, 0);
  }
};

void BM_CppSendMessage(benchmark::State& state) {
  CCppSide side;
  for (auto _ : state)
    if (side.client.SendMessage("100", "200", "hello there") != libsmpp::DELIVERY_OK) state.SkipWithError("refused");
  state.SetItemsProcessed(state.iterations());
}

void BM_LuaSendMessage(benchmark::State& state) {
  CLuaSide side;
  for (auto _ : state) side.Call("send");
  state.SetItemsProcessed(state.iterations());
}

void BM_CppIncoming(benchmark::State& state) {
  CCppSide side;
  for (auto _ : state) {
    // Read under the lock before anything is delivered, because the count runs on across
    // iterations: with 64 received so far, the next target is 128.
    int target;
    {
      std::lock_guard<std::mutex> lock(side.callbacks->mutex);
      target = side.callbacks->received + kBatch;
    }
    for (int i = 0; i < kBatch; ++i) side.smsc.Deliver("1", "2", "incoming message");
    side.callbacks->WaitFor(target);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_LuaIncoming(benchmark::State& state) {
  CLuaSide side;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) side.smsc.Deliver("1", "2", "incoming message");
    side.Call("collect", kBatch);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Wall time is used because a round trip is largely spent waiting, which the benchmark thread's
// CPU time would leave out.
BENCHMARK(BM_CppSendMessage)->UseRealTime();
BENCHMARK(BM_LuaSendMessage)->UseRealTime();
BENCHMARK(BM_CppIncoming)->UseRealTime();
BENCHMARK(BM_LuaIncoming)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
