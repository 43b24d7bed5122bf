// How one time server's answer becomes an offset from the local clock.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <string>

namespace GlobalTime {

// Reads "YYYYMMDDTHHMMSS" with an optional fraction after a point or a comma
// (as Boost writes it); false for anything else, an impossible date included.
bool ParseIsoBasicTime(const std::string& text, boost::posix_time::ptime& time);

// The server's time plus half the round trip, minus now, in whole
// milliseconds (truncated).
long long ServerOffsetMilliseconds(const boost::posix_time::ptime& serverTime, int rttMilliseconds,
                                   const boost::posix_time::ptime& now);

}  // namespace GlobalTime
