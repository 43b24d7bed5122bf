// Request/reply round trips over loopback: NNetwork's client and server beside
// a raw Boost.Asio echo that uses the same framing (a blocking socket per
// sending thread, the server answering on its I/O thread).
#include "Frame.h"
#include "Network.h"

#include <benchmark/benchmark.h>

#include <boost/asio.hpp>

#include <cstring>
#include <memory>
#include <thread>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace NNetwork;

const std::string g_request(64, 'r');

uint16_t FreePort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

struct NetworkPair {
  NetworkPair()
      : port(FreePort()),
        server("bench", port,
               [](const std::string& request, const std::string&, const ReplyFunction& reply,
                  const RemainingTimeFunction&) { reply(request); },
               nullptr, nullptr),
        client("bench", "", 500, nullptr) {
    server.Start();
    Endpoint endpoint("127.0.0.1", std::to_string(port));
    client.DiscoverServers({endpoint});
    while (!client.GetConnectedServers(false).count(endpoint))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  uint16_t port;
  CServer server;
  CClient client;
};

NetworkPair& Network() {
  static NetworkPair pair;
  return pair;
}

void BM_NNetworkRoundTrip(benchmark::State& state) {
  CClient& client = Network().client;
  for (auto _ : state) {
    UserReply reply = client.Send(g_request, 10);
    if (!reply.success) state.SkipWithError("send failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NNetworkRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

// Echoes every Request frame as a Reply frame with the same id, on its I/O thread.
class CRawEcho {
public:
  CRawEcho() : m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    Accept();
    m_thread = std::thread([this] { m_io.run(); });
  }
  uint16_t Port() const { return m_acceptor.local_endpoint().port(); }

private:
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(asio::io_context& io) : socket(io), in(64 * 1024) {}
    void Read() {
      auto self = shared_from_this();
      socket.async_read_some(asio::buffer(in.data() + used, in.size() - used),
                             [this, self](const boost::system::error_code& error, std::size_t n) {
                               if (error) return;
                               used += n;
                               std::size_t at = 0;
                               out.clear();
                               while (used - at >= Wire::HeaderSize) {
                                 std::size_t body = Wire::BodySize(in.data() + at);
                                 if (used - at < Wire::HeaderSize + body) break;
                                 Wire::FrameReader reader(in.data() + at + Wire::HeaderSize, body);
                                 uint64_t id = reader.U64();
                                 reader.U32();
                                 reader.Text16();
                                 out += Wire::FrameBuilder(Wire::Reply).U64(id).Rest(reader.Rest()).Finish();
                                 at += Wire::HeaderSize + body;
                               }
                               std::memmove(in.data(), in.data() + at, used - at);
                               used -= at;
                               asio::async_write(socket, asio::buffer(out),
                                                 [this, self](const boost::system::error_code& e, std::size_t) {
                                                   if (!e) Read();
                                                 });
                             });
    }
    tcp::socket socket;
    std::vector<char> in;
    std::size_t used = 0;
    std::string out;
  };

  void Accept() {
    auto session = std::make_shared<Session>(m_io);
    m_acceptor.async_accept(session->socket, [this, session](const boost::system::error_code& error) {
      if (error) return;
      session->socket.set_option(tcp::no_delay(true));
      session->Read();
      Accept();
    });
  }

  asio::io_context m_io;
  tcp::acceptor m_acceptor;
  std::thread m_thread;
};

CRawEcho& RawEcho() {
  static CRawEcho* echo = new CRawEcho;  // runs until the process ends
  return *echo;
}

void BM_RawAsioEchoRoundTrip(benchmark::State& state) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), RawEcho().Port()));
  socket.set_option(tcp::no_delay(true));
  uint64_t id = 0;
  char header[Wire::HeaderSize];
  std::string body;
  for (auto _ : state) {
    std::string frame =
        Wire::FrameBuilder(Wire::Request).U64(++id).U32(10).Text16("").Rest(g_request).Finish();
    asio::write(socket, asio::buffer(frame));
    asio::read(socket, asio::buffer(header));
    body.resize(Wire::BodySize(header));
    asio::read(socket, asio::buffer(&body[0], body.size()));
    benchmark::DoNotOptimize(body);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawAsioEchoRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
