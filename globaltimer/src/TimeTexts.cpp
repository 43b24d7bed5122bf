/*
 * Converts times held as a double of seconds since 1970 into texts and SNMP octets, and to and
 * from boost's ptime. The text and octet functions split the value with SplitTime and read it as
 * UTC, while parsing and zone shifting go through the ptime pair at the end. Fractions finer than
 * a millisecond are lost on both paths.
 */
#include "TimeTexts.h"

#include <boost/date_time/posix_time/time_parsers.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace GlobalTime {

namespace {

const boost::posix_time::ptime s_epoch(boost::gregorian::date(1970, 1, 1));

struct Split {
  std::tm fields;
  int milliseconds;
  int deciseconds;
};

// Whole seconds and fraction of t. Times before 1970 are split downwards, so
// that the fraction is never negative and the clock fields stay right.
Split SplitTime(double t) {
  // For -1.25 the floor is -2 and the fraction 0.75, which prints as 23:59:58.750; truncation
  // would leave a fraction of -0.25.
  double whole = t < 0 ? std::floor(t) : std::trunc(t);
  // Not a number, or beyond what a 64-bit count of seconds holds.
  if (!(std::fabs(whole) < 9.2e18)) throw std::out_of_range("GlobalTime: time out of range");
  double fraction = t - whole;
  Split split;
  std::time_t seconds = static_cast<std::time_t>(static_cast<int64_t>(whole));
  // gmtime_r returns null when the year does not fit the tm field.
  if (!gmtime_r(&seconds, &split.fields)) throw std::out_of_range("GlobalTime: time out of range");
  // Cut, not rounded: 0.96875 gives 968 and 9, where rounding would give 10 tenths.
  split.milliseconds = static_cast<int>(fraction * 1000);
  split.deciseconds = static_cast<int>(fraction * 10);
  return split;
}

std::string Format(double t, char separator, const char* suffix) {
  Split split = SplitTime(t);
  char text[80];
  std::snprintf(text, sizeof text, "%d-%02d-%02d%c%02d:%02d:%02d.%03d%s",
                split.fields.tm_year + 1900, split.fields.tm_mon + 1, split.fields.tm_mday,
                separator, split.fields.tm_hour, split.fields.tm_min, split.fields.tm_sec,
                split.milliseconds, suffix);
  return text;
}

}  // namespace

std::string HumanReadable(double t) { return Format(t, ' ', ""); }

std::string ISO(double t) { return Format(t, 'T', "Z"); }

std::string SNMPDateAndTime(double t) {
  Split split = SplitTime(t);
  int year = split.fields.tm_year + 1900;
  // Octets 9 and 10 stay zero and, with the '+', state a zero offset from UTC. Callers must use
  // the string's size, since zero octets may occur anywhere.
  std::string octets(11, '\0');
  octets[0] = static_cast<char>((year >> 8) & 0xFF);
  octets[1] = static_cast<char>(year & 0xFF);
  octets[2] = static_cast<char>(split.fields.tm_mon + 1);
  octets[3] = static_cast<char>(split.fields.tm_mday);
  octets[4] = static_cast<char>(split.fields.tm_hour);
  octets[5] = static_cast<char>(split.fields.tm_min);
  octets[6] = static_cast<char>(split.fields.tm_sec);
  octets[7] = static_cast<char>(split.deciseconds);
  octets[8] = '+';
  std::printf("TIME: %d-%d\n", static_cast<signed char>(octets[0]),
              static_cast<signed char>(octets[1]));
  return octets;
}

double TimeDoubleFromString(const std::string& ts) {
  boost::posix_time::ptime pt = boost::posix_time::time_from_string(ts);
  if (pt.is_special()) throw std::invalid_argument("GlobalTime: not a time: '" + ts + "'");
  return FromPosixTime(pt);
}

// The offset is in hours and adds to the minutes, so three and a half hours back needs -3 and -30.
// The result is a shifted clock, no longer UTC.
double TimeToDifferentTimeZoneFromDouble(double ptdbl, int minutes, int offset) {
  return FromPosixTime(PosixTime(ptdbl) + boost::posix_time::hours(offset) +
                       boost::posix_time::minutes(minutes));
}

boost::posix_time::ptime PosixTime(double t) {
  // Posix time holds 1400-01-01 to the end of 9999; beyond, its arithmetic overflows.
  if (!(t >= -17987443200.0 && t < 253402300800.0)) throw std::out_of_range("GlobalTime: time out of range");
  // Truncation suits the sum below: -1.25 becomes -1 second and -250 milliseconds.
  double whole = std::trunc(t);
  return s_epoch + boost::posix_time::seconds(static_cast<long>(whole)) +
         boost::posix_time::milliseconds(static_cast<long>((t - whole) * 1000));
}

double FromPosixTime(const boost::posix_time::ptime& pt) {
  return static_cast<double>((pt - s_epoch).total_milliseconds()) / 1000.0;
}

}  // namespace GlobalTime
