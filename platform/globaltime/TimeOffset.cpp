/*
 * Reads a basic ISO time by fixed positions and measures how far such a time lies from the local
 * clock. The syntax and the clock ranges are checked here, while Boost's date constructor refuses
 * days the calendar lacks.
 */
#include "TimeOffset.h"

#include <cctype>

namespace GlobalTime {

namespace {

// Checks the length first, so it can be called on a text of any size. `value` may be partly built
// when the result is false.
bool Digits(const std::string& text, std::size_t from, std::size_t count, int& value) {
  if (from + count > text.size()) return false;
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

bool ParseIsoBasicTime(const std::string& text, boost::posix_time::ptime& time) {
  int year, month, day, hours, minutes, seconds;
  if (!Digits(text, 0, 4, year) || !Digits(text, 4, 2, month) || !Digits(text, 6, 2, day) ||
      text.size() < 15 || text[8] != 'T' || !Digits(text, 9, 2, hours) ||
      !Digits(text, 11, 2, minutes) || !Digits(text, 13, 2, seconds))
    return false;
  // Needed because time_duration does not refuse such values but carries them over: 24 hours would
  // become the next day.
  if (hours > 23 || minutes > 59 || seconds > 59) return false;
  long microseconds = 0;
  if (text.size() > 15) {
    if (text[15] != '.' && text[15] != ',') return false;
    std::size_t digits = text.size() - 16;
    if (digits == 0 || digits > 9) return false;
    // The first digit counts 100000 microseconds, so ",5" gives 500000 and ",25" gives 250000.
    long scale = 100000;
    for (std::size_t i = 16; i < text.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
      microseconds += (text[i] - '0') * scale;  // digits past the sixth add nothing
      scale /= 10;
    }
  }
  try {
    time = boost::posix_time::ptime(boost::gregorian::date(year, month, day),
                                    boost::posix_time::time_duration(hours, minutes, seconds) +
                                        boost::posix_time::microseconds(microseconds));
  } catch (const std::exception&) {
    return false;  // no such day
  }
  return true;
}

long long ServerOffsetMilliseconds(const boost::posix_time::ptime& serverTime, int rttMilliseconds,
                                   const boost::posix_time::ptime& now) {
  // The halving is an integer division: a round trip of 3 adds 1 millisecond.
  return (serverTime + boost::posix_time::milliseconds(rttMilliseconds / 2) - now)
      .total_milliseconds();
}

}  // namespace GlobalTime
