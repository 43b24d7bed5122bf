// A blocking sender reads its own reply from the socket while no other thread
// reads it. These cases race that reader against the I/O thread, the other
// senders, frames that only the I/O thread may handle, time-outs and dropped
// connections. Built for ThreadSanitizer as well.
#include "Network.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace NNetwork;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Answers requests starting "late:" from its own thread after a pause, so that
// their replies reach the client out of order, among those of other senders;
// "silent" is never answered; anything else is echoed at once on the I/O
// thread.
class CServerWithLateAnswers {
public:
  explicit CServerWithLateAnswers(uint16_t port, std::chrono::milliseconds pause)
      : m_pause(pause),
        m_server(
            "readers", port,
            [this](const std::string& request, const std::string&, const ReplyFunction& reply,
                   const RemainingTimeFunction&) { Handle(request, reply); },
            HandlerKind::NonBlocking, nullptr, nullptr) {
    m_answerer = std::thread([this] { Answer(); });
    m_server.Start();
  }
  ~CServerWithLateAnswers() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    m_answerer.join();
  }
  CServer& Server() { return m_server; }
  int SilentRequests() const { return m_silent.load(); }

private:
  void Handle(const std::string& request, const ReplyFunction& reply) {
    if (request == "silent") {
      ++m_silent;
      return;
    }
    if (request.compare(0, 5, "late:") != 0) return reply(request);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_late.push_back({Clock::now() + m_pause, [reply, request] { reply(request); }});
    m_wake.notify_all();
  }

  void Answer() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_stopping || !m_late.empty(); });
      if (m_stopping) return;
      Late next = std::move(m_late.front());
      m_late.pop_front();
      lock.unlock();
      std::this_thread::sleep_until(next.due);
      next.answer();
      lock.lock();
    }
  }

  struct Late {
    Clock::time_point due;
    std::function<void()> answer;
  };
  const std::chrono::milliseconds m_pause;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Late> m_late;
  bool m_stopping = false;
  std::atomic<int> m_silent{0};
  std::thread m_answerer;
  CServer m_server;  // last: its handler uses the members above
};

class NetworkReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_port = FreeLoopbackPort();
    m_endpoint = Endpoint("127.0.0.1", std::to_string(m_port));
  }

  std::unique_ptr<CClient> ConnectedClient() {
    auto client = std::make_unique<CClient>("readers", "", 1000, nullptr);
    client->DiscoverServers({m_endpoint});
    EXPECT_TRUE(WaitUntil([&] { return client->GetConnectedServers(false).count(m_endpoint); }));
    return client;
  }

  uint16_t m_port = 0;
  Endpoint m_endpoint;
};

// Blocking and callback sends from many threads, replies out of order, and
// Capabilities frames (which only the I/O thread handles) arriving among the
// replies a sender reads: every reply reaches its own sender once, and the
// client ends up with the server's last capability list.
TEST_F(NetworkReaderTest, SendersReadingRepliesShareTheSocketWithTheIoThread) {
  constexpr int Threads = 12;
  constexpr int PerThread = 400;
  CServerWithLateAnswers server(m_port, std::chrono::milliseconds(1));
  auto client = ConnectedClient();

  std::atomic<int> wrong{0}, callbacksDone{0}, callbacksWrong{0};
  std::atomic<bool> sending{true};
  int lastCapability = 0;
  std::thread offering([&] {
    // Each change sends the whole list again; only the newest name stays.
    for (int i = 1; sending.load(); ++i) {
      server.Server().SetCapability("c" + std::to_string(i), -1);
      server.Server().SetCapability("c" + std::to_string(i - 1), 0);
      lastCapability = i;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < Threads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < PerThread; ++i) {
        std::string request = (i % 5 == 0 ? "late:" : "") + std::to_string(t) + ":" +
                              std::to_string(i) + std::string(i % 97, 'x');
        if (i % 7 == 0) {
          client->Send(request, 60, [&, request](const UserReply& reply) {
            if (!reply.success || reply.response != request) ++callbacksWrong;
            ++callbacksDone;
          });
          continue;
        }
        UserReply reply = client->Send(request, 60);
        if (!reply.success || reply.response != request) ++wrong;
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  sending = false;
  offering.join();

  EXPECT_EQ(0, wrong.load());
  constexpr int CallbacksSent = Threads * ((PerThread + 6) / 7);
  EXPECT_TRUE(WaitWhileMoving([&] { return callbacksDone.load() == CallbacksSent; },
                              [&] { return callbacksDone.load(); }));
  EXPECT_EQ(0, callbacksWrong.load());
  std::string last = "c" + std::to_string(lastCapability);
  EXPECT_TRUE(WaitUntil([&] { return client->Send(last, "final", 60).success; }));
  EXPECT_FALSE(client->Send("c" + std::to_string(lastCapability - 1), "stale", 5).success);
}

// A Capabilities frame reaching a sender that reads is left to the I/O thread,
// which takes it at once, not only when the next data arrives (the late
// answer, 10 s on).
TEST_F(NetworkReaderTest, FramesForTheIoThreadAreHandledWhileASenderStillWaits) {
  CServerWithLateAnswers server(m_port, std::chrono::seconds(10));
  auto client = ConnectedClient();
  UserReply reply;
  std::thread sender([&] { reply = client->Send("late:reader", 60); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // most likely reading by now
  server.Server().SetCapability("fresh", -1);
  // A send to an unknown capability fails without traffic, so nothing else
  // gets the connection read meanwhile.
  EXPECT_TRUE(WaitUntil([&] { return client->Send("fresh", "x", 60).success; }, 8000));
  sender.join();
  EXPECT_EQ("late:reader", reply.response);
}

// A sender that times out while it reads lets go of the socket: the replies of
// the others, read by it meanwhile or after, still arrive.
TEST_F(NetworkReaderTest, ASenderTimingOutWhileReadingLeavesTheOthersServed) {
  CServerWithLateAnswers server(m_port, std::chrono::milliseconds(150));
  auto client = ConnectedClient();

  UserReply timedOut;
  timedOut.success = true;
  double waited = 0;
  std::thread silent([&] {
    auto start = Clock::now();
    timedOut = client->Send("silent", 1);
    waited = SecondsSince(start);
  });
  std::vector<std::thread> others;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 3; ++t) {
    others.emplace_back([&, t] {
      // Spans the silent sender's second, and goes on after it gave up.
      for (int i = 0; i < 12; ++i) {
        std::string request = "late:" + std::to_string(t) + ":" + std::to_string(i);
        UserReply reply = client->Send(request, 60);
        if (!reply.success || reply.response != request) ++wrong;
      }
    });
  }
  silent.join();
  for (std::thread& other : others) other.join();
  EXPECT_FALSE(timedOut.success);
  EXPECT_GE(waited, 0.95);
  EXPECT_LT(waited, 10.0);  // the time-out ends it, however loaded the machine
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ("after", client->Send("after", 60).response);
}

// Senders waiting without a deadline, one of them reading, when the connection
// drops: all fail at once, and the client reconnects and works, again and
// again.
TEST_F(NetworkReaderTest, ADropWhileSendersWaitFailsThemAllAndTheClientRecovers) {
  std::unique_ptr<CClient> client;
  for (int round = 0; round < 3; ++round) {
    auto server = std::make_unique<CServerWithLateAnswers>(m_port, std::chrono::milliseconds(1));
    if (!client)
      client = ConnectedClient();
    else
      ASSERT_TRUE(WaitUntil([&] { return client->GetConnectedServers(false).count(m_endpoint); }));
    ASSERT_EQ("before", client->Send("before", 60).response);

    std::atomic<int> failed{0};
    std::vector<std::thread> waiting;
    for (int t = 0; t < 4; ++t)
      waiting.emplace_back([&] {
        if (!client->Send("silent", NoTimeout).success) ++failed;
      });
    ASSERT_TRUE(WaitUntil([&] { return server->SilentRequests() == 4; }));
    server.reset();
    for (std::thread& thread : waiting) thread.join();
    EXPECT_EQ(4, failed.load());
  }
}

}  // namespace
