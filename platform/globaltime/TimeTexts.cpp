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

// Times a ptime can hold: 1400-01-01 up to the end of 9999.
const double s_firstPosixTime = -17987443200.0;
const double s_endOfPosixTimes = 253402300800.0;

bool IsPosixTime(double t) { return t >= s_firstPosixTime && t < s_endOfPosixTimes; }

struct Split {
  std::tm fields;
  int milliseconds;
  int deciseconds;
};

// Whole seconds and fraction of t. Times before 1970 are split downwards, so
// that the fraction is never negative and the clock fields stay right. False
// for NaN, the infinities and times whose year the calendar fields cannot hold.
bool SplitTime(double t, Split& split) {
  double whole = t < 0 ? std::floor(t) : std::trunc(t);
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return false;
  std::time_t seconds = static_cast<std::time_t>(static_cast<int64_t>(whole));
  if (!gmtime_r(&seconds, &split.fields)) return false;
  double fraction = t - whole;
  split.milliseconds = static_cast<int>(fraction * 1000);
  split.deciseconds = static_cast<int>(fraction * 10);
  return true;
}

std::string Format(double t, char separator, const char* suffix) {
  Split split;
  if (!SplitTime(t, split)) return "";
  char text[80];
  std::snprintf(text, sizeof text, "%lld-%02d-%02d%c%02d:%02d:%02d.%03d%s",
                split.fields.tm_year + 1900LL, split.fields.tm_mon + 1, split.fields.tm_mday,
                separator, split.fields.tm_hour, split.fields.tm_min, split.fields.tm_sec,
                split.milliseconds, suffix);
  return text;
}

}  // namespace

std::string HumanReadable(double t) { return Format(t, ' ', ""); }

std::string ISO(double t) { return Format(t, 'T', "Z"); }

std::string SNMPDateAndTime(double t) {
  Split split;
  if (!SplitTime(t, split)) return "";
  long long year = split.fields.tm_year + 1900LL;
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

double TimeToDifferentTimeZoneFromDouble(double ptdbl, int minutes, int offset) {
  if (!IsPosixTime(ptdbl)) return 0;
  return FromPosixTime(PosixTime(ptdbl) + boost::posix_time::hours(offset) +
                       boost::posix_time::minutes(minutes));
}

boost::posix_time::ptime PosixTime(double t) {
  if (!IsPosixTime(t)) return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  double whole = std::trunc(t);
  return s_epoch + boost::posix_time::seconds(static_cast<long>(whole)) +
         boost::posix_time::milliseconds(static_cast<long>((t - whole) * 1000));
}

double FromPosixTime(const boost::posix_time::ptime& pt) {
  return static_cast<double>((pt - s_epoch).total_milliseconds()) / 1000.0;
}

}  // namespace GlobalTime
