// A GET of a 64 KiB body from the loopback recording HTTP server, in one run:
// from Lua through webfetch's Get (request text parsed, reply with status,
// header lines and body turned into a table) and straight through
// CPPurl::Get of the same URL. Both reuse their connection.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "CPPurl.h"
#include "RecordingHttpServer.h"
#include "Webfetch.h"
#include "lgPreloadHost.h"

namespace {

CRecordingHttpServer& Server() {
  static CRecordingHttpServer server;
  return server;
}

std::string Url() { return Server().Url("/bytes/65536"); }

void BM_WebfetchGet(benchmark::State& state) {
  CPreloadHost host("webfetch", LuaGate::Guarded<CWebfetch::OpenModule>);
  const std::string ready = host.Run(
      "web = require('webfetch').Webfetch('http', 'bench')\n"
      "request = '{\"url\": \"" + Url() + "\"}'\n"
      "local reply = web:Get(request)\n"
      "return reply.status, #reply.body");
  if (ready != "200,65536") throw std::runtime_error("no server: " + ready);
  lua_State* L = host.State();
  for (auto _ : state) {
    lua_getglobal(L, "web");
    lua_getfield(L, -1, "Get");
    lua_insert(L, -2);
    lua_getglobal(L, "request");
    if (lua_pcall(L, 2, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_pop(L, 1);
  }
  state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_WebfetchGet)->UseRealTime();

void BM_CPPurlGet(benchmark::State& state) {
  CPPurl curl;
  const std::string url = Url();
  for (auto _ : state) benchmark::DoNotOptimize(curl.Get(url).size());
  state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_CPPurlGet)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
