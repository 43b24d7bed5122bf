// The server side's reading of what a client sends, end to end: each input is
// written to a fresh session of a running CSMPPServer whose callback answers at
// once, then the client side shuts down and reads whatever comes back until
// the session closes. Framing, version-tolerant binds, submits before and
// after a bind, generic_nack and closing on unreadable requests all run on
// arbitrary bytes.
#include "SMPPServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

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
  static boost::asio::io_context s_context;
  const uint16_t port = Server().Port();
  boost::asio::ip::tcp::socket socket(s_context);
  boost::system::error_code error;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
  if (error) std::abort();
  boost::asio::write(socket, boost::asio::buffer(data, size), error);
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, error);
  uint8_t sink[4096];
  while (!error) socket.read_some(boost::asio::buffer(sink), error);
  return 0;
}
