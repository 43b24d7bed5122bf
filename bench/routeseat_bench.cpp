// Agent link round trips to an in-process router answering at once: Lua's
// SendCommand (table to JSON text, send, reply parsed and pushed as a table)
// beside NNetwork's CClient::Send of the same text through the same client.
// Multi-threaded runs give every thread a Lua state of its own. Also an agent
// operation built from its arguments beside the same command sent raw.
#include "ClusterClients.h"
#include "LuaJSON.h"
#include "ModuleEntry.h"
#include "Network.h"
#include "lgGuard.h"
#include "support/AnsweringServer.h"
#include "support/SideBySide.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

const char kCluster[] = "bench";
const char kCommand[] =
    "{command = 'InteractionEventRead', proxyType = 'AGENT', interactionID = 'i-0001@vcc', "
    "agentAtVCC = 'agent1@vcc', readMark = true, eventsRead = {'e1', 'e2'}, RID = 'n/a'}";

struct CRouter {
  CRouter() {
    const NNetwork::Endpoint endpoint("127.0.0.1", std::to_string(server.port));
    IRLink::DiscoverIRs({"127.0.0.1:" + std::to_string(server.port)});
    client = IRLink::GetClusterClient(kCluster);
    while (!client->GetConnectedServers(false).count(endpoint))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  CAnsweringServer server{kCluster};
  IRLink::ClientPtr client;
};

CRouter& Router() {
  static CRouter* router = new CRouter;  // serves until the process ends
  return *router;
}

int SendTextDirectly(lua_State* L);

// A Lua state with the module open and `link` and `command` set.
lua_State* NewState(const std::string& setup) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_register(L, "send_text_directly", SendTextDirectly);
  lua_pushcfunction(L, LuaGate::Guarded<IRLink::OpenModule>);
  lua_call(L, 0, 0);
  const std::string code = std::string("link = routeseat.IRAgentLink('") + kCluster + "') command = " +
                           kCommand + " " + setup;
  if (luaL_dostring(L, code.c_str()) != 0) {
    lua_close(L);
    return nullptr;
  }
  return L;
}

void BM_LuaSendCommand(benchmark::State& state) {
  Router();
  lua_State* L = NewState("function run() return link:SendCommand(command) end");
  if (!L) return state.SkipWithError("setup failed");
  for (auto _ : state) {
    lua_getglobal(L, "run");
    lua_call(L, 0, 1);
    if (!lua_istable(L, -1)) state.SkipWithError("send failed");
    lua_pop(L, 1);
  }
  lua_close(L);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LuaSendCommand)->Threads(1)->Threads(8)->UseRealTime();

void BM_CClientSendSameText(benchmark::State& state) {
  IRLink::ClientPtr client = Router().client;
  lua_State* L = NewState("");
  if (!L) return state.SkipWithError("setup failed");
  lua_getglobal(L, "command");
  const std::string text = LuaTable2JSON(L, -1).Stringify(true);
  lua_close(L);
  for (auto _ : state) {
    NNetwork::UserReply reply = client->Send(text, NNetwork::NoTimeout);
    if (!reply.success) state.SkipWithError("send failed");
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CClientSendSameText)->Threads(1)->Threads(8)->UseRealTime();

// InteractionArchive with a 20-entry wrapupData beside SendCommand of the
// same command, built once as a Lua table.
const char kArchiveSetup[] =
    "wrapup = {} for i = 1, 20 do wrapup['field' .. i] = 'value number ' .. i end "
    "archive = {command = 'InteractionArchive', proxyType = 'AGENT', interactionID = 'i-0001@vcc', "
    "agentAtVCC = 'agent1@vcc', wrapupData = wrapup, comment = 'closed after the call', RID = 'n/a'} ";

void RunArchiveBench(benchmark::State& state, const char* call) {
  Router();
  lua_State* L = NewState(std::string(kArchiveSetup) + "function run() return " + call + " end");
  if (!L) return state.SkipWithError("setup failed");
  for (auto _ : state) {
    lua_getglobal(L, "run");
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1) || (lua_isboolean(L, -1) && !lua_toboolean(L, -1))) state.SkipWithError("send failed");
    lua_pop(L, 1);
  }
  lua_close(L);
  state.SetItemsProcessed(state.iterations());
}

void BM_InteractionArchive(benchmark::State& state) {
  RunArchiveBench(state, "link:InteractionArchive('i-0001@vcc', 'agent1@vcc', wrapup, 'closed after the call')");
}
BENCHMARK(BM_InteractionArchive)->UseRealTime();

void BM_SendCommandPrebuiltArchive(benchmark::State& state) {
  RunArchiveBench(state, "link:SendCommand(archive)");
}
BENCHMARK(BM_SendCommandPrebuiltArchive)->UseRealTime();

// On a busy machine the separate runs above drift apart with the load. Here
// the two calls run side by side, taking turns to lead.
void RunPaired(benchmark::State& state, const std::string& setup, const char* measured,
               const char* baseline) {
  Router();
  lua_State* L = NewState(setup + " function measured() return " + measured + " end " +
                          "function baseline() return " + baseline + " end");
  if (!L) return state.SkipWithError("setup failed");
  auto call = [&](const char* function) {
    lua_getglobal(L, function);
    lua_call(L, 0, 1);
    const bool failed = lua_isnil(L, -1) || (lua_isboolean(L, -1) && !lua_toboolean(L, -1));
    lua_pop(L, 1);
    if (failed) state.SkipWithError("send failed");
    return !failed;
  };
  CSideBySide("measured_us", "baseline_us", "ratio", CSideBySide::TAKE_TURNS)
      .Run(state, [&] { return call("measured"); }, [&] { return call("baseline"); });
  lua_close(L);
}

// Lua SendCommand beside CClient::Send of the same text (the text is handed
// to C++ once, outside the timing).
int SendTextDirectly(lua_State* L) {
  static thread_local std::string text;
  if (text.empty()) {
    lua_getglobal(L, "command");
    text = LuaTable2JSON(L, -1).Stringify(true);
    lua_pop(L, 1);
  }
  lua_pushboolean(L, Router().client->Send(text, NNetwork::NoTimeout).success);
  return 1;
}

void BM_PairedSendCommandVsCClient(benchmark::State& state) {
  Router();
  RunPaired(state, "", "link:SendCommand(command)", "send_text_directly()");
}

void BM_PairedArchiveVsSendCommand(benchmark::State& state) {
  RunPaired(state, kArchiveSetup,
            "link:InteractionArchive('i-0001@vcc', 'agent1@vcc', wrapup, 'closed after the call')",
            "link:SendCommand(archive)");
}

}  // namespace

BENCHMARK(BM_PairedSendCommandVsCClient)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PairedArchiveVsSendCommand)->UseRealTime();

BENCHMARK_MAIN();
