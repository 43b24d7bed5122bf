/*
 * Each method first turns a null value into the empty value of its type, then checks the type, and
 * only then converts. Every mismatch ends in Malformed, which names the command.
 */
#include "ReplyReading.h"

#include <cstdint>
#include <stdexcept>

namespace NServiceCall {

namespace {

// ArrayOf and ObjectOf return references, so their empty results must outlive the call; these
// shared constants do.
const JSONObject kEmptyArray = JSONObject::MakeArray();
const JSONObject kEmptyObject = JSONObject::MakeObject();

}  // namespace

void CReplyReader::Malformed() const { throw std::runtime_error(m_command + ": malformed reply"); }

std::string CReplyReader::TextOf(const JSONObject& value) const {
  if (value.IsNull()) return "";
  if (value.GetType() != JSONObject::JST_STRING) Malformed();
  return value.GetText();
}

bool CReplyReader::FlagOf(const JSONObject& value) const {
  if (value.IsNull()) return false;
  if (value.GetType() != JSONObject::JST_BOOL) Malformed();
  return value.toBool();
}

int CReplyReader::IntegerOf(const JSONObject& value) const {
  if (value.IsNull()) return 0;
  // The range is checked on the 64-bit value before narrowing: 2147483647 passes, 2147483648 is
  // malformed instead of wrapping.
  if (value.GetType() != JSONObject::JST_INT || value.IsUnsigned() || value.toInt64() < INT32_MIN ||
      value.toInt64() > INT32_MAX) {
    Malformed();
  }
  return static_cast<int>(value.toInt64());
}

double CReplyReader::NumberOf(const JSONObject& value) const {
  if (value.IsNull()) return 0;
  // Whole numbers count too, so 3 reads as 3.0.
  if (value.GetType() != JSONObject::JST_INT && value.GetType() != JSONObject::JST_DOUBLE) Malformed();
  return value.toDouble();
}

const JSONObject& CReplyReader::ArrayOf(const JSONObject& value) const {
  if (value.IsNull()) return kEmptyArray;
  if (value.GetType() != JSONObject::JST_ARRAY) Malformed();
  return value;
}

const JSONObject& CReplyReader::ObjectOf(const JSONObject& value) const {
  if (value.IsNull()) return kEmptyObject;
  if (value.GetType() != JSONObject::JST_OBJ) Malformed();
  return value;
}

}  // namespace NServiceCall
