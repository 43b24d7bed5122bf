// Failures of the Redis client that callers cannot answer with a value:
// unreachable server, refused authentication, broken protocol.
#pragma once

#include <stdexcept>

namespace CppRedis {

class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace CppRedis
