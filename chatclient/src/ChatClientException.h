// The failures the chat client reports to its embedder. The text of each one
// is a compact JSON object, as a rule {"message": ..., "code": ...}, or the
// chat server's own reason object when the server refused a request.
#pragma once

#include <stdexcept>
#include <string>

namespace ChatClient {

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& json_data) : std::runtime_error(json_data) {}
  virtual ~Exception() = default;
};

// The link to the chat server failed or gave no answer.
class ConnectionException : public Exception {
public:
  explicit ConnectionException(const std::string& json_data) : Exception(json_data) {}
};

// The request or its arguments were refused or made no sense.
class CommandException : public Exception {
public:
  explicit CommandException(const std::string& json_data) : Exception(json_data) {}
};

}  // namespace ChatClient
