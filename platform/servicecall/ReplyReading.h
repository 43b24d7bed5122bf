// Typed reads of reply members for the service clients: a missing (or
// null) member reads as its empty value, one of another type throws
// std::runtime_error "<command>: malformed reply".
#pragma once

#include <string>

#include "JSONObject.h"

namespace NServiceCall {

class CReplyReader {
public:
  // `object` must outlive the reader.
  CReplyReader(const std::string& command, const JSONObject& object) : m_command(command), m_object(object) {}

  std::string Text(const char* name) const { return TextOf(m_object[name]); }
  bool Flag(const char* name) const { return FlagOf(m_object[name]); }
  int Integer(const char* name) const { return IntegerOf(m_object[name]); }  // whole, inside 32 bits
  double Number(const char* name) const { return NumberOf(m_object[name]); }
  // A missing array or object reads as an empty one.
  const JSONObject& Array(const char* name) const { return ArrayOf(m_object[name]); }
  const JSONObject& Object(const char* name) const { return ObjectOf(m_object[name]); }

  // The same reads of a value (an element or a member of any name).
  std::string TextOf(const JSONObject& value) const;
  bool FlagOf(const JSONObject& value) const;
  int IntegerOf(const JSONObject& value) const;
  double NumberOf(const JSONObject& value) const;
  const JSONObject& ArrayOf(const JSONObject& value) const;
  const JSONObject& ObjectOf(const JSONObject& value) const;

  // A reader of an object value of the same reply.
  CReplyReader Nested(const JSONObject& value) const { return CReplyReader(m_command, ObjectOf(value)); }
  [[noreturn]] void Malformed() const;

private:
  const std::string m_command;
  const JSONObject& m_object;
};

}  // namespace NServiceCall
