/*
 * Generates the six log methods from one macro: each formats into its own stack buffer and hands
 * the finished line to the receiver's method of the same name.
 */
#include "Logger.h"

#include <cstdarg>
#include <cstdio>

namespace ChatClient {

// vsnprintf ends the text with a null even when it cuts it.
#define CHAT_LOG_LEVEL(Level)                            \
  void CLogger::Level(const char* message, ...) {        \
    char buffer[BUFFER_SIZE];                            \
    va_list arguments;                                   \
    va_start(arguments, message);                        \
    vsnprintf(buffer, sizeof buffer, message, arguments); \
    va_end(arguments);                                   \
    m_logger.Level(buffer);                              \
  }

CHAT_LOG_LEVEL(Debug)
CHAT_LOG_LEVEL(Info)
CHAT_LOG_LEVEL(Warning)
CHAT_LOG_LEVEL(Error)
CHAT_LOG_LEVEL(Fatal)
CHAT_LOG_LEVEL(Profile)

#undef CHAT_LOG_LEVEL

}  // namespace ChatClient
