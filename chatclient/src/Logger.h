// printf-style formatter over the embedder's log receiver. It formats on the
// caller's stack, so any thread may log at once and nothing is allocated.
#pragma once

#include "ChatClient.h"

namespace ChatClient {

class CLogger {
public:
  static constexpr int BUFFER_SIZE = 8192;  // longer lines are cut to BUFFER_SIZE - 1 bytes

  explicit CLogger(ILogging& logger) : m_logger(logger) {}
  ~CLogger() {}

  void Debug(const char* message, ...) __attribute__((format(printf, 2, 3)));
  void Info(const char* message, ...) __attribute__((format(printf, 2, 3)));
  void Warning(const char* message, ...) __attribute__((format(printf, 2, 3)));
  void Error(const char* message, ...) __attribute__((format(printf, 2, 3)));
  void Fatal(const char* message, ...) __attribute__((format(printf, 2, 3)));
  void Profile(const char* message, ...) __attribute__((format(printf, 2, 3)));

private:
  ILogging& m_logger;
};

}  // namespace ChatClient
