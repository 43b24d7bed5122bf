/*
 * Turns a reader's events into one JSONObject by means of two stacks: scalars and finished
 * containers go on m_values, member names on m_keys. A start event only raises m_depth; the
 * matching end event takes as many of the last values as its count says, wraps them and pushes the
 * container back as a single value. An event that returns false asks the reader to stop. Take
 * hands over the last value on the stack.
 */
#include "JSONBuilder.h"

#include "JSONReading.h"

#include <iterator>
#include <new>

JSONBuilder::JSONBuilder(size_t maxDepth) : m_maxDepth(maxDepth) {}

bool JSONBuilder::Null() { m_values.emplace_back(); return true; }
bool JSONBuilder::Bool(bool value) { m_values.emplace_back(value); return true; }
bool JSONBuilder::Int(int value) { m_values.emplace_back(static_cast<int64_t>(value)); return true; }
bool JSONBuilder::Uint(unsigned value) { m_values.emplace_back(static_cast<int64_t>(value)); return true; }
bool JSONBuilder::Int64(int64_t value) { m_values.emplace_back(value); return true; }
bool JSONBuilder::Uint64(uint64_t value) { m_values.emplace_back(value); return true; }
bool JSONBuilder::Double(double value) { m_values.emplace_back(value); return true; }

bool JSONBuilder::RawNumber(const char* text, size_t length, bool) {
  const JSONReading::Number number = JSONReading::ReadNumber(text, length);
  switch (number.kind) {
    case JSONReading::Number::SIGNED: m_values.emplace_back(number.i); break;
    case JSONReading::Number::UNSIGNED: m_values.emplace_back(number.u); break;
    case JSONReading::Number::REAL: m_values.emplace_back(number.d); break;
    // Nothing is pushed here; the flag lets a caller tell this stop from one caused by depth.
    case JSONReading::Number::TOO_BIG: m_numberTooBig = true; return false;
  }
  return true;
}

bool JSONBuilder::String(const char* bytes, size_t length, bool) {
  m_values.emplace_back(bytes, length);
  return true;
}

bool JSONBuilder::Key(const char* bytes, size_t length, bool) {
  m_keys.emplace_back(bytes, length);
  return true;
}

bool JSONBuilder::Open() {
  // With m_maxDepth 2, "[[" opens both levels and a third start finds m_depth at 2 and is refused,
  // leaving m_depth at 2.
  if (m_depth >= m_maxDepth) {
    m_depthExceeded = true;
    return false;
  }
  ++m_depth;
  return true;
}

bool JSONBuilder::StartObject() { return Open(); }
bool JSONBuilder::StartArray() { return Open(); }

bool JSONBuilder::EndArray(size_t elementCount) {
  // For [1,[2,3]] the inner end finds 1, 2, 3 stacked and takes the last two, leaving 1 and [2,3]
  // for the outer end.
  auto first = m_values.end() - static_cast<ptrdiff_t>(elementCount);
  JSONObject array;
  new (&array.m_value.array)
      JSONObject::JSONArray(std::make_move_iterator(first), std::make_move_iterator(m_values.end()));
  // The tag is set only once the vector exists, because Destroy trusts the tag to say what to
  // free.
  array.m_type = JSONObject::JST_ARRAY;
  m_values.erase(first, m_values.end());
  m_values.push_back(std::move(array));
  --m_depth;
  return true;
}

bool JSONBuilder::EndObject(size_t memberCount) {
  auto firstValue = m_values.end() - static_cast<ptrdiff_t>(memberCount);
  auto firstKey = m_keys.end() - static_cast<ptrdiff_t>(memberCount);
  auto block = std::make_shared<std::vector<JSONObject>>(std::make_move_iterator(firstValue),
                                                         std::make_move_iterator(m_values.end()));
  m_values.erase(firstValue, m_values.end());
  JSONObject object = JSONObject::MakeObject();
  JSONObject::Members& members = object.m_value.members;
  // Inner objects have already removed their own names, so the last memberCount keys and values
  // pair up by index.
  for (size_t i = 0; i < memberCount; ++i) {
    JSONObject* value = &(*block)[i];
    // Texts written from our own values come with their names in order,
    // so the hint at the end usually holds.
    auto placed = members.emplace_hint(members.end(), std::move(firstKey[i]),
                                       std::shared_ptr<JSONObject>(block, value));
    // For {"a":1,"a":2} the second emplace_hint returns the existing entry, which points at slot 0
    // and not slot 1, so it is repointed.
    if (placed->second.get() != value) {
      placed->second = std::shared_ptr<JSONObject>(block, value);  // a repeated name: the last wins
    }
  }
  m_keys.erase(firstKey, m_keys.end());
  m_values.push_back(std::move(object));
  --m_depth;
  return true;
}

JSONObject JSONBuilder::Take() {
  if (m_values.empty()) {
    return JSONObject();
  }
  JSONObject value = std::move(m_values.back());
  m_values.clear();
  m_keys.clear();
  return value;
}
