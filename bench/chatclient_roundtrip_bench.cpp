// Chat request round trips over loopback against a lean in-process
// responder, beside a raw ping-pong of the same frames on one thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ChatClient.h"
#include "JSONObject.h"

namespace {

// recv may deliver fewer bytes than asked for, so it is repeated until size is used up. A closed
// connection or an error gives false; a size of 0 succeeds without reading.
bool ReadAll(int socket, char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(socket, bytes, size, 0);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool ReadFrame(int socket, std::string& text) {
  unsigned char header[4];
  if (!ReadAll(socket, reinterpret_cast<char*>(header), 4)) return false;
  // The length is little-endian: the bytes 5, 1, 0, 0 mean 5 + 256 = 261 bytes of text.
  text.resize(size_t(header[0]) | size_t(header[1]) << 8 | size_t(header[2]) << 16 | size_t(header[3]) << 24);
  return ReadAll(socket, &text[0], text.size());
}

std::string Frame(const std::string& text) {
  std::string frame(4, '\0');
  // Writes the header ReadFrame expects, lowest byte first; a text of 258 bytes gets 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((text.size() >> (8 * i)) & 0xff);
  return frame + text;
}

// Answers every request with the text "[]", one thread per connection.
class Responder {
public:
  Responder() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one, and getsockname then reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot listen");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] {
      for (;;) {
        const int socket = ::accept(m_listener, nullptr, nullptr);
        // Accept fails once the destructor shuts the listener down, which is how this thread ends.
        if (socket < 0) return;
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard<std::mutex> guard(m_lock);
        m_sockets.push_back(socket);
        m_workers.emplace_back(&Responder::Serve, socket);
      }
    });
  }
  // The order matters. Joining the acceptor first means no socket or worker is added any more, so
  // the lists can be read without the lock. Shutting the connections down wakes workers blocked in
  // recv, and the sockets are closed after the joins so that no descriptor is reused under a
  // running worker.
  ~Responder() {
    ::shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    ::close(m_listener);
    for (int socket : m_sockets) ::shutdown(socket, SHUT_RDWR);
    for (std::thread& worker : m_workers) worker.join();
    for (int socket : m_sockets) ::close(socket);
  }
  uint16_t Port() const { return m_port; }

private:
  static void Serve(int socket) {
    std::string request;
    while (ReadFrame(socket, request)) {
      const JSONObject parsed = JSONObject::StaticParse(request);
      JSONObject response = JSONObject::MakeObject();
      response["action"] = "response";
      // Returns the id of the request, which lets a client with several requests open tell the
      // answers apart.
      response["transaction_id"] = parsed["transaction_id"];
      response["result"] = "[]";
      const std::string frame = Frame(response.Stringify());
      // MSG_NOSIGNAL turns a closed peer into an error return in place of a SIGPIPE that would end
      // the process.
      if (::send(socket, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) return;
    }
  }

  int m_listener;
  uint16_t m_port;
  std::thread m_acceptor;
  std::mutex m_lock;
  std::vector<int> m_sockets;
  std::vector<std::thread> m_workers;
};

class NullEvents : public ChatClient::IEvents {};
class NullLog : public ChatClient::ILogging {
public:
  void Debug(const char*) override {}
  void Info(const char*) override {}
  void Warning(const char*) override {}
  void Error(const char*) override {}
  void Fatal(const char*) override {}
  void Profile(const char*) override {}
};

// The member order matters: the responder must be listening before its port goes into the config,
// and server, declared last, is destroyed before the events, log and responder it uses.
struct Setup {
  Responder responder;
  NullEvents events;
  NullLog log;
  ChatClient::IServer::Ptr server;
  Setup() {
    const std::string config = "{\"Server\": \"127.0.0.1\", \"Port\": " + std::to_string(responder.Port()) + "}";
    server = ChatClient::CreateServer(config.c_str(), events, log);
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ChatRequestRoundTrip(benchmark::State& state) {
  // All benchmark threads call this one server object, so the runs with 4 and 16 threads measure
  // requests sharing one client.
  ChatClient::IServer& server = *Shared().server;
  for (auto _ : state) benchmark::DoNotOptimize(server.GetUsers());
  state.SetItemsProcessed(state.iterations());
}
// Much of a round trip is spent waiting for another thread, which the caller's CPU time would
// miss, so real time is used.
BENCHMARK(BM_ChatRequestRoundTrip)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_RawFramePingPong(benchmark::State& state) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(Shared().responder.Port());
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  // Built once, with a constant id, since this loop has one request open at a time.
  const std::string frame =
      Frame("{\"action\":\"request\",\"command\":\"getusers\",\"transaction_id\":1}");
  std::string reply;
  for (auto _ : state) {
    if (::send(socket, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size()) ||
        !ReadFrame(socket, reply)) {
      state.SkipWithError("link lost");
      break;
    }
  }
  ::close(socket);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawFramePingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
