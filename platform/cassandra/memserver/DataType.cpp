/*
 * Turns a marshal type name into an immutable tree of types, then uses that tree to order and
 * check encoded values. Parse builds the tree, calling itself for the components of a composite.
 * Compare and Validate choose by kind; for a composite they walk the packed bytes and call back
 * into each component's type. Validation reports a problem as returned text, whereas a bad type
 * name throws.
 */
#include "DataType.h"

#include <cstring>
#include <stdexcept>

namespace memcassandra {

namespace {

const char* const PREFIX = "org.apache.cassandra.db.marshal.";

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

int CompareBytes(const std::string& a, const std::string& b) {
  int order = a.compare(b);  // char_traits<char>::compare orders bytes unsigned
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Meant for exactly eight bytes. Shorter input is not sign-extended: eight 0xff bytes give -1, but
// a single 0xff gives 255. Unsigned arithmetic keeps the shifts well defined.
int64_t ReadLong(const std::string& bytes) {
  uint64_t bits = 0;
  for (unsigned char byte : bytes) bits = (bits << 8) | byte;
  return static_cast<int64_t>(bits);
}

bool IsUtf8(const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char c = text[i];
    size_t extra;
    uint32_t code;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xe0) == 0xc0) { extra = 1; code = c & 0x1f; }
    else if ((c & 0xf0) == 0xe0) { extra = 2; code = c & 0x0f; }
    else if ((c & 0xf8) == 0xf0) { extra = 3; code = c & 0x07; }
    else return false;
    // The last continuation byte sits at i + extra, so that index must lie inside the text. A lone
    // 0xc3 at the end has i + 1 == n and is refused.
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char next = text[i + k];
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    // Smallest code point that needs each number of extra bytes, indexed by extra. It rejects
    // overlong forms: c0 80 decodes to 0, below 0x80. The test below also rejects surrogates, such
    // as ed a0 80 (0xd800), and codes past 0x10ffff.
    static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < minimum[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

// Splits "A,B(C,D),E" at the top-level commas.
std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> parts;
  int depth = 0;
  std::string current;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // Runs even for empty text, which yields one empty part. Parse then refuses "CompositeType()",
  // so a parsed composite has at least one component.
  parts.push_back(Trim(current));
  return parts;
}

}  // namespace

CDataType::CDataType(Kind kind, std::vector<std::shared_ptr<const CDataType>> components)
    : m_kind(kind), m_components(std::move(components)) {
  // Indexed by Kind, so the order must match the enum.
  static const char* const names[] = {"BytesType", "AsciiType", "UTF8Type", "LongType", "CounterColumnType",
                                      "CompositeType"};
  m_fullName = std::string(PREFIX) + names[kind];
  if (kind == COMPOSITE) {
    m_fullName += "(";
    for (size_t i = 0; i < m_components.size(); ++i) m_fullName += (i ? "," : "") + m_components[i]->FullName();
    m_fullName += ")";
  }
}

std::shared_ptr<const CDataType> CDataType::Parse(const std::string& name) {
  std::string text = Trim(name);
  // The constructor puts the prefix back, so both spellings end up with the same full name.
  if (text.compare(0, std::strlen(PREFIX), PREFIX) == 0) text = text.substr(std::strlen(PREFIX));
  static const struct {
    const char* name;
    Kind kind;
  } simple[] = {{"BytesType", BYTES}, {"AsciiType", ASCII}, {"UTF8Type", UTF8}, {"LongType", LONG},
                {"CounterColumnType", COUNTER}};
  for (const auto& entry : simple)
    if (text == entry.name) return std::shared_ptr<const CDataType>(new CDataType(entry.kind, {}));
  const std::string composite = "CompositeType(";
  if (text.compare(0, composite.size(), composite) == 0 && text.size() > composite.size() && text.back() == ')') {
    std::vector<std::shared_ptr<const CDataType>> components;
    for (const std::string& part : SplitArguments(text.substr(composite.size(), text.size() - composite.size() - 1))) {
      auto component = Parse(part);
      if (component->m_kind == COUNTER) throw std::invalid_argument("CounterColumnType cannot be a composite component");
      components.push_back(component);
    }
    // The constructor is private, which std::make_shared could not reach, hence the explicit new.
    return std::shared_ptr<const CDataType>(new CDataType(COMPOSITE, std::move(components)));
  }
  throw std::invalid_argument("Unknown or unsupported type '" + name + "'");
}

// Returns -1, 0 or 1. LongType compares as signed numbers, because by bytes -1 (ff...) would sort
// after 1 (00...01). Counters take the byte order of the default branch.
int CDataType::Compare(const std::string& a, const std::string& b) const {
  switch (m_kind) {
    case LONG:
      // An empty value sorts first, as in Cassandra.
      if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : -1) : 1;
      {
        int64_t x = ReadLong(a), y = ReadLong(b);
        return x < y ? -1 : (x > y ? 1 : 0);
      }
    case COMPOSITE:
      return CompareComposite(a, b);
    default:
      return CompareBytes(a, b);
  }
}

// Component by component with each component's type, then by the
// end-of-component byte (signed), as Cassandra's CompositeType does; this is
// what makes a prefix with end byte 1 sort after everything it prefixes.
int CDataType::CompareComposite(const std::string& a, const std::string& b) const {
  if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : -1) : 1;
  size_t i = 0, j = 0, index = 0;
  while (i < a.size() && j < b.size()) {
    // Each component is a two-byte big-endian length, the value and an end byte, so three bytes is
    // the minimum. "ab" is 00 02 61 62 00. Malformed remainders fall back to byte order, and
    // checking here first keeps the unsigned subtractions below from wrapping.
    if (a.size() - i < 3 || b.size() - j < 3) return CompareBytes(a.substr(i), b.substr(j));
    size_t la = (static_cast<unsigned char>(a[i]) << 8) | static_cast<unsigned char>(a[i + 1]);
    size_t lb = (static_cast<unsigned char>(b[j]) << 8) | static_cast<unsigned char>(b[j + 1]);
    if (a.size() - i - 2 < la + 1 || b.size() - j - 2 < lb + 1) return CompareBytes(a.substr(i), b.substr(j));
    // Components beyond the declared ones use the last type; back() relies on the list not being
    // empty.
    const CDataType& type = index < m_components.size() ? *m_components[index] : *m_components.back();
    int order = type.Compare(a.substr(i + 2, la), b.substr(j + 2, lb));
    if (order != 0) return order;
    // Signed, so 0xff is -1 and sorts before 0 instead of after 1.
    signed char ea = static_cast<signed char>(a[i + 2 + la]);
    signed char eb = static_cast<signed char>(b[j + 2 + lb]);
    if (ea != eb) return ea < eb ? -1 : 1;
    i += la + 3;
    j += lb + 3;
    ++index;
  }
  // Everything shared was equal, so the value with components left over sorts after the shorter
  // one.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string CDataType::Validate(const std::string& bytes) const {
  switch (m_kind) {
    case ASCII:
      for (unsigned char c : bytes)
        if (c > 0x7f) return "Invalid byte for ascii: " + std::to_string(c);
      return "";
    case UTF8:
      return IsUtf8(bytes) ? "" : "String didn't validate.";
    case LONG:
    case COUNTER:
      if (bytes.size() != 8 && !bytes.empty())
        return "Expected 8 or 0 byte long (" + std::to_string(bytes.size()) + ")";
      return "";
    case COMPOSITE:
      return ValidateComposite(bytes);
    default:
      return "";
  }
}

// Accepts fewer components than declared, even none, but not more. The end byte must be present,
// though its value is not checked. For 00 02 61 the length is 2 with one byte left, so component 0
// is reported as too short.
std::string CDataType::ValidateComposite(const std::string& bytes) const {
  size_t i = 0, index = 0;
  while (i < bytes.size()) {
    if (index >= m_components.size()) return "Too many components in composite value";
    if (bytes.size() - i < 2) return "Not enough bytes to read value size of component " + std::to_string(index);
    size_t length = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
    if (bytes.size() - i - 2 < length) return "Not enough bytes to read value of component " + std::to_string(index);
    if (bytes.size() - i - 2 - length < 1) return "Not enough bytes to read the end-of-component byte of component " + std::to_string(index);
    std::string reason = m_components[index]->Validate(bytes.substr(i + 2, length));
    if (!reason.empty()) return "component " + std::to_string(index) + ": " + reason;
    i += length + 3;
    ++index;
  }
  return "";
}

}  // namespace memcassandra
