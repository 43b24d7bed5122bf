// Cluster time values (seconds since 1970-01-01 UTC in a double, kept at
// millisecond resolution) and their texts.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <string>

namespace GlobalTime {

// Whole seconds (rounded down, so that the fraction is never negative) and
// the milliseconds of t, truncated. A double holds about half of all times
// n.xyz a hair below their value, so the truncation allows for a few units in
// t's last place: far below a millisecond, and enough that every millisecond
// survives a text -> number -> text round trip and a move to another zone.
struct Seconds {
  double whole;
  int milliseconds;
};
Seconds SplitSeconds(double t);

// "2024-01-31 23:59:59.250": the year unpadded, the milliseconds truncated
// (a value a few units in its last place below a millisecond counts as that
// millisecond, so a time read from a text gives that text back).
// The three texts are "" for NaN, the infinities and years the calendar
// cannot hold.
std::string HumanReadable(double t);
// "2024-01-31T23:59:59.250Z".
std::string ISO(double t);
// The 11 octets of an SNMP DateAndTime in UTC, deciseconds truncated; also
// prints "TIME: <high>-<low>" with the two year octets on standard output.
std::string SNMPDateAndTime(double t);
// "2024-01-31 23:59:59[.fff]" read as UTC; throws std::invalid_argument
// naming the text and the form expected when the text is not such a time.
double TimeDoubleFromString(const std::string& ts);
// ptdbl moved by offset hours and minutes minutes (either may be negative);
// 0 when ptdbl is not a time PosixTime takes.
double TimeToDifferentTimeZoneFromDouble(double ptdbl, int minutes, int offset);
// not_a_date_time for NaN, the infinities and times outside the years 1400 to 9999.
boost::posix_time::ptime PosixTime(double t);
double FromPosixTime(const boost::posix_time::ptime& pt);

}  // namespace GlobalTime
