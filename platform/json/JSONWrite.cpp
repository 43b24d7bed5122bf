// Value to text through RapidJSON's writers. Texts are written byte for byte
// (no encoding check), so invalid UTF-8 comes back out as it went in.
#include "JSONObject.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

namespace {

// A template because RapidJSON's writers have no virtual methods: through a plain Writer
// reference, PrettyWriter's indentation would be lost.
template <typename Writer>
void Write(Writer& writer, const JSONObject& value) {
  switch (value.GetType()) {
    case JSONObject::JST_NULL: writer.Null(); break;
    case JSONObject::JST_BOOL: writer.Bool(value.toBool()); break;
    case JSONObject::JST_INT:
      // Values above INT64_MAX need their own call, as toInt64 throws for them.
      if (value.IsUnsigned()) {
        writer.Uint64(value.toUInt64());
      } else {
        writer.Int64(value.toInt64());
      }
      break;
    case JSONObject::JST_DOUBLE: {
      double real = value.toDouble();
      // Double refuses such values only after writing the separator, which would leave {"x":}
      // behind.
      if (std::isfinite(real)) {
        writer.Double(real);
      } else {
        writer.Null();  // JSON has no NaN or infinities
      }
      break;
    }
    case JSONObject::JST_STRING: {
      const std::string& text = value.GetText();
      writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
      break;
    }
    case JSONObject::JST_ARRAY:
      writer.StartArray();
      for (size_t i = 0, n = value.Size(); i < n; ++i) {
        // Recurses once per nesting level, so the stack used grows with the depth of the value.
        Write(writer, value[static_cast<int>(i)]);
      }
      writer.EndArray();
      break;
    case JSONObject::JST_OBJ:
      writer.StartObject();
      for (const JSONObject::Member& member : value) {
        writer.Key(member.first.data(), static_cast<rapidjson::SizeType>(member.first.size()));
        Write(writer, *member.second);
      }
      writer.EndObject();
      break;
  }
}

}  // namespace

std::string JSONObject::Stringify(bool indent) const {
  rapidjson::StringBuffer buffer;
  if (indent) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    Write(writer, *this);
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    Write(writer, *this);
  }
  // Copies the text out before the buffer is destroyed.
  return std::string(buffer.GetString(), buffer.GetSize());
}
