/*
 * Turns numeric timestamps into calendar texts and hour slices, beside small text and number
 * conversions. Calendar reads pass through PtimeFromTimestamp, whose range check makes
 * MidnightTimestamp, NowParts and the slice builders throw alike. A zone is applied by shifting
 * the timestamp and reading the result as if it were UTC. The slice builders take their hour keys
 * from NowParts, so a change to its "dateHours" changes them all.
 */
#include "helpers.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace NTessaview {

namespace {

using boost::gregorian::date;
using boost::posix_time::ptime;

const ptime& Epoch() {
  static const ptime epoch(date(1970, 1, 1));
  return epoch;
}

// Whole seconds are taken as 64 bits, so the range is the one the calendar
// library holds (years 1400 to 9999) rather than that of a 32-bit count.
ptime PtimeFromTimestamp(double timestamp) {
  static const double first = static_cast<double>(
      (ptime(date(1400, 1, 1)) - Epoch()).total_seconds());
  // Midnight of the last day plus 86400 seconds is an excluded bound, so all of 9999-12-31 is
  // accepted.
  static const double afterLast = static_cast<double>(
      (ptime(date(9999, 12, 31)) - Epoch()).total_seconds() + 86400);
  // Written as a negation so that NaN, which fails both comparisons, is refused too; the cast
  // below is undefined for values out of range.
  if (!(timestamp >= first && timestamp < afterLast))
    throw std::out_of_range("Timestamp outside the years 1400 to 9999.");
  const long long s = static_cast<long long>(timestamp);
  // Both parts are cut toward zero, so they share a sign before 1970: -1.5 gives s = -1 and ms =
  // -500.
  const long long ms = static_cast<long long>(1000 * (timestamp - static_cast<double>(s)));
  return Epoch() + boost::posix_time::seconds(s) + boost::posix_time::milliseconds(ms);
}

double TimestampFromPtime(const ptime& time) {
  return static_cast<double>((time - Epoch()).total_milliseconds()) / 1000;
}

}  // namespace

std::string toupper(const std::string& s) {
  std::string result(s);
  // Without the unsigned char cast, bytes above 127 could reach std::toupper as negative values,
  // which is undefined.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string GetValueWithoutVcc(const std::string& valueAtVcc) {
  const std::string::size_type at = valueAtVcc.rfind('@');
  return at == std::string::npos ? valueAtVcc : valueAtVcc.substr(0, at);
}

std::string GetValueWithVcc(const std::string& valueAtVcc, const std::string& vcc) {
  if (vcc.empty()) return valueAtVcc;
  // An existing suffix is replaced, not added to: "ag1@v1" with "v2" gives "ag1@v2".
  return GetValueWithoutVcc(valueAtVcc) + "@" + vcc;
}

std::string FormatNamePart(const std::string& namePart) {
  return namePart.empty() ? std::string() : " " + namePart;
}

double PercentageValue(double value, double total) {
  return total <= 0 ? 0 : 100 * value / total;
}

int IntValue(const JSONObject& value) {
  switch (value.GetType()) {
    case JSONObject::JST_INT: {
      // An unsigned value is clamped unread, because one such as the largest uint64_t does not fit
      // int64_t.
      if (value.IsUnsigned()) return INT_MAX;
      const int64_t i = value.toInt64();
      return i > INT_MAX ? INT_MAX : i < INT_MIN ? INT_MIN : static_cast<int>(i);
    }
    case JSONObject::JST_DOUBLE: {
      const double d = std::trunc(value.toDouble());
      // NaN would fail both comparisons below and reach the undefined cast to int.
      if (std::isnan(d)) return 0;
      return d >= static_cast<double>(INT_MAX)   ? INT_MAX
             : d <= static_cast<double>(INT_MIN) ? INT_MIN
                                                 : static_cast<int>(d);
    }
    default:
      return 0;
  }
}

double MidnightTimestamp(double date) {
  return TimestampFromPtime(ptime(PtimeFromTimestamp(date).date()));
}

double TimezoneDate(double date, int offsetMinutes) { return date + 60.0 * offsetMinutes; }

double TimezoneToUtc(double date, int offsetMinutes) { return date - 60.0 * offsetMinutes; }

std::string datePartNumber(int number) {
  // One zero at most is added, so 7 gives "07" but -3 gives "0-3".
  return number <= 9 ? "0" + std::to_string(number) : std::to_string(number);
}

std::string makeDateKey(int day, int month, int year) {
  if (year > 0)
    return datePartNumber(year) + "-" + datePartNumber(month) + "-" + datePartNumber(day);
  return datePartNumber(month) + "-" + datePartNumber(day);
}

JSONObject NowParts(double now, int timezoneOffsetMinutes) {
  const double t = TimezoneDate(now, timezoneOffsetMinutes);
  const ptime local = PtimeFromTimestamp(t);
  const date day = local.date();
  const boost::posix_time::time_duration clock = local.time_of_day();
  // The library counts from Sunday as 0, so Sunday becomes 1 and Saturday 7.
  const int dayOfWeek = day.day_of_week().as_number() + 1;
  const int hours = static_cast<int>(clock.hours());
  const int minutes = static_cast<int>(clock.minutes());
  const int seconds = static_cast<int>(clock.seconds());
  const std::string dateText = makeDateKey(day.day(), day.month(), day.year());

  JSONObject parts = JSONObject::MakeObject();
  // This is the shifted local time, not now; passing it back in would apply the offset twice.
  parts["timestamp"] = JSONObject(t);
  parts["timezoneOffsetMinutes"] = JSONObject(timezoneOffsetMinutes);
  parts["dayOfWeekShort"] = JSONObject(std::to_string(dayOfWeek));
  parts["dayOfWeek"] = JSONObject(datePartNumber(dayOfWeek));
  parts["date"] = JSONObject(dateText);
  parts["dateHours"] = JSONObject(dateText + " " + datePartNumber(hours));
  parts["allYearsDate"] = JSONObject(makeDateKey(day.day(), day.month(), 0));
  parts["month"] = JSONObject(datePartNumber(day.year()) + "-" + datePartNumber(day.month()));
  parts["time"] = JSONObject(datePartNumber(hours) + ":" + datePartNumber(minutes) + ":" +
                             datePartNumber(seconds));
  parts["hours"] = JSONObject(hours);
  parts["minutes"] = JSONObject(minutes);
  return parts;
}

std::string HalfHourToHourSlice(const std::string& halfHourSlice) {
  const std::string::size_type first = halfHourSlice.find(':');
  if (first == std::string::npos) return halfHourSlice;
  const std::string::size_type second = halfHourSlice.find(':', first + 1);
  // Only texts with exactly two colons are shortened, so an hour slice already cut passes
  // unchanged.
  if (second == std::string::npos || halfHourSlice.find(':', second + 1) != std::string::npos)
    return halfHourSlice;
  return halfHourSlice.substr(0, first) + ":00";
}

std::vector<std::string> HalfHourSlices(double now, int lastDays) {
  std::vector<std::string> slices;
  // Both halves of the current hour are listed, even at 00:10 when 00:30 is still ahead.
  for (double t = MidnightTimestamp(now) - lastDays * 86400.0; now >= t; t += 3600) {
    const std::string dateHours = NowParts(t, 0)["dateHours"].toString();
    slices.push_back(dateHours + ":00:00");
    slices.push_back(dateHours + ":30:00");
  }
  return slices;
}

void MakeDayHourSlices(double now, int daysAgo, int offsetMinutes,
                       std::vector<std::string>& slices,
                       std::vector<std::string>& slicesView, std::string& daySliceView) {
  // The day is cut at local midnight and then moved back to UTC: 12:00 UTC at offset 330 is 17:30
  // local, so today starts at 18:30 UTC the day before.
  const double start =
      TimezoneToUtc(MidnightTimestamp(TimezoneDate(now, offsetMinutes)), offsetMinutes) -
      daysAgo * 86400.0;
  const double end = start + 86400;
  for (double t = start; t < end && t <= now; t += 3600) {
    const JSONObject utc = NowParts(t, 0);
    const JSONObject local = NowParts(t, offsetMinutes);
    // The key drops the minutes, so 18:30 UTC is filed under 18:00; both vectors grow together and
    // stay index-aligned.
    slices.push_back(utc["dateHours"].toString() + ":00");
    slicesView.push_back(local["dateHours"].toString() + ":00");
    // Set in the first pass only, so a day that lies ahead leaves the caller's text alone.
    if (t == start) daySliceView = local["date"].toString();
  }
}

void MakeLastDaysHourSlices(double now, int lastDays, int offsetMinutes,
                            std::vector<std::vector<std::string>>& slices,
                            std::vector<std::string>& slicesView) {
  for (int daysAgo = lastDays; daysAgo >= 0; --daysAgo) {
    // Fresh vectors for each day, because MakeDayHourSlices appends; the local hours are
    // discarded.
    std::vector<std::string> daySlices;
    std::vector<std::string> localSlices;
    std::string dayView;
    MakeDayHourSlices(now, daysAgo, offsetMinutes, daySlices, localSlices, dayView);
    slices.push_back(daySlices);
    slicesView.push_back(dayView);
  }
}

}  // namespace NTessaview
