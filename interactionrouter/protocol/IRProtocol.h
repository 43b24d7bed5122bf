// The texts that every interaction-router peer shares: the greeting a client
// hands to each server it reaches, the command envelope, the reply envelope
// with its result codes, and the "OK" test. Agent links, proxies, router
// nodes and the test harness all build and read them through this header.
#pragma once

#include "JSONObject.h"

#include <stdexcept>
#include <string>

namespace IRProtocol {

// {"IP":"<ip>","port":"<port>","nodeType":"<type>"} by plain concatenation:
// no spaces and no escaping, so an ip or type holding a double quote makes a
// text that is not JSON. "port" is a JSON string. Agent links greet with "".
std::string BuildGreeting(const std::string& ip, unsigned port, const std::string& nodeType);

struct Greeting {
  std::string ip;
  std::string port;
  std::string nodeType;
};

// Reads a greeting: "IP" and "nodeType" as texts (absent ones read as ""),
// "port" as a text or a JSON integer (given back in decimal). Throws
// std::runtime_error for a text that is not a JSON object, and
// "field 'port' must be a integer or a string" for any other "port".
Greeting ReadGreeting(const std::string& text);

// Result codes of the reply envelope.
extern const char* const kOK;
extern const char* const kInvalidRequest;    // "Error parsing json request"
extern const char* const kFail;              // "Error running request"
extern const char* const kConnectionTimeout; // "Connection timed out"
extern const char* const kInternalError;     // the exception's text

extern const char* const kNoRequestId;  // "n/a"

// {"command": command, "proxyType": proxyType}; fields and "RID" follow.
JSONObject MakeCommand(const std::string& command, const std::string& proxyType);
// "RID" as a JSON text: the caller's request id, or "n/a" without one.
void SetRequestId(JSONObject& command, const char* requestId = nullptr);

// {"result": code} and, for the failure codes made by router nodes, the
// "reason" of the code: {"result": "FAIL", "reason": "Error running request"}.
JSONObject MakeResult(const char* code);
// What an agent link answers itself when building or sending a command
// raised: {"result": "INTERNAL_ERROR", "reason": what, "description": "Internal Error"}.
JSONObject MakeInternalError(const std::string& what);

// The "OK" test: the reply holds "result" and it is the JSON text "OK". A
// null reply (a failed send) fails it.
bool IsOK(const JSONObject& reply);

}  // namespace IRProtocol
