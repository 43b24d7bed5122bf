#include "client.h"

#include "Network.h"
#include "TimeOffset.h"
#include "libQuillet2Cpp.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace GlobalTime {

namespace {
const char* const TimeRequest = "Time!";
const int TimeRequestTimeout = 1;  // seconds
}  // namespace

class Client::impl {
public:
  impl(const std::string& clusterId, const PollIntervals& intervals)
      : m_intervals(intervals),
        m_netClient(clusterId, "", 50, boost::shared_ptr<threadpool::pool>()),
        m_logger("GlobalTime"),
        m_updateOffsetThread([this] { Poll(); }) {}

  ~impl() {
    {
      std::lock_guard<std::mutex> lock(m_offsetMutex);
      m_closing = true;
    }
    m_updateOffsetContinue.notify_all();
    m_roundDone.notify_all();
    m_updateOffsetThread.join();
  }

  // The server is asked at once, in a round of its own, rather than at the
  // end of the wait that follows a round without any server.
  void AddNewTimeServer(const std::string& ip, int port) {
    m_netClient.DiscoverServers({NNetwork::Endpoint(ip, std::to_string(port))});
    {
      std::lock_guard<std::mutex> lock(m_offsetMutex);
      ++m_added;
      m_settling = true;
    }
    m_updateOffsetContinue.notify_all();
  }

  // Called on every Lua clock read: no lock and no calendar conversion, but
  // for the reads right after a server was added, which wait for the round
  // that asks it (each request of the round ends within its time-out), so
  // that they do not give the local clock for the cluster's.
  double GetUTCTime() {
    if (m_settling.load(std::memory_order_acquire)) WaitForTheNewServers();
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return static_cast<double>(now + m_offset.load(std::memory_order_relaxed)) / 1000.0;
  }

private:
  void WaitForTheNewServers() {
    std::unique_lock<std::mutex> lock(m_offsetMutex);
    const unsigned long long added = m_added;
    m_roundDone.wait(lock, [&] { return m_closing || m_asked >= added; });
  }

  void Poll() {
    for (;;) {
      unsigned long long added;
      {
        std::lock_guard<std::mutex> lock(m_offsetMutex);
        added = m_added;
      }
      bool answered = false;
      long long smallest = 0;
      try {
        // Every known server: a send to one still connecting waits for it
        // within the time-out, one to a server that cannot be reached fails
        // at once.
        for (const NNetwork::Endpoint& server : m_netClient.GetKnownServers()) {
          if (m_closing) break;
          NNetwork::UserReply reply = m_netClient.Send(server, TimeRequest, TimeRequestTimeout);
          if (!reply.success) continue;
          boost::posix_time::ptime now = boost::posix_time::microsec_clock::universal_time();
          boost::posix_time::ptime serverTime;
          if (!ParseIsoBasicTime(reply.response, serverTime)) continue;
          long long offset = ServerOffsetMilliseconds(serverTime, reply.RTT, now);
          if (!answered || offset < smallest) smallest = offset;
          answered = true;
        }
      } catch (const std::exception& error) {
        m_logger.Error("GlobalTime::Client: polling the time servers failed: %s", error.what());
      } catch (...) {
        m_logger.Error("GlobalTime::Client: polling the time servers failed: unknown exception");
      }
      std::unique_lock<std::mutex> lock(m_offsetMutex);
      if (answered) m_offset = smallest;
      m_asked = added;
      if (m_asked == m_added) m_settling = false;
      m_roundDone.notify_all();
      // The flags are tested under the lock they are set under, so that a
      // wake-up between the test and the wait is never lost.
      m_updateOffsetContinue.wait_for(
          lock, answered ? m_intervals.afterAnswer : m_intervals.afterNoAnswer,
          [&] { return m_closing.load() || m_added != added; });
      if (m_closing) return;
    }
  }

  const PollIntervals m_intervals;
  std::atomic<bool> m_closing{false};
  std::condition_variable m_updateOffsetContinue;
  NNetwork::CClient m_netClient;
  NLibQuillet2Cpp::CLogger m_logger;
  std::mutex m_offsetMutex;
  std::atomic<long long> m_offset{0};  // milliseconds to add to the local UTC clock; set under m_offsetMutex
  // Servers added so far, and how many of them the last finished round knew
  // of; set under m_offsetMutex. m_settling: a round with new servers is due.
  unsigned long long m_added = 0;
  unsigned long long m_asked = 0;
  std::atomic<bool> m_settling{false};
  std::condition_variable m_roundDone;
  std::thread m_updateOffsetThread;  // declared last: starts once the rest exists
};

Client::Client(const std::string& clusterId, boost::shared_ptr<threadpool::pool>,
               const PollIntervals& intervals)
    : pimpl(new impl(clusterId, intervals)) {}

void Client::AddNewTimeServer(const std::string& ip, int port) { pimpl->AddNewTimeServer(ip, port); }

double Client::GetUTCTime() { return pimpl->GetUTCTime(); }

}  // namespace GlobalTime
