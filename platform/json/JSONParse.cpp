// Text to value: RapidJSON's SAX reader drives our builder, so no
// intermediate document is made.
#include "JSONBuilder.h"
#include "JSONObject.h"
#include "JSONReading.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace {

template <typename Stream>
JSONObject ParseStream(Stream& stream, size_t length) {
  JSONBuilder builder(JSONReading::kMaxDepth);
  rapidjson::Reader reader;
  rapidjson::ParseResult result = reader.Parse<JSONReading::kParseFlags>(stream, builder);
  char message[JSONReading::kMessageSize];
  size_t position = 0;
  if (JSONReading::DescribeFailure(result, stream.Tell(), length, builder.DepthExceeded(), builder.NumberTooBig(),
                                   message, position)) {
    throw JSONObject::ParseError(message, position);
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
