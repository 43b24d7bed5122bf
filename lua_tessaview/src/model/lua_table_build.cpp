/*
 * Turns a time in seconds since 1970 into date and time text and pushes it as one Lua string.
 * Ordinary times are split by integer arithmetic and written digit by digit into a stack buffer.
 */
#include "lua_table_build.h"

#include <cmath>
#include <cstdint>

#include "TimeTexts.h"

namespace NTessaview {

namespace {

// Collects digits from the lowest up, then copies them reversed, padding with zeros to `width`: 7
// at width 2 gives "07". `value` must not be negative. Returns the position after the last digit,
// so calls chain; no terminator is written.
char* Digits(char* out, int64_t value, int width) {
  char reversed[24];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 || count < width);
  while (count > 0) *out++ = reversed[--count];
  return out;
}

}  // namespace

void PushTimeText(lua_State* L, double t) {
  if (!std::isfinite(t)) {
    lua_pushliteral(L, "");
    return;
  }
  // Years 1 to 9999; others (rare) go through the library itself.
  if (t < -62135596800.0 || t >= 253402300800.0) {
    const std::string text = GlobalTime::HumanReadable(t);
    lua_pushlstring(L, text.data(), text.size());
    return;
  }
  // The library's own split, so both texts agree to the millisecond.
  const GlobalTime::Seconds split = GlobalTime::SplitSeconds(t);
  const int milliseconds = split.milliseconds;
  const int64_t seconds = static_cast<int64_t>(split.whole);
  int64_t days = seconds / 86400;
  int64_t secondOfDay = seconds % 86400;
  // Division cuts toward zero, so times before 1970 need a step back: -1 becomes day -1, second
  // 86399.
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 in the proleptic Gregorian calendar.
  const int64_t z = days + 719468;
  // Eras of 400 years (146097 days) start on 1 March, which puts the leap day last. Day 0 gives
  // era 4, yearOfEra 369, dayOfYear 306, hence 1970-01-01.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  char text[32];
  char* out = Digits(text, year, 1);
  *out++ = '-';
  out = Digits(out, month, 2);
  *out++ = '-';
  out = Digits(out, day, 2);
  *out++ = ' ';
  out = Digits(out, secondOfDay / 3600, 2);
  *out++ = ':';
  out = Digits(out, secondOfDay / 60 % 60, 2);
  *out++ = ':';
  out = Digits(out, secondOfDay % 60, 2);
  *out++ = '.';
  out = Digits(out, milliseconds, 3);
  lua_pushlstring(L, text, static_cast<size_t>(out - text));
}

}  // namespace NTessaview
