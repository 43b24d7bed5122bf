// The server side's reading of what a client sends, end to end: each input is
// written to a fresh session of a running CSMPPServer whose callback answers at
// once, then the client side shuts down and reads whatever comes back until
// the session closes. Framing, version-tolerant binds, submits before and
// after a bind, generic_nack and closing on unreadable requests all run on
// arbitrary bytes.
#include "SMPPServer.h"
#include "testing/SendAndDrain.h"

#include <cstdlib>
#include <memory>

namespace {

struct CAnswering : libsmpp::CSMSCCallback {
  libsmpp::LoginResult ValidateUser(uint32_t, libsmpp::BindType, const std::string& systemId, const std::string&,
                                    const std::string&) override {
    return systemId.empty() ? libsmpp::LOGIN_RESULT_INVALIDUSR : libsmpp::LOGIN_RESULT_OK;
  }
  libsmpp::DeliveryResult DeliverMessage(uint32_t, const std::string&, const std::string&, const std::string&) override {
    return libsmpp::DELIVERY_OK;
  }
  void OnUserDisconnected(uint32_t, const std::string&, libsmpp::DisconnectReason) override {}
};

libsmpp::CSMPPServer& Server() {
  static libsmpp::CSMPPServer* s_server = [] {
    auto* server = new libsmpp::CSMPPServer(std::make_shared<CAnswering>(), 0, 0);
    if (server->Start() != 0) std::abort();
    return server;
  }();
  return *s_server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SendAndDrain(Server().Port(), data, size);
  return 0;
}
