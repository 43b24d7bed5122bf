/*
 * Builds and reads the JSON that interaction-router peers exchange, keeping no state between
 * calls. ReadGreeting takes the address and node type through TextField but checks the port
 * itself, because a port may also be a number. MakeResult finds a fixed reason for its code, while
 * MakeInternalError carries the caller's own text; IsOK reads back the code that either one
 * stored.
 */
#include "IRProtocol.h"

namespace IRProtocol {

const char* const kOK = "OK";
const char* const kInvalidRequest = "INVALID_REQUEST";
const char* const kFail = "FAIL";
const char* const kConnectionTimeout = "CONNECTION TIMEOUT";
const char* const kInternalError = "INTERNAL_ERROR";
const char* const kNoRequestId = "n/a";

namespace {

// Gives null for any other code, OK and INTERNAL_ERROR among them, and MakeResult then leaves
// "reason" out.
const char* ReasonOf(const std::string& code) {
  if (code == kInvalidRequest) return "Error parsing json request";
  if (code == kFail) return "Error running request";
  if (code == kConnectionTimeout) return "Connection timed out";
  return nullptr;
}

// An absent or null field reads as an empty text, but a value of another type throws, so a number
// is never converted silently.
std::string TextField(const JSONObject& object, const char* name) {
  const JSONObject& value = object[name];
  if (value.IsNull()) return std::string();
  if (value.GetType() != JSONObject::JST_STRING)
    throw std::runtime_error(std::string("field '") + name + "' must be a string");
  return value.GetText();
}

}  // namespace

std::string BuildGreeting(const std::string& ip, unsigned port, const std::string& nodeType) {
  return "{\"IP\":\"" + ip + "\",\"port\":\"" + std::to_string(port) + "\",\"nodeType\":\"" +
         nodeType + "\"}";
}

Greeting ReadGreeting(const std::string& text) {
  const JSONObject greeting = JSONObject::StaticParse(text);
  // A text such as [1] parses without error, so the type has to be checked before fields are
  // looked up by name.
  if (greeting.GetType() != JSONObject::JST_OBJ)
    throw std::runtime_error("a greeting must be a JSON object");
  Greeting read;
  read.ip = TextField(greeting, "IP");
  read.nodeType = TextField(greeting, "nodeType");
  // Unlike the two texts above, a missing port is an error: null matches neither branch and ends
  // in the throw. The number 9000 and the text "9000" both give "9000"; unsigned values are read
  // separately so that those above the signed 64-bit range keep their digits.
  const JSONObject& port = greeting["port"];
  if (port.GetType() == JSONObject::JST_STRING)
    read.port = port.GetText();
  else if (port.GetType() == JSONObject::JST_INT)
    read.port = port.IsUnsigned() ? std::to_string(port.toUInt64()) : std::to_string(port.toInt64());
  else
    throw std::runtime_error("field 'port' must be a integer or a string");
  return read;
}

JSONObject MakeCommand(const std::string& command, const std::string& proxyType) {
  JSONObject object = JSONObject::MakeObject();
  object["command"] = command;
  object["proxyType"] = proxyType;
  return object;
}

void SetRequestId(JSONObject& command, const char* requestId) {
  command["RID"] = requestId ? requestId : kNoRequestId;
}

JSONObject MakeResult(const char* code) {
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = code;
  if (const char* reason = ReasonOf(code)) reply["reason"] = reason;
  return reply;
}

JSONObject MakeInternalError(const std::string& what) {
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = kInternalError;
  reply["reason"] = what;
  reply["description"] = "Internal Error";
  return reply;
}

bool IsOK(const JSONObject& reply) {
  const JSONObject& result = reply["result"];
  // The type is tested before the text is read, so {"result":["OK"]} is simply not OK. The
  // comparison is case-sensitive.
  return result.GetType() == JSONObject::JST_STRING && result.GetText() == kOK;
}

}  // namespace IRProtocol
