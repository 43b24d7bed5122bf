// A JSON value kept as the text it came in, once checked to read as
// JSONObject::StaticParse reads it. For code that only hands a value on:
// the Lua bindings decode it straight from the text (JSONText2LuaTable)
// instead of building and freeing a JSONObject tree on the way.
#pragma once

#include "JSONObject.h"

#include <string>

class JSONText {
public:
  JSONText() = default;  // no text: reads as null

  // Throws the JSONObject::ParseError that StaticParse would throw.
  static JSONText Check(std::string text);

  const std::string& Text() const { return m_text; }
  // The type of the value (JST_INT for any number).
  JSONObject::JSONType RootType() const { return m_rootType; }

  // The value itself, as StaticParse gives it.
  JSONObject Parse() const;

private:
  std::string m_text;
  JSONObject::JSONType m_rootType = JSONObject::JST_NULL;
};
