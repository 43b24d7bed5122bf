/*
 * Turns the module's printf-style log calls into va_list calls on one shared logger.
 */
#include "TarvoLog.h"

#include <cstdarg>

namespace Tarvo {

namespace {

logger_instance Logger() {
  // A function-local static is initialised once even when several threads log first together.
  static const logger_instance s_logger = Quillet::CreateLogger("Tarvo");
  return s_logger;
}

}  // namespace

// Variable arguments can be handed on only as a va_list.
#define TARVO_LOG_FUNCTION(Name, Function)  \
  void Name(const char* format, ...) {      \
    va_list arguments;                      \
    va_start(arguments, format);            \
    Quillet::Function(Logger(), format, arguments); \
    va_end(arguments);                      \
  }
TARVO_LOG_FUNCTION(LogProfile, ProfileV)
TARVO_LOG_FUNCTION(LogDebug, DebugV)
TARVO_LOG_FUNCTION(LogInfo, InfoV)
TARVO_LOG_FUNCTION(LogWarning, WarningV)
TARVO_LOG_FUNCTION(LogError, ErrorV)
TARVO_LOG_FUNCTION(LogFatal, FatalV)
#undef TARVO_LOG_FUNCTION

}  // namespace Tarvo
