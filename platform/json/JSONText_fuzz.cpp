// Any bytes through StaticParse and through JSONText::Check: both accept the
// same texts, a checked text names the parsed value's type, and both refuse
// the others with the same message and offset.
#include "JSONText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool SameType(JSONObject::JSONType parsed, JSONObject::JSONType checked) {
  // The check does not tell integers from reals.
  if (parsed == JSONObject::JST_DOUBLE) parsed = JSONObject::JST_INT;
  return parsed == checked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool parsed = false;
  JSONObject value;
  std::string parseError;
  size_t parsePosition = 0;
  try {
    value = JSONObject::StaticParse(text);
    parsed = true;
  } catch (const JSONObject::ParseError& error) {
    parseError = error.what();
    parsePosition = error.Position();
  }
  try {
    const JSONText checked = JSONText::Check(text);
    if (!parsed || !SameType(value.GetType(), checked.RootType()) || checked.Text() != text) std::abort();
  } catch (const JSONObject::ParseError& error) {
    if (parsed || parseError != error.what() || parsePosition != error.Position()) std::abort();
  }
  return 0;
}
