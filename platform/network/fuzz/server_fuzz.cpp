// The server's reading of what a client or a sibling sends, end to end: each
// input is written to a fresh connection of a running CServer whose handler
// answers at once, then the sending side shuts down and reads whatever comes
// back until the server closes. Hellos, requests, pings before and after a
// Hello and sibling announcements all run on arbitrary bytes.
#include "Network.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/SendAndDrain.h"

namespace {

const uint16_t s_port = FreeLoopbackPort();

// Kept, reachable, for the whole run.
NNetwork::CServer* Server() {
  static NNetwork::CServer* s_server = [] {
    auto* server = new NNetwork::CServer(
        "cluster", s_port,
        [](const std::string& request, const std::string&, const NNetwork::ReplyFunction& reply,
           const NNetwork::RemainingTimeFunction&) { reply(request); },
        nullptr, nullptr);
    server->Start();
    return server;
  }();
  return s_server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Server();
  SendAndDrain(s_port, data, size);
  return 0;
}
