// The router node's blocking send to a proxy (message written as JSON text,
// sent, reply parsed) beside CClient::Send of the same text to the same kind
// of proxy, which answers at once.
#include "IRProtocol.h"
#include "IRServer.h"
#include "Network.h"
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

struct CProxy {
  CProxy()
      : port(FreeLoopbackPort()),
        server(kCluster, port,
               [](const std::string&, const std::string&, const NNetwork::ReplyFunction& reply,
                  const NNetwork::RemainingTimeFunction&) { reply("{\"result\":\"OK\"}"); },
               nullptr, nullptr) {
    server.Start();
  }
  uint16_t port;
  NNetwork::CServer server;
};

void BM_SendToProxy_CIRServer(benchmark::State& state) {
  CProxy proxy;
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
  CProxy proxy;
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

BENCHMARK(BM_SendToProxy_CIRServer)->UseRealTime();
BENCHMARK(BM_SendToProxy_CClient)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
