// Text to value: RapidJSON's SAX reader drives our builder, so no
// intermediate document is made.
#include "JSONBuilder.h"
#include "JSONObject.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace {

// Hostile input must not be able to exhaust the stack of the recursive reader.
const size_t kMaxDepth = 512;
// Numbers come as text to the builder, which converts them (see RawNumber).
const unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag;

template <typename Stream>
JSONObject ParseStream(Stream& stream, size_t length) {
  JSONBuilder builder(kMaxDepth);
  rapidjson::Reader reader;
  rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, builder);
  if (builder.DepthExceeded()) {
    throw JSONObject::ParseError("JSON parse error at offset " + std::to_string(stream.Tell()) +
                                     ": nesting deeper than " + std::to_string(kMaxDepth) + " levels",
                                 stream.Tell());
  }
  if (builder.NumberTooBig()) {
    throw JSONObject::ParseError("JSON parse error at offset " + std::to_string(result.Offset()) + ": " +
                                     rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig),
                                 result.Offset());
  }
  if (!result) {
    throw JSONObject::ParseError("JSON parse error at offset " + std::to_string(result.Offset()) +
                                     ": " + rapidjson::GetParseError_En(result.Code()),
                                 result.Offset());
  }
  // The reader takes a zero byte for the end of the text; anything after one
  // is not JSON.
  if (stream.Tell() != length) {
    throw JSONObject::ParseError("JSON parse error at offset " + std::to_string(stream.Tell()) +
                                     ": zero byte outside a string",
                                 stream.Tell());
  }
  return builder.Take();
}

}  // namespace

JSONObject JSONObject::StaticParse(const std::string& text) {
  rapidjson::StringStream stream(text.c_str());  // c_str() ends with a zero byte
  return ParseStream(stream, text.size());
}

JSONObject JSONObject::StaticParse(const char* bytes, size_t length) {
  rapidjson::MemoryStream stream(bytes, length);
  return ParseStream(stream, length);
}
