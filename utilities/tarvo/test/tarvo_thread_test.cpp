// Four Lua states on four threads add and cancel tasks while runs go on, on
// shared and own queues, then unload one after the other.
#include "TarvoTestState.h"
#include "testing/FreeLoopbackPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace {

// A minimal HTTP peer of plain sockets (ThreadSanitizer cannot see into the
// uninstrumented HTTP library): each connection is read, held 5 ms and
// answered "ok", one at a time.
class CPlainPeer {
public:
  CPlainPeer() {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
      const uint16_t port = FreeLoopbackPort();
      address.sin_port = htons(port);
      if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) m_port = port;
    }
    listen(m_listener, 64);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CPlainPeer() {
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    m_thread.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  int Requests() const { return m_requests; }

private:
  void Serve() {
    for (;;) {
      const int connection = accept(m_listener, nullptr, nullptr);
      if (connection < 0) return;
      char buffer[4096];
      if (recv(connection, buffer, sizeof buffer, 0) > 0) ++m_requests;
      std::this_thread::sleep_for(milliseconds(5));
      const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
      close(connection);
    }
  }

  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<int> m_requests{0};
  std::thread m_thread;
};

}  // namespace

TEST(TarvoThreadTest, StatesAddAndCancelDuringRuns) {
  CPlainPeer peer;
  std::vector<std::thread> threads;
  std::vector<std::string> failures(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      CTarvoState state;
      if (!state.loaded) {
        failures[t] = "not loaded";
        return;
      }
      const std::string prefix = "s" + std::to_string(t) + "_";
      for (int i = 0; i < 30 && failures[t].empty(); ++i) {
        const std::string id = prefix + std::to_string(i);
        const std::string queue = i % 2 ? "'shared'" : "'own" + std::to_string(t) + "'";
        const std::string added =
            state.Eval("tarvo.AddTask({url = '" + peer.Url("/" + id) +
                       "', method = 'GET', id = '" + id + "', due_in = 0, forever = true}, " +
                       queue + ")");
        if (!added.empty()) failures[t] = added;
        std::this_thread::sleep_for(milliseconds(3));
        if (i % 3) state.Eval("tarvo.CancelTask('" + id + "')");
      }
      // The tasks left running reach the peer before the state closes.
      const auto deadline = steady_clock::now() + seconds(30);
      while (peer.Requests() == 0 && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(5));
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ("", failure);
  EXPECT_GT(peer.Requests(), 0);
}
