// Chat events from the chat server peer to Lua through the parlona module:
// events per second drained with GetMessages by 1 and 64 waiting users (each
// its own Lua state and thread), and the time from the peer's send until
// GetMessage returns the event in Lua, and the cost per byte of a Login with
// a large argument. Loads the built parlona.so from
// LUA_MODULE_DIR, else from ../lua beside this program.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "ChatPeer.h"
#include "JSONObject.h"
#include "lgHostState.h"
#include "support/RunOrThrow.h"
#include "support/RunWith.h"

namespace {

// A host state that loads the built module, as `parlona`.
class State {
public:
  State() { Run("parlona = require 'parlona'"); }
  void Run(const std::string& code) { RunOrThrow(m_host.State(), code); }

private:
  LuaHostState m_host;
};

// One peer and one configured module for the whole run; the anchor state
// keeps the module loaded between benchmarks.
struct World {
  ChatTest::CChatPeer peer;
  State anchor;
  World() {
    anchor.Run("assert(parlona.Configure({server = '127.0.0.1', port = " + std::to_string(peer.Port()) + "}))");
  }
};
World* g_world = nullptr;

JSONObject Values() {
  JSONObject values = JSONObject::MakeObject();
  values["text"] = "hello";
  return values;
}

void BM_EventsThroughGetMessages(benchmark::State& bench) {
  const int users = static_cast<int>(bench.range(0));
  const int perUser = 200;
  std::vector<std::unique_ptr<State>> states;
  std::vector<std::string> tokens;
  for (int i = 0; i < users; ++i) {
    const std::string name = "u" + std::to_string(users) + "_" + std::to_string(i);
    states.emplace_back(new State);
    states.back()->Run("user = assert(parlona.Login('" + name + "', 'vcc'))");
    tokens.push_back("token-" + name + "@vcc");
  }
  const JSONObject values = Values();
  for (auto _ : bench) {
    std::vector<std::thread> readers;
    for (auto& state : states)
      readers.emplace_back([&state, perUser] {
        state->Run("local n = 0 while n < " + std::to_string(perUser) +
                   " do local m = user:GetMessages(2000) if not m then error('events lost') end n = n + #m end");
      });
    for (int e = 0; e < perUser; ++e)
      for (const std::string& token : tokens) g_world->peer.SendEvent("OnConnect", token, "s", values);
    for (std::thread& reader : readers) reader.join();
  }
  bench.SetItemsProcessed(bench.iterations() * users * perUser);
  for (auto& state : states) state->Run("user:Logout()");
}
BENCHMARK(BM_EventsThroughGetMessages)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SendToLuaLatency(benchmark::State& bench) {
  State state;
  state.Run("user = assert(parlona.Login('latency', 'vcc'))");
  const JSONObject values = Values();
  for (auto _ : bench) {
    const auto start = std::chrono::steady_clock::now();
    g_world->peer.SendEvent("OnConnect", "token-latency@vcc", "s", values);
    state.Run("assert(user:GetMessage(2000))");
    bench.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.Run("user:Logout()");
}
BENCHMARK(BM_SendToLuaLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A Login whose VCC is `range` bytes, refused by the peer: the cost per byte
// of the argument for building, sending and failing one request.
void BM_LoginLargeValue(benchmark::State& bench) {
  const int64_t size = bench.range(0);
  State state;
  state.Run("vcc = string.rep('A', " + std::to_string(size) + ")");
  JSONObject reason = JSONObject::MakeObject();
  reason["message"] = "refused";
  reason["code"] = "E_REFUSED";
  g_world->peer.SetReply("loginuser", ChatTest::PeerReply::Refuse(reason));
  for (auto _ : bench) state.Run("local user, failure = parlona.Login('big', vcc) assert(not user and failure)");
  g_world->peer.ClearScript("loginuser");
  bench.SetBytesProcessed(bench.iterations() * size);
}
BENCHMARK(BM_LoginLargeValue)->Arg(64 << 10)->Arg(4 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWith(argc, argv, g_world); }
