// One JSON value: null, object, array, string, integer, boolean or real.
// Texts are byte strings: every byte (zeros and invalid UTF-8 included) survives
// parse and stringify. Copies are deep, so a copy never shares a node with its
// source.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class JSONObject {
public:
  enum JSONType {
    JST_NULL = 0,
    JST_OBJ = 1,
    JST_ARRAY = 2,
    JST_STRING = 3,
    JST_INT = 4,
    JST_BOOL = 5,
    JST_DOUBLE = 6
  };
  // Set by Diff on the values of its result.
  enum JSONDiffState { JSDS_NONE = 0, JSDS_ADDED = 1, JSDS_DELETED = 2, JSDS_UPDATED = 3 };

  typedef std::vector<JSONObject> JSONArray;
  typedef std::pair<const std::string, std::shared_ptr<JSONObject>> Member;
  typedef std::map<std::string, std::shared_ptr<JSONObject>> Members;
  typedef Members::const_iterator const_iterator;
  typedef Members::iterator iterator;

  // Invalid text given to StaticParse or Parse; what() names the byte offset.
  class ParseError : public std::runtime_error {
  public:
    ParseError(const std::string& message, size_t position)
        : std::runtime_error(message), m_position(position) {}
    size_t Position() const { return m_position; }

  private:
    size_t m_position;
  };
  // A typed read of a value that cannot be read as that type.
  class TypeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
  };

  static const JSONObject Null;

  JSONObject();  // null: IsEmpty() is true; assigning a member makes it an object
  JSONObject(int value);
  JSONObject(int64_t value);
  JSONObject(uint64_t value);
  JSONObject(double value);
  JSONObject(bool value);
  JSONObject(const char* text);
  JSONObject(const char* bytes, size_t length);
  JSONObject(const std::string& text);
  JSONObject(const JSONArray& array);
  JSONObject(const JSONObject& other);
  JSONObject(JSONObject&& other) noexcept;
  JSONObject& operator=(const JSONObject& other);
  JSONObject& operator=(JSONObject&& other) noexcept;
  ~JSONObject();

  static JSONObject MakeObject();  // an object without members
  static JSONObject MakeArray();   // an array without elements

  static JSONObject StaticParse(const std::string& text);
  static JSONObject StaticParse(const char* bytes, size_t length);
  void Parse(const std::string& text);  // replaces this value
  std::string Stringify(bool indent = false) const;

  JSONType GetType() const;
  bool IsNull() const { return GetType() == JST_NULL; }

  // Writing index: the member, created (as null) when absent; a null value
  // becomes an object first. Throws TypeError on other types.
  JSONObject& operator[](const char* name);
  JSONObject& operator[](const std::string& name);
  // Read-only index: an absent member (or a value that is no object) reads as Null.
  const JSONObject& operator[](const char* name) const;
  const JSONObject& operator[](const std::string& name) const;
  // Array positions 0 .. Size()-1; TypeError outside that range or on a non-array.
  const JSONObject& operator[](int position) const;
  JSONObject& operator[](int position);

  bool Exists(const std::string& name) const;
  bool Remove(const std::string& name);
  bool IsEmpty() const;
  size_t Size() const;  // elements of an array, members of an object, else 0
  void Append(const JSONObject& value);  // a null value becomes an array first
  void Append(JSONObject&& value);

  // Cross-type reads: an int and a real convert to each other; null reads as
  // 0, "" or false; a text becomes a number only when the whole text parses;
  // anything else throws TypeError.
  std::string toString() const;
  int toInt() const;
  int64_t toInt64() const;
  uint64_t toUInt64() const;
  double toDouble() const;
  bool toBool() const;
  JSONArray toArray() const;
  bool IsUnsigned() const;  // an integer above INT64_MAX, held as uint64_t

  const_iterator BeginIterator() const;
  const_iterator EndIterator() const;
  const_iterator begin() const { return BeginIterator(); }
  const_iterator end() const { return EndIterator(); }
  iterator begin();
  iterator end();

  // Deep equality; values of different types differ (the integer 1 is not the real 1.0).
  bool operator==(const JSONObject& other) const;
  bool operator!=(const JSONObject& other) const { return !(*this == other); }
  JSONObject Clone() const;  // an independent deep copy

  // How other differs from this value, as a copy of other (or, where other
  // lacks a member or element, of this value's) with a state on every value:
  // ADDED or DELETED on members and elements present on one side only (and all
  // their inner values), UPDATED on a changed scalar or a container holding a
  // change, NONE elsewhere. The top is UPDATED exactly when the two differ.
  JSONObject Diff(const JSONObject& other) const;

  JSONDiffState GetDiffState() const { return m_diffState; }
  void SetDiffState(JSONDiffState state) { m_diffState = state; }

  // Base64 with the standard alphabet and "=" padding. fromBase64 skips
  // white space, stops at the first "=" and throws ParseError on any other
  // byte outside the alphabet.
  static std::string toBase64(const std::string& bytes);
  static std::string fromBase64(const std::string& text);

  // The bytes of a string value without a copy; an empty text for other types.
  const std::string& GetText() const;

private:
  friend class JSONBuilder;

  void Destroy() noexcept;
  void MarkAll(JSONDiffState state);
  void CopyFrom(const JSONObject& other);
  void MoveFrom(JSONObject& other) noexcept;
  Members& ObjectForWriting();
  const char* TypeName() const;

  // Type tags and one union: a value stays 64 bytes whatever it holds, so
  // arrays of values are compact and moves are cheap.
  JSONType m_type = JST_NULL;
  JSONDiffState m_diffState = JSDS_NONE;
  bool m_unsigned = false;  // m_value.u holds an integer above INT64_MAX
  union Storage {
    int64_t i;
    uint64_t u;
    double d;
    bool b;
    std::string text;
    JSONArray array;
    Members members;
    Storage() : i(0) {}
    ~Storage() {}
  } m_value;
};

inline JSONObject::JSONType JSONObject::GetType() const { return m_type; }
