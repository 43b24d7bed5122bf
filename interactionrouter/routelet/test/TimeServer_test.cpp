/*
 * Checks the time server over a loopback connection with the cluster's time client, then the text
 * and seconds functions directly, and last the refusal of ports out of range.
 */
#include "TimeServer.h"

#include "testing/FreeLoopbackPort.h"
#include "testing/WaitUntil.h"
#include "client.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <regex>

namespace {

const char* const Cluster = "routelet-time";

double LocalNow() {
  return GlobalTime::FromPosixTime(boost::posix_time::microsec_clock::universal_time());
}

TEST(TimeServerTest, TheClusterTimeClientReadsTheOffset) {
  auto offset = std::make_shared<std::atomic<int>>(0);
  int port = FreeLoopbackPort();
  auto server = Routelet::StartTimeServer(Cluster, port, offset);
  // Changed after the server has started: the client sees it only because the offset is read for
  // each request.
  offset->store(3600);

  GlobalTime::PollIntervals quick;
  quick.afterAnswer = quick.afterNoAnswer = std::chrono::milliseconds(100);
  GlobalTime::Client client(Cluster, nullptr, quick);
  client.AddNewTimeServer("127.0.0.1", port);
  double seen = 0;
  WaitUntil(
      [&] {
        seen = client.GetUTCTime() - LocalNow();
        return seen > 3599.9 && seen < 3600.1;
      },
      30000);
  EXPECT_NEAR(seen, 3600.0, 0.1);
}

TEST(TimeServerTest, TextsAndTimesCarryTheOffset) {
  EXPECT_TRUE(std::regex_match(Routelet::TimeServerText(0), std::regex(R"(\d{8}T\d{6}([.,]\d{6})?)")));
  double utc = LocalNow();
  // The clock is read twice, so the tolerance covers the time that passes between the two reads.
  EXPECT_NEAR(Routelet::GlobalTimeSeconds(3600) - utc, 3600.0, 0.5);
  EXPECT_NEAR(Routelet::GlobalTimeSeconds(-60) - utc, -60.0, 0.5);
  double t = Routelet::GlobalTimeSeconds(0);
  EXPECT_DOUBLE_EQ(t, std::round(t * 1000) / 1000);  // whole milliseconds
}

TEST(TimeServerTest, PortsOutsideTheRangeAreRefused) {
  auto offset = std::make_shared<std::atomic<int>>(0);
  // These are the last value below the range, a negative one, and the first value above it.
  for (int port : {0, -1, 65536}) {
    EXPECT_THROW(Routelet::StartTimeServer(Cluster, port, offset), std::invalid_argument) << port;
  }
}

}  // namespace
