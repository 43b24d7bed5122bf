// Any bytes as a time server's answer: read as the client reads it, and
// turned into an offset from a fixed local time, the earliest and latest
// times the calendar holds among them. Nothing may crash or overflow.
#include "TimeOffset.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdint>
#include <string>

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ptime nows[] = {time_from_string("2024-01-31 23:59:58.5"),
                               time_from_string("1400-01-01 00:00:00"),
                               time_from_string("9999-12-31 23:59:59.999999")};
  ptime serverTime;
  if (!GlobalTime::ParseIsoBasicTime(std::string(reinterpret_cast<const char*>(data), size), serverTime))
    return 0;
  for (const ptime& now : nows)
    for (int rtt : {0, 7, 10000}) GlobalTime::ServerOffsetMilliseconds(serverTime, rtt, now);
  return 0;
}
