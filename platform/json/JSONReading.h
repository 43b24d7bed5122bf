// What every reader of JSON text shares: RapidJSON's flags, the nesting
// limit, how a number's text becomes a value and the wording of parse errors.
// JSONObject's parser and the direct text-to-Lua reader (platform/luajson)
// both use it, so their values and messages cannot drift apart.
#pragma once

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>

namespace JSONReading {

// Hostile input must not be able to exhaust the stack of the recursive reader.
const size_t kMaxDepth = 512;
// Numbers come as text, converted by ReadNumber.
const unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag;

// One number: an integer that fits 64 bits keeps its exact value; anything
// else is a finite double. TOO_BIG: the text does not fit a finite double.
struct Number {
  enum Kind { SIGNED, UNSIGNED, REAL, TOO_BIG } kind;
  union {
    int64_t i;
    uint64_t u;  // above INT64_MAX only
    double d;
  };
};

// `text` is a number as the reader checked it, followed by a zero byte.
Number ReadNumber(const char* text, size_t length);

// The outcome of one read of `length` bytes, in the words of
// JSONObject::ParseError. Returns false when the read succeeded; otherwise
// writes the message (at most kMessageSize bytes with its zero) and the
// byte offset. `streamPosition` is where the reader stopped.
const size_t kMessageSize = 160;
bool DescribeFailure(const rapidjson::ParseResult& result, size_t streamPosition, size_t length,
                     bool depthExceeded, bool numberTooBig, char (&message)[kMessageSize],
                     size_t& position);

}  // namespace JSONReading
