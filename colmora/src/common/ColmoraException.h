// The module's own failure: argument and table faults of the Lua calls. Like
// every std::exception leaving a method, it reaches Lua as a Lua error whose
// message is what().
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace Colmora {

class ColmoraException : public std::exception {
public:
  explicit ColmoraException(const char* message) : _message(message) {}
  explicit ColmoraException(std::string message) : _message(std::move(message)) {}

  const char* what() const noexcept override { return _message.c_str(); }

private:
  std::string _message;
};

}  // namespace Colmora
