// Request/reply round trips over loopback: NNetwork's client and server beside
// two raw Boost.Asio peers that use the same framing and a server answering on
// its I/O thread: a blocking socket per sending thread (the echo), and, as
// NNetwork keeps one connection per client and server, all sending threads
// multiplexed over one connection with a reading thread handing each reply to
// its sender. "cpu_us" is the whole process's CPU time per round trip.
#include "Frame.h"
#include "Network.h"

#include <benchmark/benchmark.h>

#include <boost/asio.hpp>

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/resource.h>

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

double ProcessCpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

// Process CPU time per round trip, taken by the first thread over the timed loop.
class CCpuPerRoundTrip {
public:
  explicit CCpuPerRoundTrip(benchmark::State& state) : m_state(state) {
    if (state.thread_index() == 0) m_start = ProcessCpuMicroseconds();
  }
  ~CCpuPerRoundTrip() {
    if (m_state.thread_index() != 0 || m_state.iterations() == 0) return;
    double roundTrips = static_cast<double>(m_state.iterations()) * m_state.threads();
    m_state.counters["cpu_us"] = (ProcessCpuMicroseconds() - m_start) / roundTrips;
  }

private:
  benchmark::State& m_state;
  double m_start = 0;
};

void Echo(const std::string& request, const std::string&, const ReplyFunction& reply,
          const RemainingTimeFunction&) {
  reply(request);
}

struct NetworkPair {
  explicit NetworkPair(HandlerKind kind)
      : port(FreePort()),
        server("bench", port, Echo, kind, nullptr, nullptr),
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

NetworkPair& Network(HandlerKind kind) {
  static NetworkPair blocking(HandlerKind::Blocking);
  static NetworkPair nonBlocking(HandlerKind::NonBlocking);
  return kind == HandlerKind::Blocking ? blocking : nonBlocking;
}

void RoundTrips(benchmark::State& state, HandlerKind kind) {
  CClient& client = Network(kind).client;
  CCpuPerRoundTrip cpu(state);
  for (auto _ : state) {
    UserReply reply = client.Send(g_request, 10);
    if (!reply.success) state.SkipWithError("send failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// The handler on a worker thread, as every handler ran before non-blocking ones.
void BM_NNetworkRoundTrip(benchmark::State& state) { RoundTrips(state, HandlerKind::Blocking); }
BENCHMARK(BM_NNetworkRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

// A non-blocking handler, run on the server's I/O thread as the raw echo's is.
void BM_NNetworkNonBlockingRoundTrip(benchmark::State& state) {
  RoundTrips(state, HandlerKind::NonBlocking);
}
BENCHMARK(BM_NNetworkNonBlockingRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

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
  CCpuPerRoundTrip cpu(state);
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

// One connection shared by every sending thread: a sender writes its frame
// under a lock, and a reading thread hands each reply to the sender waiting
// for its id.
class CRawSharedConnection {
public:
  CRawSharedConnection() : m_socket(m_io) {
    m_socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), RawEcho().Port()));
    m_socket.set_option(tcp::no_delay(true));
    m_reader = std::thread([this] { Read(); });
  }

  std::string RoundTrip(const std::string& request) {
    Waiter waiter;
    uint64_t id;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      id = ++m_lastId;
      m_waiting.emplace(id, &waiter);
    }
    std::string frame =
        Wire::FrameBuilder(Wire::Request).U64(id).U32(10).Text16("").Rest(request).Finish();
    {
      std::lock_guard<std::mutex> lock(m_writeMutex);
      asio::write(m_socket, asio::buffer(frame));
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    waiter.done.wait(lock, [&] { return waiter.finished; });
    return std::move(waiter.reply);
  }

private:
  struct Waiter {
    std::condition_variable done;
    bool finished = false;
    std::string reply;
  };

  void Read() {
    char header[Wire::HeaderSize];
    std::string body;
    boost::system::error_code error;
    for (;;) {
      asio::read(m_socket, asio::buffer(header), error);
      if (error) return;
      body.resize(Wire::BodySize(header));
      asio::read(m_socket, asio::buffer(&body[0], body.size()), error);
      if (error) return;
      Wire::FrameReader reader(body.data(), body.size());
      uint64_t id = reader.U64();
      std::lock_guard<std::mutex> lock(m_mutex);
      auto found = m_waiting.find(id);
      if (found == m_waiting.end()) continue;
      found->second->reply = reader.Rest();
      found->second->finished = true;
      found->second->done.notify_one();
      m_waiting.erase(found);
    }
  }

  asio::io_context m_io;
  tcp::socket m_socket;
  std::mutex m_writeMutex;
  std::mutex m_mutex;  // guards the fields below
  uint64_t m_lastId = 0;
  std::map<uint64_t, Waiter*> m_waiting;
  std::thread m_reader;
};

CRawSharedConnection& RawShared() {
  static CRawSharedConnection* connection = new CRawSharedConnection;  // lives until the end
  return *connection;
}

void BM_RawAsioOneConnectionRoundTrip(benchmark::State& state) {
  CRawSharedConnection& connection = RawShared();
  CCpuPerRoundTrip cpu(state);
  for (auto _ : state) benchmark::DoNotOptimize(connection.RoundTrip(g_request));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawAsioOneConnectionRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
