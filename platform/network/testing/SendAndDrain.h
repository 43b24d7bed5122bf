// A fuzz harness's client for a server under test: connect to the loopback
// port, write the input, shut the sending side and read until the server
// closes, so each input's whole exchange ends before the next one starts.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <cstdint>
#include <cstdlib>

inline void SendAndDrain(uint16_t port, const uint8_t* data, size_t size) {
  static boost::asio::io_context s_context;
  boost::asio::ip::tcp::socket socket(s_context);
  boost::system::error_code error;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
  if (error) std::abort();
  boost::asio::write(socket, boost::asio::buffer(data, size), error);
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, error);
  uint8_t sink[4096];
  while (!error) socket.read_some(boost::asio::buffer(sink), error);
}
