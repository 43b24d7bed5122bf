/*
 * Checks the type of a hiredis reply and copies its content into a C++ value. The Read functions
 * return false for a reply of the wrong kind, error replies included. ReadTexts and ReadTextMap
 * may have filled part of their value by then, so a caller must discard the value after a false.
 */
#include "Replies.h"

#include <hiredis.h>
#include <strings.h>

#include <cstdlib>

namespace CppRedis {

namespace {

bool IsText(const redisReply& reply) { return reply.type == REDIS_REPLY_STRING; }

std::string Text(const redisReply& reply) { return std::string(reply.str, reply.len); }

// Scores come back as texts such as "1.5", "inf" or "-inf".
bool ParseScore(const redisReply& reply, double& score) {
  if (!IsText(reply) || reply.len == 0) {
    return false;
  }
  std::string text = Text(reply);
  char* end = nullptr;
  score = std::strtod(text.c_str(), &end);
  // The whole text must be used up: "1.5x" stops strtod after three of four characters and is
  // refused.
  return end == text.c_str() + text.size();
}

}  // namespace

bool ReadPositive(const redisReply& reply, bool& value) {
  if (reply.type != REDIS_REPLY_INTEGER) {
    return false;
  }
  value = reply.integer > 0;
  return true;
}

bool ReadInteger(const redisReply& reply, int64_t& value) {
  if (reply.type != REDIS_REPLY_INTEGER) {
    return false;
  }
  value = reply.integer;
  return true;
}

bool ReadText(const redisReply& reply, std::string& value) {
  if (reply.type == REDIS_REPLY_NIL) {
    value.clear();
    return true;
  }
  if (!IsText(reply)) {
    return false;
  }
  value = Text(reply);
  return true;
}

bool ReadFlag(const redisReply& reply, bool& value) {
  std::string text;
  if (!ReadText(reply, text)) {
    return false;
  }
  // A nil has become "" by now and gives false, as does any other text such as "0" or "yes".
  value = text == "1" || strcasecmp(text.c_str(), "true") == 0;
  return true;
}

bool ReadTexts(const redisReply& reply, std::vector<std::string>& values) {
  if (reply.type != REDIS_REPLY_ARRAY) {
    return false;
  }
  values.clear();
  values.reserve(reply.elements);
  for (size_t i = 0; i < reply.elements; ++i) {
    values.emplace_back();
    if (!ReadText(*reply.element[i], values.back())) {
      return false;
    }
  }
  return true;
}

bool ReadTextMap(const redisReply& reply, std::map<std::string, std::string>& values) {
  // Fields and values alternate in a flat array, so four elements make two pairs and an odd count
  // is refused.
  if (reply.type != REDIS_REPLY_ARRAY || reply.elements % 2 != 0) {
    return false;
  }
  values.clear();
  for (size_t i = 0; i < reply.elements; i += 2) {
    const redisReply& field = *reply.element[i];
    const redisReply& value = *reply.element[i + 1];
    // Stricter than ReadTexts: a nil element fails the map instead of reading as "".
    if (!IsText(field) || !IsText(value)) {
      return false;
    }
    values[Text(field)] = Text(value);
  }
  return true;
}

bool ReadWritten(const redisReply& reply, bool& written) {
  if (reply.type == REDIS_REPLY_NIL) {
    written = false;
    return true;
  }
  if (reply.type != REDIS_REPLY_STATUS) {
    return false;
  }
  written = true;
  return true;
}

bool ReadMemberAndScore(const redisReply& reply, MemberAndScore& value) {
  if (reply.type != REDIS_REPLY_ARRAY) {
    return false;
  }
  // An empty array means there is no such member; it succeeds with "" and 0.
  if (reply.elements == 0) {
    value = MemberAndScore();
    return true;
  }
  if (reply.elements != 2 || !IsText(*reply.element[0])) {
    return false;
  }
  value.member = Text(*reply.element[0]);
  return ParseScore(*reply.element[1], value.score);
}

}  // namespace CppRedis
