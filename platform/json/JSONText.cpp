// The check reads the text with the reader, limits and number rules of
// StaticParse (JSONReading) but builds nothing, so it costs a fraction of a
// parse and allocates nothing beyond the reader's own stack.
#include "JSONText.h"

#include "JSONReading.h"

#include <rapidjson/reader.h>

#include <utility>

namespace {

class CheckingHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CheckingHandler> {
public:
  // BaseReaderHandler sends the events without a method of their own here; with numbers delivered
  // as raw text, that leaves null.
  bool Default() {
    Root(JSONObject::JST_NULL);
    return true;
  }
  bool Bool(bool) {
    Root(JSONObject::JST_BOOL);
    return true;
  }
  // Object names arrive here too, as the base class passes Key on to String. They cannot disturb
  // the type, because StartObject has already set it.
  bool String(const char*, rapidjson::SizeType, bool) {
    Root(JSONObject::JST_STRING);
    return true;
  }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    Root(JSONObject::JST_INT);
    if (JSONReading::ReadNumber(text, length).kind == JSONReading::Number::TOO_BIG) {
      numberTooBig = true;
      return false;
    }
    return true;
  }
  bool StartObject() { return Open(JSONObject::JST_OBJ); }
  bool StartArray() { return Open(JSONObject::JST_ARRAY); }
  bool EndObject(rapidjson::SizeType) {
    // Undoes the count made by Open, so siblings do not add up: "[[],[]]" reaches depth 2, not 3.
    --depth;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth;
    return true;
  }

  size_t depth = 0;
  bool depthExceeded = false;
  bool numberTooBig = false;
  bool rooted = false;
  JSONObject::JSONType rootType = JSONObject::JST_NULL;

private:
  // The outermost value is reported before anything inside it, so the first call has the root's
  // type and later ones must not replace it.
  void Root(JSONObject::JSONType type) {
    if (!rooted) {
      rooted = true;
      rootType = type;
    }
  }
  bool Open(JSONObject::JSONType type) {
    Root(type);
    // Tested before counting: the 512th open bracket passes and brings depth to 512, the 513th is
    // refused.
    if (depth >= JSONReading::kMaxDepth) {
      depthExceeded = true;
      return false;
    }
    ++depth;
    return true;
  }
};

}  // namespace

JSONText JSONText::Check(std::string text) {
  CheckingHandler handler;
  rapidjson::Reader reader;
  rapidjson::StringStream stream(text.c_str());  // ends with a zero byte, as StaticParse reads it
  const rapidjson::ParseResult result = reader.Parse<JSONReading::kParseFlags>(stream, handler);
  char message[JSONReading::kMessageSize];
  size_t position = 0;
  if (JSONReading::DescribeFailure(result, stream.Tell(), text.size(), handler.depthExceeded,
                                   handler.numberTooBig, message, position)) {
    throw JSONObject::ParseError(message, position);
  }
  JSONText checked;
  // Must come last, since the stream reads from this string's buffer and the length check needs
  // its size.
  checked.m_text = std::move(text);
  checked.m_rootType = handler.rootType;
  return checked;
}

JSONObject JSONText::Parse() const {
  // Check refuses an empty text, so here it means a default-made JSONText, which StaticParse would
  // throw on.
  return m_text.empty() ? JSONObject() : JSONObject::StaticParse(m_text);
}
