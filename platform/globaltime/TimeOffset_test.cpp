/*
 * Checks which texts ParseIsoBasicTime reads or refuses, and how ServerOffsetMilliseconds rounds.
 * Expected times are built by Boost's own parser from the usual spelling, independent of the code
 * under test.
 */
#include "TimeOffset.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

using namespace GlobalTime;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

namespace {

TEST(TimeOffsetTest, ReadsIsoBasicTimesWithAPointOrAComma) {
  struct Case {
    const char* text;
    const char* time;
  } cases[] = {{"20240131T235959", "2024-01-31 23:59:59"},
               {"20240131T235959.250000", "2024-01-31 23:59:59.25"},
               {"20240131T235959,250000", "2024-01-31 23:59:59.25"},
               {"20240131T235959,5", "2024-01-31 23:59:59.5"},
               {"20240131T235959.123456789", "2024-01-31 23:59:59.123456"},
               {"20240229T000000", "2024-02-29 00:00:00"}};
  for (const Case& c : cases) {
    ptime time;
    ASSERT_TRUE(ParseIsoBasicTime(c.text, time)) << c.text;
    EXPECT_EQ(time_from_string(c.time), time) << c.text;
  }
  // Each text breaks one rule, such as a missing fraction after the point, a zone letter or a
  // tenth fraction digit. "20230229T000000" has the right form and fails only because 2023 has no
  // 29 February.
  for (const char* bad : {"", "garbage", "20240131", "20240131T2359", "20240131 235959",
                          "20240131T235959.", "20240131T235959Z", "20240131T235959.12a",
                          "20230229T000000", "20241301T000000", "20240131T245959",
                          "2024013XT235959", "20240131T235959.1234567890"}) {
    ptime time;
    EXPECT_FALSE(ParseIsoBasicTime(bad, time)) << bad;
  }
}

TEST(TimeOffsetTest, AddsHalfTheRoundTripAndTruncates) {
  ptime server = time_from_string("2024-01-31 23:59:59");
  ptime now = time_from_string("2024-01-31 23:59:58.5");
  struct Case {
    int rtt;
    long long offset;
  } cases[] = {{0, 500}, {1, 500}, {3, 501}, {7, 503}};
  // The server is 500 milliseconds ahead; a round trip of 7 adds 7 / 2 = 3, giving 503.
  for (const Case& c : cases) EXPECT_EQ(c.offset, ServerOffsetMilliseconds(server, c.rtt, now)) << c.rtt;
  // Sub-millisecond differences are cut toward zero on both sides.
  EXPECT_EQ(-1, ServerOffsetMilliseconds(server, 0, server + boost::posix_time::microseconds(1999)));
  // 1999 microseconds are 1.999 milliseconds: cut to 1 here and to -1 above, where rounding down
  // would give -2.
  EXPECT_EQ(1, ServerOffsetMilliseconds(server + boost::posix_time::microseconds(1999), 0, server));
}

}  // namespace
