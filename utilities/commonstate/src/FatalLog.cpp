#include "FatalLog.h"

#include "Quillet.h"

#include <cstdarg>

void LogFatal(const char* format, ...) {
  try {
    logger_instance logger = Quillet::CreateLogger("Commonstate");
    va_list args;
    va_start(args, format);
    Quillet::FatalV(logger, format, args);
    va_end(args);
    Quillet::DeleteLogger(logger);
  } catch (...) {
    // Called from destructors and from Lua's panic path: a line that cannot
    // be written is dropped.
  }
}
