// 1,000 tasks with "due_in" 0 through the module, on one queue and spread
// over four, against the same requests made in a plain loop with a fresh
// libcurl handle each. Response bodies go to the standard output stream, in
// the loop too: run with --benchmark_out=<file> and send stdout elsewhere.
#include "HttpPeer.h"
#include "ModuleEntry.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <lua.hpp>

#include <chrono>
#include <string>

namespace {

const int kTasks = 1000;

// A peer that answers at once, and one that holds each request 2 ms (a
// slower service: the queues then wait on it rather than on the machine).
TarvoTest::CHttpPeer& Peer(int holdMs = 0) {
  static TarvoTest::CHttpPeer s_peer;
  static TarvoTest::CHttpPeer s_heldPeer(std::chrono::milliseconds(2));
  return holdMs ? s_heldPeer : s_peer;
}

// The same requests without the module; on four threads it shows what the
// peer and the machine allow four queues.
void RequestsInALoop(benchmark::State& state) {
  const std::string url = Peer().Url("/loop");
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i) {
      CURL* handle = curl_easy_init();
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
      curl_easy_perform(handle);
      curl_easy_cleanup(handle);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(RequestsInALoop)->Threads(1)->Threads(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void TasksOnQueues(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, Tarvo::OpenModule);
  lua_call(L, 0, 1);
  lua_setglobal(L, "tarvo");
  const std::string script =
      "local url, queues, round = ... "
      "for i = 1, 1000 do "
      "  tarvo.AddTask({url = url, method = 'GET', id = round .. ':' .. i, due_in = 0,"
      "                 times = 1}, 'q' .. (i % queues)) "
      "end";
  luaL_loadstring(L, script.c_str());
  const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  TarvoTest::CHttpPeer& peer = Peer(static_cast<int>(state.range(1)));
  const std::string url = peer.Url("/task");
  int round = 0;
  for (auto _ : state) {
    const size_t target = peer.Count() + kTasks;
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_pushstring(L, url.c_str());
    lua_pushinteger(L, state.range(0));
    lua_pushinteger(L, ++round);
    if (lua_pcall(L, 3, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    if (!peer.WaitForRequests(target, std::chrono::seconds(60))) {
      state.SkipWithError("requests missing");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
  lua_close(L);
}
// Arguments: queues, the peer's hold in ms.
BENCHMARK(TasksOnQueues)->Args({1, 0})->Args({4, 0})->Args({1, 2})->Args({4, 2})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_ALL);
  Peer(0);
  Peer(2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
