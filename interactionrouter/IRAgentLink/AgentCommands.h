// The agent operations of "IRAgentLink" as data: one row per Lua method
// says which arguments it takes, which command it builds from them (name,
// proxy type, fields) and what kind of result it gives back. One reader, one
// builder and one result step serve every row.
#pragma once

#include "JSONObject.h"

#include <cstddef>
#include <vector>

namespace IRLink {

// Argument kinds, one character per argument from Lua position 2 on:
//   't' text, required (a number is converted)
//   'v' any Lua value, converted whole to JSON (absent reads as null)
//   'f' flag, false when absent or nil, else the value's truth in Lua
//   'b' flag, true unless the value is a Lua boolean
//   'o' time-out: the number it holds (or a text reading as one), else -1
typedef const char* ArgumentKinds;

enum class From : char {
  Argument,     // the argument's value (text, JSON value or flag)
  True,         // the JSON boolean true
  False,        // the JSON boolean false
  NoRequestId,  // "n/a"
  FlagIfSet,    // true, and only when the flag argument is set
  ParsedText,   // the text argument parsed as JSON; null when it is not JSON
};

struct CField {
  const char* key;
  From from;
  int argument;  // Lua position, for the kinds that read one
};

enum class Result : char {
  ReplyTable,    // the reply; nil after a failed send; the INTERNAL_ERROR table on exceptions
  Boolean,       // the "OK" test; false on exceptions
  TextOrNil,     // the member's JSON text when the reply is OK and holds it, else nil
  Text,          // the same, but the empty text instead of nil (nil on exceptions)
  FriendData,    // the reply when it is OK, else the empty text
  Stub,          // checks its arguments, sends nothing, true
  Label,         // a detail query first, then the command to the interaction's type; boolean
};

const int kFieldsPerRow = 12;
const int kTimeoutArgument = -2;  // the time-out comes from the 'o' argument

struct CCommandRow {
  const char* method;
  ArgumentKinds arguments;
  const char* command;
  const char* proxyType;  // null: the text of argument `proxyTypeArgument`
  int proxyTypeArgument;
  CField fields[kFieldsPerRow];  // in command order, ended by a null key
  int timeout;                   // seconds, -1 for none, or kTimeoutArgument
  Result result;
  const char* member;  // the reply member of the text results
};

// Argument values by Lua position (1 and unused positions hold null): texts
// as JSON texts, values as converted, flags as booleans, a time-out as an
// integer.
typedef std::vector<JSONObject> CommandArguments;

// The rows of the agent operations, in the order of the method table.
struct CCommandTable {
  const CCommandRow* rows;
  std::size_t size;
};
CCommandTable CommandTable();

// What a row's method gives for the router's reply, parsed, by the row's
// kind of result (the Stub and Label kinds aside).
JSONObject ResultOfReply(const CCommandRow& row, const JSONObject& reply);

// The proxy type of a label command: the "type" of the "interaction" member
// of the reply to the detail query. False when the reply holds no
// "interaction", and then nothing more is sent.
bool LabelProxyType(const JSONObject& detail, JSONObject& proxyType);

}  // namespace IRLink
