/*
 * Implements the value's storage, access, typed reads and equality. m_type says which member of
 * the union is alive: constructors and the copy and move helpers build that member with placement
 * new, and Destroy ends it by the same tag, so tag and storage must change together. Writing calls
 * may turn a null value into an object or array, while reads leave the type alone. The typed reads
 * convert where the value fits and otherwise throw TypeError.
 */
#include "JSONObject.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Shared empty containers for iterating values that hold none; never written.
JSONObject::Members& EmptyMembers() {
  // One static map serves both begin and end, so the two iterators belong to the same container
  // and compare equal.
  static JSONObject::Members s_empty;
  return s_empty;
}

// Lets GetText return a reference even for values that hold no text.
const std::string& EmptyText() {
  static const std::string s_empty;
  return s_empty;
}

// A text converts to a number only when every byte of it is part of the number.
template <typename T>
bool WholeTextAs(const std::string& text, T& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars skips no white space: "42" ends at last and passes, "42 " stops one byte early and
  // fails. Empty text and numbers out of range for T report an error in ec.
  auto result = std::from_chars(first, last, out);
  return result.ec == std::errc() && result.ptr == last;
}

// Both powers are exact as doubles, while INT64_MAX and UINT64_MAX are not and would round up to
// them; range checks therefore use "less than" against these.
const double kTwoPow63 = 9223372036854775808.0;
const double kTwoPow64 = 18446744073709551616.0;

}  // namespace

const JSONObject JSONObject::Null;

JSONObject::JSONObject() {}

JSONObject::JSONObject(int value) : m_type(JST_INT) { m_value.i = value; }

JSONObject::JSONObject(int64_t value) : m_type(JST_INT) { m_value.i = value; }

// The flag is set only above INT64_MAX, so 5 given as uint64_t is stored just like 5 given as
// int64_t and the two compare equal.
JSONObject::JSONObject(uint64_t value) : m_type(JST_INT) {
  m_value.u = value;
  m_unsigned = value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
}

JSONObject::JSONObject(double value) : m_type(JST_DOUBLE) { m_value.d = value; }

JSONObject::JSONObject(bool value) : m_type(JST_BOOL) { m_value.b = value; }

// A null pointer gives a null value, not an empty string. The text ends at its first zero byte;
// the constructor taking a length keeps such bytes.
JSONObject::JSONObject(const char* text) {
  if (text != nullptr) {
    new (&m_value.text) std::string(text);
    m_type = JST_STRING;
  }
}

JSONObject::JSONObject(const char* bytes, size_t length) : m_type(JST_STRING) {
  new (&m_value.text) std::string(bytes, length);
}

JSONObject::JSONObject(const std::string& text) : m_type(JST_STRING) {
  new (&m_value.text) std::string(text);
}

JSONObject::JSONObject(const JSONArray& array) : m_type(JST_ARRAY) {
  new (&m_value.array) JSONArray(array);
}

JSONObject::JSONObject(const JSONObject& other) { CopyFrom(other); }

// Being noexcept lets std::vector move its elements when it grows; otherwise it would copy each of
// them deeply.
JSONObject::JSONObject(JSONObject&& other) noexcept { MoveFrom(other); }

// Copying is the step that can throw, and it runs before Destroy, so a failed assignment leaves
// this value as it was.
JSONObject& JSONObject::operator=(const JSONObject& other) {
  if (this != &other) {
    // Copy first: other may live inside this value.
    JSONObject copy(other);
    Destroy();
    MoveFrom(copy);
  }
  return *this;
}

JSONObject& JSONObject::operator=(JSONObject&& other) noexcept {
  if (this != &other) {
    // Take other out first: it may live inside this value.
    JSONObject taken(std::move(other));
    // In v = std::move(v["a"]) this frees the map that holds other, which is why its content
    // already sits in taken.
    Destroy();
    MoveFrom(taken);
  }
  return *this;
}

JSONObject::~JSONObject() { Destroy(); }

// Storage's own destructor is empty, so the live string, vector or map must be ended here by hand.
// The value is left as a plain null, which makes a second call harmless; m_diffState is not
// touched.
void JSONObject::Destroy() noexcept {
  switch (m_type) {
    case JST_STRING: m_value.text.~basic_string(); break;
    case JST_ARRAY: m_value.array.~JSONArray(); break;
    case JST_OBJ: m_value.members.~Members(); break;
    default: break;
  }
  m_type = JST_NULL;
  m_unsigned = false;
  m_value.i = 0;
}

// This value must hold no live string, array or map on entry, because placement new would
// overwrite it without freeing it. Assignment calls Destroy first; constructors start from a null
// value.
void JSONObject::CopyFrom(const JSONObject& other) {
  switch (other.m_type) {
    case JST_STRING: new (&m_value.text) std::string(other.m_value.text); break;
    case JST_ARRAY: new (&m_value.array) JSONArray(other.m_value.array); break;
    case JST_OBJ:
      new (&m_value.members) Members();
      m_type = JST_OBJ;  // so that a throw below frees what was copied
      if (!other.m_value.members.empty()) {
        // One block holds the copied member values; each member's pointer
        // shares it, which saves an allocation per member.
        auto block = std::make_shared<std::vector<JSONObject>>();
        block->reserve(other.m_value.members.size());
        for (const Member& member : other.m_value.members) {
          // Copying an element calls CopyFrom again for its inner values, which makes the copy
          // deep. The block is filled completely before any pointer into it is taken, since growth
          // would move the elements.
          block->push_back(*member.second);
        }
        size_t i = 0;
        for (const Member& member : other.m_value.members) {
          // Both loops walk the same sorted map, so i matches each name to its value and the end
          // hint is right each time.
          m_value.members.emplace_hint(m_value.members.end(), member.first,
                                       std::shared_ptr<JSONObject>(block, &(*block)[i++]));
        }
      }
      break;
    // Integers, reals and booleans lie within the same eight bytes, so copying u carries any of
    // them.
    default: m_value.u = other.m_value.u; break;
  }
  m_type = other.m_type;
  m_unsigned = other.m_unsigned;
  m_diffState = other.m_diffState;
}

// Has the same precondition as CopyFrom. The source's container is emptied by the move but still
// alive, so Destroy must end it; the source is left null with state NONE.
void JSONObject::MoveFrom(JSONObject& other) noexcept {
  switch (other.m_type) {
    case JST_STRING: new (&m_value.text) std::string(std::move(other.m_value.text)); break;
    case JST_ARRAY: new (&m_value.array) JSONArray(std::move(other.m_value.array)); break;
    case JST_OBJ: new (&m_value.members) Members(std::move(other.m_value.members)); break;
    default: m_value.u = other.m_value.u; break;
  }
  m_type = other.m_type;
  m_unsigned = other.m_unsigned;
  m_diffState = other.m_diffState;
  other.Destroy();
  other.m_diffState = JSDS_NONE;
}

JSONObject JSONObject::MakeObject() {
  JSONObject value;
  new (&value.m_value.members) Members();
  value.m_type = JST_OBJ;
  return value;
}

JSONObject JSONObject::MakeArray() {
  JSONObject value;
  new (&value.m_value.array) JSONArray();
  value.m_type = JST_ARRAY;
  return value;
}

// The parse finishes before the assignment starts, so a text that throws leaves this value
// unchanged.
void JSONObject::Parse(const std::string& text) { *this = StaticParse(text); }

const char* JSONObject::TypeName() const {
  switch (m_type) {
    case JST_NULL: return "null";
    case JST_OBJ: return "object";
    case JST_ARRAY: return "array";
    case JST_STRING: return "string";
    case JST_INT: return "integer";
    case JST_BOOL: return "boolean";
    case JST_DOUBLE: return "real";
  }
  return "unknown";
}

// Only null turns into an object. Other types throw, so a mistaken write cannot discard a scalar
// or an array.
JSONObject::Members& JSONObject::ObjectForWriting() {
  if (m_type == JST_NULL) {
    new (&m_value.members) Members();
    m_type = JST_OBJ;
  } else if (m_type != JST_OBJ) {
    throw TypeError(std::string("JSONObject: cannot name a member of a value of type ") + TypeName());
  }
  return m_value.members;
}

JSONObject& JSONObject::operator[](const std::string& name) {
  Members& members = ObjectForWriting();
  auto found = members.find(name);
  if (found != members.end()) {
    return *found->second;
  }
  // On a miss, found is end(), which serves as the hint: it is exact when the name sorts last and
  // only costs time otherwise. The returned reference stays valid when more members are added,
  // because the value lives outside the map node.
  return *members.emplace_hint(found, name, std::make_shared<JSONObject>())->second;
}

JSONObject& JSONObject::operator[](const char* name) { return (*this)[std::string(name)]; }

// Returning Null for a non-object lets chained reads such as v["a"]["b"] pass through absent
// levels without a throw. Nothing is created, unlike on a non-const value.
const JSONObject& JSONObject::operator[](const std::string& name) const {
  if (m_type != JST_OBJ) {
    return Null;
  }
  auto found = m_value.members.find(name);
  return found == m_value.members.end() ? Null : *found->second;
}

const JSONObject& JSONObject::operator[](const char* name) const {
  return (*this)[std::string(name)];
}

const JSONObject& JSONObject::operator[](int position) const {
  if (m_type != JST_ARRAY) {
    throw TypeError(std::string("JSONObject: cannot index a value of type ") + TypeName() + " by position");
  }
  // The sign is tested before the cast, so a negative position never takes part in the unsigned
  // comparison.
  if (position < 0 || static_cast<size_t>(position) >= m_value.array.size()) {
    throw TypeError("JSONObject: position " + std::to_string(position) + " outside an array of " +
                    std::to_string(m_value.array.size()));
  }
  return m_value.array[position];
}

JSONObject& JSONObject::operator[](int position) {
  // Reuses the checks of the const overload; the cast is valid because this value is itself not
  // const. Unlike a member name, a position past the end does not create an element.
  return const_cast<JSONObject&>(static_cast<const JSONObject&>(*this)[position]);
}

bool JSONObject::Exists(const std::string& name) const {
  // A member holding null counts as present, which the read-only index cannot show because it
  // gives a null value in both cases.
  return m_type == JST_OBJ && m_value.members.count(name) != 0;
}

bool JSONObject::Remove(const std::string& name) {
  // This drops the member's pointer. If the value sits in a block shared with other members, its
  // memory stays until the last pointer into that block is gone.
  return m_type == JST_OBJ && m_value.members.erase(name) != 0;
}

// Scalars are never empty, not even 0, false or a string of no bytes. Size() is 0 for them all the
// same, so the two calls are not interchangeable.
bool JSONObject::IsEmpty() const {
  switch (m_type) {
    case JST_NULL: return true;
    case JST_OBJ: return m_value.members.empty();
    case JST_ARRAY: return m_value.array.empty();
    default: return false;
  }
}

size_t JSONObject::Size() const {
  switch (m_type) {
    case JST_OBJ: return m_value.members.size();
    case JST_ARRAY: return m_value.array.size();
    default: return 0;
  }
}

// The copy is complete before the array is touched, so a value may be appended to itself: a null v
// becomes [null].
void JSONObject::Append(const JSONObject& value) { Append(JSONObject(value)); }

void JSONObject::Append(JSONObject&& value) {
  if (m_type == JST_NULL) {
    new (&m_value.array) JSONArray();
    m_type = JST_ARRAY;
  } else if (m_type != JST_ARRAY) {
    throw TypeError(std::string("JSONObject: cannot append to a value of type ") + TypeName());
  }
  m_value.array.push_back(std::move(value));
}

// The reference points into this value and must not be used after the value is changed or
// destroyed.
const std::string& JSONObject::GetText() const {
  return m_type == JST_STRING ? m_value.text : EmptyText();
}

std::string JSONObject::toString() const {
  if (m_type == JST_STRING) {
    return m_value.text;
  }
  if (m_type == JST_NULL) {
    return std::string();
  }
  throw TypeError(std::string("JSONObject: a value of type ") + TypeName() + " is not a string");
}

// Cases that break out of the switch have a numeric type but do not fit, and share the range error
// at the end.
int64_t JSONObject::toInt64() const {
  switch (m_type) {
    case JST_NULL: return 0;
    case JST_INT:
      if (!m_unsigned) {
        return m_value.i;
      }
      break;
    case JST_DOUBLE:
      // The cast drops the fraction, so -2.9 gives -2. NaN fails both comparisons and ends in the
      // range error, which keeps an undefined cast from running.
      if (m_value.d >= -kTwoPow63 && m_value.d < kTwoPow63) {
        return static_cast<int64_t>(m_value.d);
      }
      break;
    case JST_STRING: {
      int64_t value = 0;
      if (WholeTextAs(m_value.text, value)) {
        return value;
      }
      throw TypeError("JSONObject: the text \"" + m_value.text + "\" is not an integer");
    }
    default:
      throw TypeError(std::string("JSONObject: a value of type ") + TypeName() + " is not a number");
  }
  throw TypeError("JSONObject: " + Stringify() + " is outside the 64-bit integer range");
}

int JSONObject::toInt() const {
  if (m_type == JST_DOUBLE) {
    // Checked here so that reals beyond the int64 range give the same message.
    if (m_value.d > -2147483649.0 && m_value.d < 2147483648.0) {
      // The open bounds allow for truncation: 2147483647.5 becomes 2147483647 and -2147483648.9
      // becomes -2147483648, and both fit.
      return static_cast<int>(m_value.d);
    }
  } else {
    // Null, integers and texts go through toInt64, whose own errors pass straight through. The
    // text "3000000000" converts there and then fails the narrower check.
    int64_t value = toInt64();
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) {
      return static_cast<int>(value);
    }
  }
  throw TypeError("JSONObject: " + Stringify() + " is outside the 32-bit integer range");
}

uint64_t JSONObject::toUInt64() const {
  switch (m_type) {
    case JST_NULL: return 0;
    case JST_INT:
      // A signed value that is not negative has the same bits when read through u.
      if (m_unsigned || m_value.i >= 0) {
        return m_value.u;
      }
      break;
    case JST_DOUBLE:
      // Reals between -1 and 0 truncate to 0, so -0.5 is accepted while -1.0 is refused.
      if (m_value.d > -1.0 && m_value.d < kTwoPow64) {
        return static_cast<uint64_t>(m_value.d);
      }
      break;
    case JST_STRING: {
      uint64_t value = 0;
      if (WholeTextAs(m_value.text, value)) {
        return value;
      }
      throw TypeError("JSONObject: the text \"" + m_value.text + "\" is not an unsigned integer");
    }
    default:
      throw TypeError(std::string("JSONObject: a value of type ") + TypeName() + " is not a number");
  }
  throw TypeError("JSONObject: " + Stringify() + " is outside the unsigned 64-bit integer range");
}

double JSONObject::toDouble() const {
  switch (m_type) {
    case JST_NULL: return 0.0;
    case JST_INT:
      // The flag picks the reading of the bits. Integers beyond 2^53 may round: 9007199254740993
      // becomes 9007199254740992.
      return m_unsigned ? static_cast<double>(m_value.u) : static_cast<double>(m_value.i);
    case JST_DOUBLE: return m_value.d;
    case JST_STRING: {
      double value = 0.0;
      // from_chars also accepts "inf" and "nan" for a double, so the isfinite test is what refuses
      // them.
      if (WholeTextAs(m_value.text, value) && std::isfinite(value)) {
        return value;
      }
      throw TypeError("JSONObject: the text \"" + m_value.text + "\" is not a number");
    }
    default:
      throw TypeError(std::string("JSONObject: a value of type ") + TypeName() + " is not a number");
  }
}

bool JSONObject::toBool() const {
  if (m_type == JST_BOOL) {
    return m_value.b;
  }
  if (m_type == JST_NULL) {
    return false;
  }
  throw TypeError(std::string("JSONObject: a value of type ") + TypeName() + " is not a boolean");
}

JSONObject::JSONArray JSONObject::toArray() const {
  if (m_type == JST_ARRAY) {
    // Returns a deep copy, so changes to the result do not reach this value and each call costs a
    // full copy.
    return m_value.array;
  }
  if (m_type == JST_NULL) {
    return JSONArray();
  }
  throw TypeError(std::string("JSONObject: a value of type ") + TypeName() + " is not an array");
}

bool JSONObject::IsUnsigned() const { return m_type == JST_INT && m_unsigned; }

// Iteration covers object members only: an array looks empty here, and its elements are reached by
// position up to Size().
JSONObject::const_iterator JSONObject::BeginIterator() const {
  return m_type == JST_OBJ ? m_value.members.cbegin() : EmptyMembers().cbegin();
}

JSONObject::const_iterator JSONObject::EndIterator() const {
  return m_type == JST_OBJ ? m_value.members.cend() : EmptyMembers().cend();
}

JSONObject::iterator JSONObject::begin() {
  return m_type == JST_OBJ ? m_value.members.begin() : EmptyMembers().begin();
}

JSONObject::iterator JSONObject::end() {
  return m_type == JST_OBJ ? m_value.members.end() : EmptyMembers().end();
}

// States set by Diff take no part in equality.
bool JSONObject::operator==(const JSONObject& other) const {
  if (m_type != other.m_type) {
    return false;
  }
  switch (m_type) {
    case JST_NULL: return true;
    case JST_BOOL: return m_value.b == other.m_value.b;
    // The flag must match too, because -1 and 18446744073709551615 have the same 64 bits.
    case JST_INT: return m_unsigned == other.m_unsigned && m_value.u == other.m_value.u;
    case JST_DOUBLE: return m_value.d == other.m_value.d;
    case JST_STRING: return m_value.text == other.m_value.text;
    case JST_ARRAY: return m_value.array == other.m_value.array;
    case JST_OBJ: {
      const Members& mine = m_value.members;
      const Members& theirs = other.m_value.members;
      // Equal sizes keep b from running past its end, as the loop below tests only a.
      if (mine.size() != theirs.size()) {
        return false;
      }
      // Both maps are sorted by name, so equal objects line up pair by pair whatever order their
      // members were added in.
      for (auto a = mine.begin(), b = theirs.begin(); a != mine.end(); ++a, ++b) {
        if (a->first != b->first || *a->second != *b->second) {
          return false;
        }
      }
      return true;
    }
  }
  return false;
}

// The copy constructor carries diff states along, so a clone of a Diff result keeps its marks.
JSONObject JSONObject::Clone() const { return JSONObject(*this); }
