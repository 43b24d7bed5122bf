// Many embedder threads log users in and out, open, share and write to
// sessions while the peer pushes events for them and keeps dropping the
// link. Users die on every thread (their sessions' partners hold the last
// references), sends fail under session locks and the lost link is
// reported while others log out: nothing may deadlock, and under
// ThreadSanitizer nothing may race.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChatTestSupport.h"

namespace ChatTest {
namespace {

using namespace std::chrono;

// The empty bodies share no state and take no lock, so logging adds no synchronization between
// threads that could hide a race from ThreadSanitizer.
class QuietLog : public ChatClient::ILogging {
public:
  void Debug(const char*) override {}
  void Info(const char*) override {}
  void Warning(const char*) override {}
  void Error(const char*) override {}
  void Fatal(const char*) override {}
  void Profile(const char*) override {}
};

// The counters are atomic because callbacks may run on library threads while the test's main
// thread polls them. Link losses are counted apart since the test waits for both kinds.
class CountingEvents : public ChatClient::IEvents {
public:
  void OnNewSession(const char*, const char*, const char*) override { ++delivered; }
  void OnConnect(const char*, const char*, const char*) override { ++delivered; }
  void OnNewMessage(const char*, const char*, const char*) override { ++delivered; }
  void OnDisconnect(const char*, const char*, const char*) override { ++delivered; }
  void OnSessionEnded(const char*, const char*, const char*) override { ++delivered; }
  void OnChangeSessionProperties(const char*, const char*, const char*) override { ++delivered; }
  void OnServerDisconnected() override { ++linkLosses; }
  std::atomic<int> delivered{0};
  std::atomic<int> linkLosses{0};
};

// Aborts the program when the work has not ended in time: a deadlock.
class Watchdog {
public:
  // The limit covers the whole life of the object and is not renewed by progress: work that merely
  // takes longer ends in the abort too.
  explicit Watchdog(seconds limit)
      : m_thread([this, limit] {
          std::unique_lock<std::mutex> guard(m_lock);
          // The predicate makes a spurious wakeup go back to waiting; the result is false only if
          // the limit passes with m_finished still unset.
          if (!m_done.wait_for(guard, limit, [this] { return m_finished; })) {
            std::fprintf(stderr, "chat stress test: no progress, deadlocked\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      // Setting the flag under the lock means the thread either sees it before it starts waiting
      // or gets the notification. The join must follow, as destroying a joinable std::thread
      // terminates the program.
      std::lock_guard<std::mutex> guard(m_lock);
      m_finished = true;
    }
    m_done.notify_one();
    m_thread.join();
  }

private:
  std::mutex m_lock;
  std::condition_variable m_done;
  bool m_finished = false;
  // Must stay the last member: the thread starts in the initializer list and uses the lock, the
  // condition and the flag, which are built in declaration order.
  std::thread m_thread;
};

// Entries are not taken out at logout, so the event thread also picks users and sessions that are
// already gone.
struct Registry {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> entries;  // user id, session id

  void Add(const std::string& userId, const std::string& sessionId) {
    std::lock_guard<std::mutex> guard(lock);
    entries.emplace_back(userId, sessionId);
    // The 257th entry triggers the cut: the oldest 128 go and 129 stay, which bounds the memory
    // and keeps the picks fairly recent.
    if (entries.size() > 256) entries.erase(entries.begin(), entries.begin() + 128);
  }
  // Copies the pair out under the lock, so the caller can use it after other threads have changed
  // the vector. An empty registry returns false before the modulo could divide by zero.
  bool Pick(std::mt19937& random, std::pair<std::string, std::string>& entry) {
    std::lock_guard<std::mutex> guard(lock);
    if (entries.empty()) return false;
    entry = entries[random() % entries.size()];
    return true;
  }
};

TEST(ChatStress, ConcurrentUsersEventsAndLinkLosses) {
  const int workers = 8;
  CChatPeer peer;
  CountingEvents events;
  QuietLog log;
  Registry registry;
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::atomic<int> failures{0};
  {
    // Declared first in this block and so destroyed last: the joins and the release of the server
    // below are still under its limit.
    Watchdog watchdog(seconds(120));
    ChatClient::IServer::Ptr server = ChatClient::CreateServer(peer.Config().c_str(), events, log);
    std::vector<std::thread> threads;
    for (int t = 0; t < workers; ++t) {
      threads.emplace_back([&, t] {
        for (int n = 0; !stop; ++n) {
          // Worker 7 in round 4 is "u7-1", partners with "u0-1@vcc" and opens "s7-4". Three names
          // per worker make logins of the same id recur, while session ids stay unique.
          const std::string name = "u" + std::to_string(t) + "-" + std::to_string(n % 3);
          const std::string partnerId = "u" + std::to_string((t + 1) % workers) + "-" + std::to_string(n % 3) + "@vcc";
          try {
            ChatClient::IUser::Ptr user = server->Login((name + "@vcc").c_str(), LoginValues(name, "vcc").c_str());
            const std::string sessionId = "s" + std::to_string(t) + "-" + std::to_string(n);
            ChatClient::ISession::Ptr session =
                user->CreateSession(("{\"session_id\": \"" + sessionId + "\"}").c_str());
            registry.Add(name + "@vcc", sessionId);
            // The partner belongs to another worker and may not be logged in at this moment, or
            // may log out right after being bound; the pointer keeps the object alive meanwhile.
            if (ChatClient::IUser::Ptr partner = server->BindUser(partnerId.c_str())) {
              session->Add(partner);
              registry.Add(partnerId, sessionId);
            }
            user->SendTo(sessionId.c_str(), "hello");
            // Odd rounds log out through the server and even ones through the user, so both paths
            // run against each other.
            if (n % 2)
              server->Logout((name + "@vcc").c_str());
            else
              user->Logout();
            ++rounds;
          } catch (const std::exception&) {
            // Failures are expected while the link keeps dropping, so they are counted and printed
            // but not asserted. A throw skips the rest of the round, the explicit logout included.
            ++failures;
          }
        }
      });
    }
    threads.emplace_back([&] {
      std::mt19937 random(7);
      const char* names[] = {"OnConnect", "OnNewMessage", "OnDisconnect", "OnChangeSessionProperties"};
      std::pair<std::string, std::string> entry;
      while (!stop) {
        if (registry.Pick(random, entry)) {
          // One object carries the fields for all four event names, so the name can be drawn
          // independently of the values.
          JSONObject values = JSONObject::MakeObject();
          values["msgtype"] = "text";
          values["session_change_reason"] = "user_join";
          values["joined_user_id"] = "someone@vcc";
          peer.SendEvent(names[random() % 4], "token-" + entry.first, entry.second, values);
        }
        std::this_thread::sleep_for(microseconds(200));
      }
    });
    threads.emplace_back([&] {
      while (!stop) {
        std::this_thread::sleep_for(milliseconds(150));
        peer.CloseConnection();
      }
    });
    threads.emplace_back([&] {
      while (!stop) {
        // Against the 150 ms of the link dropper, 230 ms makes the two nominally coincide only
        // every 3450 ms, so they meet the workers in changing phases.
        std::this_thread::sleep_for(milliseconds(230));
        try {
          server->DisconnectAllUsers();
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
    // Two seconds of churn at least, and on until each kind of work has happened.
    const auto least = steady_clock::now() + seconds(2), most = steady_clock::now() + seconds(60);
    while (steady_clock::now() < most &&
           (steady_clock::now() < least || rounds == 0 || events.linkLosses == 0 || events.delivered == 0))
      std::this_thread::sleep_for(milliseconds(20));
    stop = true;
    // The threads hold references to the locals of this block, the server pointer among them, so
    // they must all end before the server is released.
    for (std::thread& thread : threads) thread.join();
    server.reset();
  }
  EXPECT_GT(rounds, 0);
  EXPECT_GT(events.linkLosses, 0);
  EXPECT_GT(events.delivered, 0);
  std::printf("rounds %d, failed %d, delivered %d, link losses %d\n", rounds.load(), failures.load(),
              events.delivered.load(), events.linkLosses.load());
}

}  // namespace
}  // namespace ChatTest
