#include "TimeTexts.h"

#include <boost/date_time/posix_time/time_parsers.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace GlobalTime {

Seconds SplitSeconds(double t) {
  Seconds split{std::floor(t), 0};
  const double ulp = std::nextafter(std::fabs(t), HUGE_VAL) - std::fabs(t);
  const double tolerance = std::min(0.5, std::max(1e-3, 4000 * ulp));  // in milliseconds
  split.milliseconds = static_cast<int>((t - split.whole) * 1000 + tolerance);
  if (split.milliseconds >= 1000) {
    split.whole += 1;
    split.milliseconds = 0;
  }
  return split;
}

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

// The calendar fields and fraction of t. False for NaN, the infinities and
// times whose year the calendar fields cannot hold.
bool SplitTime(double t, Split& split) {
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return false;
  const Seconds seconds = SplitSeconds(t);
  std::time_t whole = static_cast<std::time_t>(static_cast<int64_t>(seconds.whole));
  if (!gmtime_r(&whole, &split.fields)) return false;
  split.milliseconds = seconds.milliseconds;
  split.deciseconds = seconds.milliseconds / 100;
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

namespace {

bool IsNumber(const std::string& field) {
  const size_t digits = !field.empty() && field[0] == '+' ? 1 : 0;
  return field.size() > digits &&
         field.find_first_not_of("0123456789", digits) == std::string::npos;
}

// Whether the first three fields of `part`, split at `separators` as the
// parser splits them, are numbers where `numeric(index, field)` says the
// parser reads a small number: on a long field holding other bytes its
// number conversion overflows an int before it refuses the field.
template <class Numeric>
bool HasReadableFields(const std::string& part, const char* separators, Numeric numeric) {
  size_t position = 0;
  for (int index = 0; index < 3; ++index) {
    position = part.find_first_not_of(separators, position);
    if (position == std::string::npos) return true;
    const size_t end = std::min(part.find_first_of(separators, position), part.size());
    const std::string field = part.substr(position, end - position);
    if (numeric(index, field) && !IsNumber(field)) return false;
    position = end;
  }
  return true;
}

// The year and day, and a month that starts with a digit, of the date; the
// minutes and seconds of the time of day.
bool HasReadableFields(const std::string& ts) {
  const size_t space = ts.find(' ');
  const bool date = HasReadableFields(ts.substr(0, space), ",-./", [](int index, const std::string& field) {
    return index != 1 || (field[0] >= '0' && field[0] <= '9');
  });
  return date && (space == std::string::npos ||
                  HasReadableFields(ts.substr(space + 1), "-:,.",
                                    [](int index, const std::string&) { return index > 0; }));
}

}  // namespace

double TimeDoubleFromString(const std::string& ts) {
  // The parser's own failures ("bad lexical cast: ...", "Day of month is not
  // valid for year") name neither the text nor the form it wants.
  boost::posix_time::ptime pt(boost::posix_time::not_a_date_time);
  try {
    if (HasReadableFields(ts)) pt = boost::posix_time::time_from_string(ts);
  } catch (const std::exception&) {
    pt = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  }
  if (pt.is_special())
    throw std::invalid_argument("GlobalTime: not a time: '" + ts + "' (expected YYYY-MM-DD hh:mm:ss[.fff])");
  return FromPosixTime(pt);
}

double TimeToDifferentTimeZoneFromDouble(double ptdbl, int minutes, int offset) {
  if (!IsPosixTime(ptdbl)) return 0;
  return FromPosixTime(PosixTime(ptdbl) + boost::posix_time::hours(offset) +
                       boost::posix_time::minutes(minutes));
}

boost::posix_time::ptime PosixTime(double t) {
  if (!IsPosixTime(t)) return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  const Seconds split = SplitSeconds(t);
  return s_epoch + boost::posix_time::seconds(static_cast<long>(split.whole)) +
         boost::posix_time::milliseconds(split.milliseconds);
}

double FromPosixTime(const boost::posix_time::ptime& pt) {
  return static_cast<double>((pt - s_epoch).total_milliseconds()) / 1000.0;
}

}  // namespace GlobalTime
