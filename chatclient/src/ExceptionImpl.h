// The library's way to build its exceptions from JSON objects.
#pragma once

#include <string>

#include "ChatClientException.h"
#include "JSONObject.h"

namespace ChatClient {

class ConnectionExceptionImpl : public ConnectionException {
public:
  explicit ConnectionExceptionImpl(const JSONObject& j) : ConnectionException(j.Stringify()) {}
};

class CommandExceptionImpl : public CommandException {
public:
  explicit CommandExceptionImpl(const JSONObject& j) : CommandException(j.Stringify()) {}
};

// {"message": message, "code": code}
JSONObject ErrorObject(const std::string& message, const char* code);

[[noreturn]] void ThrowConnectionError(const std::string& message, const char* code);
[[noreturn]] void ThrowCommandError(const std::string& message, const char* code);

}  // namespace ChatClient
