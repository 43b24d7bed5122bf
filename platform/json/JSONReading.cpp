#include "JSONReading.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace JSONReading {

namespace {

// The host may have set a locale whose decimal point is not '.'.
locale_t CLocale() {
  static const locale_t s_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return s_locale;
}

}  // namespace

// RapidJSON's own full-precision conversion misreads numbers just beyond the
// double range, so the standard library (which rounds correctly) converts
// the text.
// Integers keep their 64-bit value as the reader would give it.
Number ReadNumber(const char* text, size_t length) {
  Number number;
  const char* end = text + length;
  const bool minus = text[0] == '-';
  if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
    uint64_t magnitude = 0;
    if (std::from_chars(text + minus, end, magnitude).ec == std::errc()) {
      const uint64_t lowest = static_cast<uint64_t>(1) << 63;
      if (!minus) {
        if (magnitude < lowest) {
          number.kind = Number::SIGNED;
          number.i = static_cast<int64_t>(magnitude);
        } else {
          number.kind = Number::UNSIGNED;
          number.u = magnitude;
        }
        return number;
      }
      if (magnitude <= lowest) {
        number.kind = Number::SIGNED;
        number.i = magnitude == lowest ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
        return number;
      }
    }
  }
  // from_chars rounds correctly like the C library, and is faster; it
  // leaves underflows and overflows to strtod, which says what they become.
  if (std::from_chars(text, end, number.d).ec != std::errc()) {
    number.d = strtod_l(text, nullptr, CLocale());  // the text ends at the reader's terminating zero
  }
  number.kind = std::isfinite(number.d) ? Number::REAL : Number::TOO_BIG;
  return number;
}

bool DescribeFailure(const rapidjson::ParseResult& result, size_t streamPosition, size_t length,
                     bool depthExceeded, bool numberTooBig, char (&message)[kMessageSize],
                     size_t& position) {
  if (depthExceeded) {
    position = streamPosition;
    snprintf(message, kMessageSize, "JSON parse error at offset %zu: nesting deeper than %zu levels", position,
             kMaxDepth);
  } else if (numberTooBig) {
    position = result.Offset();
    snprintf(message, kMessageSize, "JSON parse error at offset %zu: %s", position,
             rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig));
  } else if (!result) {
    position = result.Offset();
    snprintf(message, kMessageSize, "JSON parse error at offset %zu: %s", position,
             rapidjson::GetParseError_En(result.Code()));
  } else if (streamPosition != length) {
    // The reader takes a zero byte for the end of the text; anything after
    // one is not JSON.
    position = streamPosition;
    snprintf(message, kMessageSize, "JSON parse error at offset %zu: zero byte outside a string", position);
  } else {
    return false;
  }
  return true;
}

}  // namespace JSONReading
