// GlobalTime::Client keeps an estimate of the cluster's time by asking the
// cluster's time servers, over NNetwork, for their UTC time ("Time!"), and
// keeps the smallest offset from the local UTC clock. Copies share one state;
// the last copy stops the polling thread.
#pragma once

#include "TimeTexts.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <string>

namespace threadpool {
class pool;
}

namespace GlobalTime {

// Waits between polling rounds.
struct PollIntervals {
  std::chrono::milliseconds afterAnswer{5000};
  std::chrono::milliseconds afterNoAnswer{10000};
};

class Client {
public:
  Client(const std::string& clusterId, boost::shared_ptr<threadpool::pool> pool,
         const PollIntervals& intervals = PollIntervals());

  // Makes the server known and has it asked at once (a round of its own,
  // whose request waits for the connection within its time-out).
  void AddNewTimeServer(const std::string& ip, int port);
  // Seconds since 1970-01-01 UTC, at millisecond resolution: the local clock
  // plus the last offset found (0 before any). A read right after a server
  // was added waits for the round that asks it.
  double GetUTCTime();

  class impl;

private:
  boost::shared_ptr<impl> pimpl;
};

}  // namespace GlobalTime
