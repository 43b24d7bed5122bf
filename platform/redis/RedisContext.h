// Owning handle of a hiredis connection.
#pragma once

#include <memory>

struct redisContext;

namespace CppRedis {

struct ContextDeleter {
  void operator()(redisContext* context) const;
};
typedef std::unique_ptr<redisContext, ContextDeleter> ContextPtr;

}  // namespace CppRedis
