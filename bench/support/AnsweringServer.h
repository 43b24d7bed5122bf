// Benchmark support: a server of the network library on a free loopback port
// whose handler answers {"result":"OK"} at once.
#pragma once

#include "Network.h"
#include "testing/FreeLoopbackPort.h"

#include <cstdint>
#include <string>

struct CAnsweringServer {
  explicit CAnsweringServer(const std::string& cluster = "bench")
      : port(FreeLoopbackPort()),
        server(cluster, port,
               [](const std::string&, const std::string&, const NNetwork::ReplyFunction& reply,
                  const NNetwork::RemainingTimeFunction&) { reply("{\"result\":\"OK\"}"); },
               nullptr, nullptr) {
    server.Start();
  }
  const uint16_t port;
  NNetwork::CServer server;
};
