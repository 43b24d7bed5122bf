// The router node's blocking send to a proxy (message written as JSON text,
// sent, reply parsed) beside CClient::Send of the same text to the same kind
// of proxy, which answers at once. Then a request to a node played by the
// routelet harness, answered by a Lua test through WaitRequest and
// ReplyCommand, beside a node whose C++ owner answers at once.
#include "IRProtocol.h"
#include "IRServer.h"
#include "Network.h"
#include "Routelet.h"
#include "lgTestChunk.h"
#include "support/AnsweringServer.h"
#include "testing/FreeLoopbackPort.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

const char kCluster[] = "bench";

JSONObject Message() {
  JSONObject message = IRProtocol::MakeCommand("InteractionEventRead", "MAIL");
  message["interactionID"] = "i-0001@vcc";
  message["agentAtVCC"] = "agent1@vcc";
  IRProtocol::SetRequestId(message);
  return message;
}

void BM_SendToProxy_CIRServer(benchmark::State& state) {
  CAnsweringServer proxy(kCluster);
  NIRServer::CIRServer node(kCluster, "127.0.0.1", FreeLoopbackPort(), "IR");
  node.AddProxy("MAIL", "127.0.0.1", std::to_string(proxy.port));
  while (node.GetProxies()[0].status != "CONNECTED") std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const JSONObject message = Message();
  for (auto _ : state) {
    JSONObject response;
    std::string ip, port;
    node.SendToProxy("MAIL", message, 10, response, ip, port);
    if (!IRProtocol::IsOK(response)) state.SkipWithError("no answer");
  }
}

void BM_SendToProxy_CClient(benchmark::State& state) {
  CAnsweringServer proxy(kCluster);
  NNetwork::CClient client(kCluster, "", 500, nullptr);
  const NNetwork::Endpoint endpoint("127.0.0.1", std::to_string(proxy.port));
  client.DiscoverServers({endpoint});
  while (!client.GetConnectedServers(false).count(endpoint)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const std::string text = Message().Stringify();
  for (auto _ : state) {
    NNetwork::UserReply reply = client.Send(text, 10);
    if (!reply.success) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(reply);
  }
}

// A requester (as an agent link is) connected to the node on port.
struct CRequester {
  explicit CRequester(uint16_t port) : client(kCluster, "", 500, nullptr), node("127.0.0.1", std::to_string(port)) {
    client.DiscoverServers({node});
    while (!client.GetConnectedServers(false).count(node)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void Run(benchmark::State& state) {
    const std::string text = Message().Stringify();
    for (auto _ : state) {
      NNetwork::UserReply reply = client.Send(text, 10);
      if (!reply.success || reply.response.find("\"OK\"") == std::string::npos) state.SkipWithError("no answer");
    }
  }
  NNetwork::CClient client;
  NNetwork::Endpoint node;
};

class COwner : public NIRServer::IIRCallbacks {
public:
  void DoStuff(NIRServer::CIRServer, const JSONObject&,
               const std::function<void(const JSONObject&)>& reply) override {
    JSONObject ok;
    ok["result"] = "OK";
    reply(ok);
  }
};

void BM_Request_CxxOwner(benchmark::State& state) {
  const uint16_t port = FreeLoopbackPort();
  auto owner = std::make_shared<COwner>();
  NIRServer::CIRServer node(kCluster, "127.0.0.1", port, "IR");
  node.SetServerReference(owner);
  node.StartServer();
  CRequester(port).Run(state);
  node.StopServer();
}

void BM_Request_Routelet(benchmark::State& state) {
  const uint16_t port = FreeLoopbackPort();
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  LuaGate::InitializeBridge(L, "routelet", nullptr);
  Routelet::CRoutelet::Register(L);
  lua_pop(L, 1);
  lua_pushinteger(L, port);
  lua_setglobal(L, "port");
  // The test answers every request until one asks it to stop.
  std::string result;
  std::thread test([L, &result] {
    result = RunLuaChunk(L,
                         "harness = routelet.CRoutelet('bench') "
                         "return harness:StartTest({ProxyType = 'MAIL', MyIP = '127.0.0.1', MyPort = port}, "
                         "function() while true do "
                         "  local _, request = harness:WaitRequest(0) "
                         "  harness:ReplyCommand({result = 'OK'}) "
                         "  if request.command == 'Stop' then return end "
                         "end end)",
                         "=bench");
  });
  {
    CRequester requester(port);
    requester.Run(state);
    requester.client.Send("{\"command\":\"Stop\"}", 10);
  }
  test.join();
  if (result != "true") state.SkipWithError(result.c_str());
  lua_close(L);
}

BENCHMARK(BM_SendToProxy_CIRServer)->UseRealTime();
BENCHMARK(BM_SendToProxy_CClient)->UseRealTime();
BENCHMARK(BM_Request_Routelet)->UseRealTime();
BENCHMARK(BM_Request_CxxOwner)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
