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

TarvoTest::CHttpPeer& Peer() {
  static TarvoTest::CHttpPeer s_peer;
  return s_peer;
}

void RequestsInALoop(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_ALL);
  const std::string url = Peer().Url("/loop");
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i) {
      CURL* handle = curl_easy_init();
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
      curl_easy_perform(handle);
      curl_easy_cleanup(handle);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
  curl_global_cleanup();
}
BENCHMARK(RequestsInALoop)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  const std::string url = Peer().Url("/task");
  int round = 0;
  for (auto _ : state) {
    const size_t target = Peer().Requests().size() + kTasks;
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_pushstring(L, url.c_str());
    lua_pushinteger(L, state.range(0));
    lua_pushinteger(L, ++round);
    if (lua_pcall(L, 3, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    if (!Peer().WaitForRequests(target, std::chrono::seconds(60))) {
      state.SkipWithError("requests missing");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
  lua_close(L);
}
BENCHMARK(TasksOnQueues)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
