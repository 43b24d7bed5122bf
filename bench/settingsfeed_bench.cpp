// settingsfeed on a configuration of 5,000 members, each beside its baseline:
//  - ConfigurationHasChanged without a change, from Lua, against GetConfig()
//    and operator== in C++ on the same control;
//  - a childs walk over the view of those members against pairs over the
//    table JSON2LuaTable makes of them.
#include "ConfigurationControlImpl.h"
#include "JsonWrapper.h"
#include "LuaConfiguration.h"
#include "LuaJSON.h"
#include "support/RunOrThrow.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

const int kMembers = 5000;

JSONObject MakeConfig() {
  JSONObject config = JSONObject::MakeObject();
  for (int i = 0; i < kMembers; ++i) config["setting" + std::to_string(i)] = i;
  return config;
}

// A file holding the configuration, removed at exit.
struct CConfigFile {
  std::string dir;
  CConfigFile() {
    char pattern[] = "/tmp/settingsfeed_bench.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir = pattern;
    std::ofstream(dir + "/node.json") << MakeConfig().Stringify();
  }
  ~CConfigFile() {
    std::remove((dir + "/node.json").c_str());
    rmdir(dir.c_str());
  }
};

const CConfigFile& File() {
  static CConfigFile s_file;
  return s_file;
}

// A Lua state with the module's classes, a Client over the file that has
// already reported the configuration, and views of it in globals.
lua_State* FeedState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  LuaGate::InitializeBridge(L, "feed", nullptr);
  SettingsFeed::CLuaConfiguration::Register(L, nullptr, true);
  JsonWrapper::Register(L);
  lua_pop(L, 1);
  RunOrThrow(L, "client = feed.Client('bench', '" + File().dir + "', 'node.json', 'file', 'ip', 1)\n"
         "for _ = 1, 500 do\n"
         "  changed, view = client:ConfigurationHasChanged()\n"
         "  if changed then break end\n"
         "  os.execute('sleep 0.01')\n"
         "end\n"
         "assert(view, 'no configuration')\n"
         "function unchanged() return client:ConfigurationHasChanged() end\n"
         "function walk() local n = 0 for k, v, s in view:childs() do n = n + 1 end return n end\n"
         "function walkTable(t) local n = 0 for k, v in pairs(t) do n = n + 1 end return n end\n");
  return L;
}

void BM_ConfigurationHasChangedUnchanged(benchmark::State& state) {
  lua_State* L = FeedState();
  for (auto _ : state) {
    lua_getglobal(L, "unchanged");
    lua_call(L, 0, 1);
    if (lua_toboolean(L, -1)) state.SkipWithError("reported a change");
    lua_pop(L, 1);
  }
  lua_close(L);
}
BENCHMARK(BM_ConfigurationHasChangedUnchanged);

void BM_BaselineGetConfigCompare(benchmark::State& state) {
  SettingsFeed::CConfigurationControlImpl control(
      new CConfigurationConnectionFile(File().dir, "node.json"), "baseline", "ip", 1, "");
  JSONObject last;
  for (int i = 0; i < 500 && last.IsNull(); ++i) {
    last = control.GetConfig();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (auto _ : state) {
    JSONObject current = control.GetConfig();
    benchmark::DoNotOptimize(current == last);
  }
}
BENCHMARK(BM_BaselineGetConfigCompare);

void BM_ChildsWalk(benchmark::State& state) {
  lua_State* L = FeedState();
  for (auto _ : state) {
    lua_getglobal(L, "walk");
    lua_call(L, 0, 1);
    if (lua_tointeger(L, -1) != kMembers) state.SkipWithError("walk missed members");
    lua_pop(L, 1);
  }
  lua_close(L);
}
BENCHMARK(BM_ChildsWalk);

void BM_BaselinePairsOverJSON2LuaTable(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  RunOrThrow(L, "function walkTable(t) local n = 0 for k, v in pairs(t) do n = n + 1 end return n end");
  const JSONObject config = MakeConfig();
  for (auto _ : state) {
    lua_getglobal(L, "walkTable");
    JSON2LuaTable(L, config);
    lua_call(L, 1, 1);
    if (lua_tointeger(L, -1) != kMembers) state.SkipWithError("walk missed members");
    lua_pop(L, 1);
  }
  lua_close(L);
}
BENCHMARK(BM_BaselinePairsOverJSON2LuaTable);

}  // namespace

BENCHMARK_MAIN();
