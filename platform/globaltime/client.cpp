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
    m_updateOffsetThread.join();
  }

  void AddNewTimeServer(const std::string& ip, int port) {
    m_netClient.DiscoverServers({NNetwork::Endpoint(ip, std::to_string(port))});
  }

  // Called on every Lua clock read: no lock and no calendar conversion. The
  // system clock counts UTC seconds since 1970 as posix time does.
  double GetUTCTime() {
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return static_cast<double>(now + m_offset.load(std::memory_order_relaxed)) / 1000.0;
  }

private:
  void Poll() {
    for (;;) {
      bool answered = false;
      long long smallest = 0;
      try {
        for (const NNetwork::Endpoint& server : m_netClient.GetConnectedServers(false)) {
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
      // The flag is tested under the lock the destructor sets it under, so
      // that a wake-up between the test and the wait is never lost.
      if (m_updateOffsetContinue.wait_for(
              lock, answered ? m_intervals.afterAnswer : m_intervals.afterNoAnswer,
              [this] { return m_closing.load(); }))
        return;
    }
  }

  const PollIntervals m_intervals;
  std::atomic<bool> m_closing{false};
  std::condition_variable m_updateOffsetContinue;
  NNetwork::CClient m_netClient;
  NLibQuillet2Cpp::CLogger m_logger;
  std::mutex m_offsetMutex;
  std::atomic<long long> m_offset{0};  // milliseconds to add to the local UTC clock; set under m_offsetMutex
  std::thread m_updateOffsetThread;  // declared last: starts once the rest exists
};

Client::Client(const std::string& clusterId, boost::shared_ptr<threadpool::pool>,
               const PollIntervals& intervals)
    : pimpl(new impl(clusterId, intervals)) {}

void Client::AddNewTimeServer(const std::string& ip, int port) { pimpl->AddNewTimeServer(ip, port); }

double Client::GetUTCTime() { return pimpl->GetUTCTime(); }

}  // namespace GlobalTime
