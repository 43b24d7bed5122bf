// Any bytes as a Redis server's replies: read by hiredis as the connection
// reads them, and each reply (and each element of an array, as the replies
// of a transaction are) staged by every reading a command uses. The reader
// has the connection's limits. Nothing may
// crash, leak or read outside the reply.
#include "Replies.h"
#include "ReplyLimits.h"

#include <hiredis.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

void Stage(const redisReply& reply) {
  bool flag;
  int64_t number;
  std::string text;
  std::vector<std::string> texts;
  std::map<std::string, std::string> map;
  CppRedis::MemberAndScore member;
  CppRedis::ReadPositive(reply, flag);
  CppRedis::ReadInteger(reply, number);
  CppRedis::ReadText(reply, text);
  CppRedis::ReadFlag(reply, flag);
  CppRedis::ReadTexts(reply, texts);
  CppRedis::ReadTextMap(reply, map);
  CppRedis::ReadWritten(reply, flag);
  CppRedis::ReadMemberAndScore(reply, member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  redisReader* reader = redisReaderCreate();
  CppRedis::LimitReplySizes(*reader);
  if (redisReaderFeed(reader, reinterpret_cast<const char*>(data), size) == REDIS_OK) {
    void* raw = nullptr;
    while (redisReaderGetReply(reader, &raw) == REDIS_OK && raw != nullptr) {
      const redisReply& reply = *static_cast<redisReply*>(raw);
      Stage(reply);
      if (reply.type == REDIS_REPLY_ARRAY)
        for (size_t i = 0; i < reply.elements; ++i) Stage(*reply.element[i]);
      freeReplyObject(raw);
      raw = nullptr;
    }
  }
  redisReaderFree(reader);
  return 0;
}
