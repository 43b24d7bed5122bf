// Builds one JSONObject from a stream of events (the SAX form that RapidJSON's
// reader emits): scalars, keys, and the starts and ends of objects and
// arrays. Finished values wait on a scratch stack until their container ends,
// so every array gets its exact size and every object one block for all its
// member values (each member's shared pointer shares that block) instead of
// an allocation per member.
//
// Everything it holds is freed with the builder, also when the events stop
// half way.
#pragma once

#include "JSONObject.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class JSONBuilder {
public:
  // StartObject and StartArray refuse to open more than `maxDepth` levels.
  explicit JSONBuilder(size_t maxDepth = std::numeric_limits<size_t>::max());

  bool Null();
  bool Bool(bool value);
  bool Int(int value);
  bool Uint(unsigned value);
  bool Int64(int64_t value);
  bool Uint64(uint64_t value);
  bool Double(double value);
  // A number's text as the reader checked it; refuses (and remembers) one
  // that does not fit a finite double.
  bool RawNumber(const char* text, size_t length, bool copy = true);
  bool String(const char* bytes, size_t length, bool copy = true);
  bool Key(const char* bytes, size_t length, bool copy = true);  // before each member value
  bool StartObject();
  bool EndObject(size_t memberCount);  // members are the last memberCount key and value pairs
  bool StartArray();
  bool EndArray(size_t elementCount);

  size_t Depth() const { return m_depth; }
  bool DepthExceeded() const { return m_depthExceeded; }
  bool NumberTooBig() const { return m_numberTooBig; }
  // The finished value (null when nothing was built).
  JSONObject Take();

private:
  bool Open();

  std::vector<JSONObject> m_values;
  std::vector<std::string> m_keys;
  size_t m_depth = 0;
  size_t m_maxDepth;
  bool m_depthExceeded = false;
  bool m_numberTooBig = false;
};
