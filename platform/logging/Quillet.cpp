/*
 * Keeps the loggers and turns a printf call into a finished Line for the output side. The level
 * functions all lead to LogV, which asks IsEnabled first, then formats the message, copies the
 * metadata and hands the line to Emit within the same call. Loggers copy the process-wide default
 * masks when they are created, so later changes to the defaults leave them alone. Masks are
 * atomics and can change while other threads log, but a logger must outlive every call that uses
 * it.
 */
#include "Quillet.h"

#include "QuilletOutput.h"

#include <atomic>
#include <cstdio>
#include <mutex>

// The two texts are plain strings, written only before the creating function returns the handle,
// so logging threads read them without a lock. The masks may be changed at any time and are
// therefore atomic.
struct QuilletLogger {
  std::string application;
  std::string name;
  std::atomic<int> levels;
  std::atomic<int> destinations;
  std::atomic<int> options;
  std::atomic<int> flags;
};

namespace Quillet {

namespace {

std::atomic<int> s_defaultLevels{LEVEL_WARNING | LEVEL_ERROR | LEVEL_FATAL};
std::atomic<int> s_defaultDestinations{DEST_CONSOLE};
std::atomic<int> s_defaultOptions{OPT_PREFIX | OPT_TIMESTAMP | OPT_THREADID};

// Formats into a stack buffer first; long lines take one more pass.
std::string Format(const char* format, va_list args) {
  char buffer[512];
  // The first vsnprintf uses up args, so the second pass needs a copy taken beforehand.
  va_list again;
  va_copy(again, args);
  // The result is the full length without the closing zero, even when the text was cut. A text of
  // 511 characters fits the buffer; one of 512 takes the second pass.
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  std::string text;
  if (length < 0) {
    text = format;  // a format the C library refuses is logged as it stands
  } else if (static_cast<size_t>(length) < sizeof buffer) {
    text.assign(buffer, length);
  } else {
    text.resize(length);
    // The size passed is length + 1 because vsnprintf counts the closing zero, which lands on the
    // string's own terminator.
    std::vsnprintf(&text[0], length + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace

void SetDefaults(int levels, int destinations, int options) {
  s_defaultLevels = levels;
  s_defaultDestinations = destinations;
  s_defaultOptions = options;
}

logger_instance CreateLogger(const char* application, const char* name) {
  logger_instance logger =
      CreateCustomLogger(application, s_defaultLevels, s_defaultDestinations, s_defaultOptions, 0);
  // Compares with the stored text, where a null application is already empty. CreateLogger("App",
  // "App") leaves the name empty and lines show "App"; CreateLogger("App", "Net") shows "App/Net".
  if (name != nullptr && logger->application != name) {
    logger->name = name;
  }
  return logger;
}

// The caller owns the result and ends it with DeleteLogger. A null application becomes an empty
// text, since std::string cannot be built from a null pointer.
logger_instance CreateCustomLogger(const char* application, int levels, int destinations,
                                   int options, int flags) {
  QuilletLogger* logger = new QuilletLogger;
  logger->application = application != nullptr ? application : "";
  logger->levels = levels;
  logger->destinations = destinations;
  logger->options = options;
  logger->flags = flags;
  return logger;
}

void DeleteLogger(logger_instance logger) { delete logger; }

// The text belongs to the logger, so the pointer is valid only until DeleteLogger.
const char* GetApplicationName(logger_instance logger) {
  return logger != nullptr ? logger->application.c_str() : "";
}

int GetLogLevelMask(logger_instance logger) { return logger != nullptr ? logger->levels.load() : 0; }
int GetLogDestinationMask(logger_instance logger) {
  return logger != nullptr ? logger->destinations.load() : 0;
}
int GetLogOptions(logger_instance logger) { return logger != nullptr ? logger->options.load() : 0; }
int GetLogFlags(logger_instance logger) { return logger != nullptr ? logger->flags.load() : 0; }
bool IsAsync(logger_instance logger) { return (GetLogFlags(logger) & FLAG_ASYNC) != 0; }

void SetLogLevelMask(logger_instance logger, int levels) {
  if (logger != nullptr) logger->levels = levels;
}
void SetLogDestinationMask(logger_instance logger, int destinations) {
  if (logger != nullptr) logger->destinations = destinations;
}
void SetLogOptions(logger_instance logger, int options) {
  if (logger != nullptr) logger->options = options;
}
void SetLogFlags(logger_instance logger, int flags) {
  if (logger != nullptr) logger->flags = flags;
}

// A level bit alone is not enough: something must also receive the line. With only DEST_SOCKET set
// (4, against the written bits 32 + 2 + 8 = 42) the result is false unless a capture hook is
// present. Relaxed loads suffice because each mask is judged by itself and guards no other data.
bool IsEnabled(logger_instance logger, int level) {
  return logger != nullptr && (logger->levels.load(std::memory_order_relaxed) & level) != 0 &&
         ((logger->destinations.load(std::memory_order_relaxed) & kWrittenDestinations) != 0 ||
          HasCaptureHook());
}

void LogV(logger_instance logger, int level, const char* format, va_list args,
          const char* const* metadata, int count) {
  // This check has to stay ahead of Format: arguments of a disabled line are never read, and
  // dropped lines cost no formatting.
  if (!IsEnabled(logger, level) || format == nullptr) {
    return;
  }
  Line line;
  line.level = level;
  // Application and name are borrowed from the logger, not copied; that works because Emit
  // finishes before this call returns.
  line.application = &logger->application;
  line.name = &logger->name;
  line.destinations = logger->destinations;
  line.options = logger->options;
  line.message = Format(format, args);
  // A null array gives no metadata whatever the count says. The entries are copied, so the
  // caller's array is not needed after the call.
  for (int i = 0; i < count && metadata != nullptr; ++i) {
    if (metadata[i] != nullptr) {
      line.metadata.emplace_back(metadata[i]);
    }
  }
  Emit(line);
}

// Makes three functions for a level: plain, V for a caller's va_list, and M with metadata. M takes
// the metadata first so that the format stays the last named parameter, as va_start requires. The
// V form leaves va_end to the caller that started the list.
#define QUILLET_LEVEL_FUNCTIONS(Name, LEVEL)                                                    \
  void Name(logger_instance logger, const char* format, ...) {                                 \
    va_list args;                                                                              \
    va_start(args, format);                                                                    \
    LogV(logger, LEVEL, format, args);                                                         \
    va_end(args);                                                                              \
  }                                                                                            \
  void Name##V(logger_instance logger, const char* format, va_list args,                       \
               const char* const* metadata, int count) {                                       \
    LogV(logger, LEVEL, format, args, metadata, count);                                        \
  }                                                                                            \
  void Name##M(const char* const* metadata, int count, logger_instance logger,                 \
               const char* format, ...) {                                                      \
    va_list args;                                                                              \
    va_start(args, format);                                                                    \
    LogV(logger, LEVEL, format, args, metadata, count);                                        \
    va_end(args);                                                                              \
  }
QUILLET_LEVEL_FUNCTIONS(Debug, LEVEL_DEBUG)
QUILLET_LEVEL_FUNCTIONS(Info, LEVEL_INFO)
QUILLET_LEVEL_FUNCTIONS(Warning, LEVEL_WARNING)
QUILLET_LEVEL_FUNCTIONS(Error, LEVEL_ERROR)
QUILLET_LEVEL_FUNCTIONS(Fatal, LEVEL_FATAL)
QUILLET_LEVEL_FUNCTIONS(Profile, LEVEL_PROFILE)
#undef QUILLET_LEVEL_FUNCTIONS

}  // namespace Quillet
