#include "ReplyLimits.h"

#include <hiredis.h>

namespace CppRedis {

namespace {

// hiredis's own functions, the same for every reader.
redisReplyObjectFunctions s_defaults;

void* CreateBoundedArray(const redisReadTask* task, int elements) {
  // A null object is taken by the reader as out of memory: a reader error.
  if (elements > kMaxReplyElements) return nullptr;
  return s_defaults.createArray(task, elements);
}

}  // namespace

void LimitReplySizes(redisReader& reader) {
  static redisReplyObjectFunctions bounded = [&reader] {
    s_defaults = *reader.fn;
    redisReplyObjectFunctions functions = s_defaults;
    functions.createArray = CreateBoundedArray;
    return functions;
  }();
  reader.fn = &bounded;
}

}  // namespace CppRedis
