/*
 * Checks the conversions between seconds in a double, their texts and Boost's ptime, above all
 * that no millisecond is lost or gained on the way. Values at the edges are covered too: negative
 * times, the limits of ptime, and doubles that are no time at all. SNMPDateAndTime also prints, so
 * tests that call it capture standard output.
 */
#include "TimeTexts.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>

using namespace GlobalTime;

namespace {

// 2024-01-31 23:59:59 UTC
const double g_endOfJanuary = 1706745599.0;

// Truncation goes toward earlier times, also before 1970: -0.001 splits into the whole second -1
// and 999 milliseconds, hence 23:59:59.999 on the last day of 1969.
TEST(TimeTextsTest, HumanReadableAndIsoTruncateTheMilliseconds) {
  struct Case {
    double t;
    const char* human;
  } cases[] = {
      {5.3, "1970-01-01 00:00:05.300"},  // the double is a hair below 5.3
      {0.9996, "1970-01-01 00:00:00.999"},
      {0.00199, "1970-01-01 00:00:00.001"},  // 10 microseconds short stays short
      {1715941230.001, "2024-05-17 10:20:30.001"},
      {-0.001, "1969-12-31 23:59:59.999"},
      {0.0, "1970-01-01 00:00:00.000"},
      {g_endOfJanuary + 0.25, "2024-01-31 23:59:59.250"},
      {-62135596800.0, "1-01-01 00:00:00.000"},   // year 1, unpadded
      {-50000000000.0, "385-07-25 07:06:40.000"},  // a year below 1000
      {4102444800.5, "2100-01-01 00:00:00.500"},   // past 2038
      {-0.5, "1969-12-31 23:59:59.500"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.human, HumanReadable(c.t)) << c.t;
    std::string iso = c.human;
    // The ISO form differs only in the "T" and the final "Z", so it is derived from the same
    // expected text.
    iso[iso.find(' ')] = 'T';
    EXPECT_EQ(iso + "Z", ISO(c.t)) << c.t;
  }
}

// Values that are no time at all give each function's empty result.
TEST(TimeTextsTest, NoTimeGivesTheEmptyResult) {
  // 9.3e18 is beyond a 64-bit integer, which ends near 9.22e18. 1e17 does fit, but its year, above
  // three billion, is too large for the int in the calendar fields.
  const double none[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 9.3e18, -9.3e18, 1e17};
  testing::internal::CaptureStdout();
  for (double t : none) {
    EXPECT_EQ("", HumanReadable(t)) << t;
    EXPECT_EQ("", ISO(t)) << t;
    EXPECT_EQ("", SNMPDateAndTime(t)) << t;
    EXPECT_TRUE(PosixTime(t).is_not_a_date_time()) << t;
    EXPECT_EQ(0.0, TimeToDifferentTimeZoneFromDouble(t, 30, 2)) << t;
  }
  // SNMPDateAndTime returns before its printf when the time cannot be split, so nothing may have
  // been printed.
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  // A ptime holds the years 1400 to 9999 only.
  const double firstOf1400 = -17987443200.0, firstOf10000 = 253402300800.0;
  // The lower limit belongs to the range and the upper one does not.
  EXPECT_EQ("1400-Jan-01 00:00:00", boost::posix_time::to_simple_string(PosixTime(firstOf1400)));
  EXPECT_TRUE(PosixTime(firstOf1400 - 1).is_not_a_date_time());
  EXPECT_TRUE(PosixTime(firstOf10000).is_not_a_date_time());
  // Only the time passed in is checked against the range, so the result may lie an hour past the
  // end of 9999.
  EXPECT_DOUBLE_EQ(firstOf10000 - 1 + 3600, TimeToDifferentTimeZoneFromDouble(firstOf10000 - 1, 0, 1));
  EXPECT_EQ(0.0, TimeToDifferentTimeZoneFromDouble(firstOf10000, 0, -1));
  // The texts are made from calendar fields, not from a ptime, and so go on past the year 9999.
  EXPECT_EQ("10000-01-01 00:00:00.000", HumanReadable(firstOf10000));
}

TEST(TimeTextsTest, SnmpDateAndTimeHasElevenOctets) {
  testing::internal::CaptureStdout();
  std::string midnight = SNMPDateAndTime(1704067200.0);  // 2024-01-01 00:00:00
  std::string later = SNMPDateAndTime(g_endOfJanuary + 0.97);
  // Each call prints one line. 0xe8 is 232, which as a signed char is 232 - 256 = -24, and the
  // hyphen of the format stands before the minus sign.
  std::string printed = testing::internal::GetCapturedStdout();
  // The length 11 is given because the zero octets would otherwise end the string early. The year
  // 2024 is 7 * 256 + 232, or 07 e8.
  EXPECT_EQ(std::string("\x07\xe8\x01\x01\x00\x00\x00\x00+\x00\x00", 11), midnight);
  // 1f 17 3b 3b are 31, 23, 59 and 59; the fraction 0.97 is truncated to 9 deciseconds.
  EXPECT_EQ(std::string("\x07\xe8\x01\x1f\x17\x3b\x3b\x09+\x00\x00", 11), later);
  // The low year octet 0xe8 reads as a signed number.
  EXPECT_EQ("TIME: 7--24\nTIME: 7--24\n", printed);
}

// The fourth fraction digit of ".2509" is dropped, since the result is counted in whole
// milliseconds.
TEST(TimeTextsTest, TimeDoubleFromStringReadsUtcWithMilliseconds) {
  struct Case {
    const char* text;
    double t;
  } cases[] = {{"2024-01-31 23:59:59", g_endOfJanuary},
               {"2024-01-31 23:59:59.250", g_endOfJanuary + 0.25},
               {"2024-01-31 23:59:59.2509", g_endOfJanuary + 0.25},
               {"1970-01-01 00:00:00", 0.0},
               // Other spellings the parser reads.
               {"2024-Jan-31 23:59:59", g_endOfJanuary},
               {"2024/01/31 23:59:59", g_endOfJanuary},
               {"+2024.1.31 23:59:59", g_endOfJanuary},
               {"002024-0001-031 23:59:59", g_endOfJanuary}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.t, TimeDoubleFromString(c.text)) << c.text;
}

// Two routes must end in the same message. "2024-13-01 00:00:00" has readable fields and is
// refused by Boost, whose exception is replaced; a field such as "(00000" is stopped before
// Boost's parser is called.
TEST(TimeTextsTest, UnreadableTextsAreNamedWithTheFormExpected) {
  // The last five hold a field the parser's number conversion overflowed on.
  for (const std::string bad : {"", "yesterday", "2024-13-01 00:00:00", "2024-02-30 10:00:00",
                                "2024-01-31", "not-a-date-time", "(00000-01-31 00:00:00",
                                "2024-1(00000-31 00:00:00", "2024-01-(00000 00:00:00",
                                "2024-01-31 00:(00000:00", "2024-01-31 00:00:(00000"}) {
    try {
      TimeDoubleFromString(bad);
      ADD_FAILURE() << "read: " << bad;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ("GlobalTime: not a time: '" + bad + "' (expected YYYY-MM-DD hh:mm:ss[.fff])", error.what());
    }
  }
}

// Every millisecond of a second, in a few eras: the text read and written
// back, and the time moved by no hours and by a whole hour, keep it.
TEST(TimeTextsTest, EveryMillisecondSurvivesRoundTripsAndZoneMoves) {
  // The last two lie close to the limits of ptime. 22:59:59 leaves room for the hour added below:
  // t + 3600 must still fall within 9999 to be accepted.
  const char* const seconds[] = {"2024-05-17 10:20:30", "1970-01-01 00:00:00", "1969-12-31 23:59:59",
                                 "1400-01-01 00:00:01", "9999-12-31 22:59:59"};
  for (const std::string second : seconds) {
    int lost = 0;
    std::string firstLost;
    for (int ms = 0; ms < 1000; ++ms) {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%s.%03d", second.c_str(), ms);
      const std::string text = buffer;
      const double t = TimeDoubleFromString(text);
      const std::string back = HumanReadable(t);
      const std::string unmoved = HumanReadable(TimeToDifferentTimeZoneFromDouble(t, 0, 0));
      const std::string there = HumanReadable(TimeToDifferentTimeZoneFromDouble(t, 0, 1));
      // Starts an hour later and moves back by one, so the result must be the original text.
      const std::string andBack = HumanReadable(TimeToDifferentTimeZoneFromDouble(t + 3600, 0, -1));
      // The first 19 characters are the date and time down to the second. The moved text differs
      // there, so only its fraction from position 19 on is compared.
      if (back != text || unmoved != text || andBack != text || there.substr(19) != text.substr(19)) {
        // Keeps the first mismatch only, so a failure gives one readable example and a count
        // instead of up to 1000 messages.
        if (lost++ == 0) firstLost = text + " gave " + back + ", " + unmoved + ", " + there + ", " + andBack;
      }
    }
    EXPECT_EQ(0, lost) << firstLost;
  }
}

TEST(TimeTextsTest, TimeZoneShiftsKeepTheMilliseconds) {
  // The fields follow the function's argument order, minutes before hours. 30 minutes and 5 hours
  // shift by 5.5 * 3600 = 19800 seconds.
  struct Case {
    int minutes;
    int hours;
    double shift;
  } cases[] = {{30, 5, 5.5 * 3600}, {0, -3, -3 * 3600.0}, {-45, 0, -45 * 60.0}, {0, 0, 0.0}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(g_endOfJanuary + 0.25 + c.shift,
                     TimeToDifferentTimeZoneFromDouble(g_endOfJanuary + 0.25, c.minutes, c.hours));
}

TEST(TimeTextsTest, PosixTimeRoundTripsAtMillisecondResolution) {
  // 0.4567 is cut to 456 milliseconds; the zeros after it in the text below come from Boost
  // writing six fraction digits.
  boost::posix_time::ptime pt = PosixTime(g_endOfJanuary + 0.4567);
  EXPECT_EQ("2024-Jan-31 23:59:59.456000", boost::posix_time::to_simple_string(pt));
  EXPECT_DOUBLE_EQ(g_endOfJanuary + 0.456, FromPosixTime(pt));
  EXPECT_DOUBLE_EQ(4102444800.5, FromPosixTime(PosixTime(4102444800.5)));
}

}  // namespace
