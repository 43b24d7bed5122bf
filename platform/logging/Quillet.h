// Quillet: the process logging library. Loggers are made per application
// name; each has a level mask, a destination mask, line options and flags.
//
// Defaults (until SetDefaults changes them for loggers made afterwards):
// levels warning, error and fatal; destination console (the standard error
// stream); options prefix, timestamp and thread id. So a program that
// configures nothing stays quiet about debug, info and profile lines.
//
// Nothing here reads environment variables or files of its own: the host
// program (or a test) configures the library through these functions.
//
// Destinations written: console (standard error), file (one file
// "<application>.log" per application in the directory given to
// SetLogDirectory; nothing is written while no directory is set) and syslog.
// The bits quillet, socket and outputdebugstring are kept and reported but
// have no output on this platform. The async flag is kept and reported;
// lines are always written during the call, one short locked write each.
//
// The level mask is checked before anything is formatted. All functions may
// be called from any thread, and every function accepts a null handle and
// then does nothing (getters give 0 or an empty text).
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

struct QuilletLogger;
typedef QuilletLogger* logger_instance;

#define QUILLET_PRINTF(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))

namespace Quillet {

enum Level {
  LEVEL_DEBUG = 1,
  LEVEL_INFO = 2,
  LEVEL_WARNING = 4,
  LEVEL_ERROR = 8,
  LEVEL_FATAL = 16,
  LEVEL_PROFILE = 32,
  LEVEL_ALL = 63
};
enum Destination {
  DEST_QUILLET = 1,
  DEST_FILE = 2,
  DEST_SOCKET = 4,
  DEST_SYSLOG = 8,  // also "event viewer"
  DEST_OUTPUTDEBUGSTRING = 16,
  DEST_CONSOLE = 32
};
enum Option { OPT_PREFIX = 1, OPT_TIMESTAMP = 2, OPT_THREADID = 4 };
enum Flag { FLAG_ASYNC = 1 };

// Masks given to loggers created from now on.
void SetDefaults(int levels, int destinations, int options);
// Directory of the per-application files; an empty text turns files off.
void SetLogDirectory(const std::string& directory);

// `name` names the logger inside the application; null or equal to the
// application name shows only the application in lines.
logger_instance CreateLogger(const char* application, const char* name = nullptr);
logger_instance CreateCustomLogger(const char* application, int levels, int destinations,
                                   int options, int flags);
void DeleteLogger(logger_instance logger);

const char* GetApplicationName(logger_instance logger);
int GetLogLevelMask(logger_instance logger);
void SetLogLevelMask(logger_instance logger, int levels);
int GetLogDestinationMask(logger_instance logger);
void SetLogDestinationMask(logger_instance logger, int destinations);
int GetLogOptions(logger_instance logger);
void SetLogOptions(logger_instance logger, int options);
int GetLogFlags(logger_instance logger);
void SetLogFlags(logger_instance logger, int flags);
bool IsAsync(logger_instance logger);
// True when a line of this level would be formatted at all.
bool IsEnabled(logger_instance logger, int level);

// The one entry all level functions lead to. `metadata` holds `count`
// zero-ended "name=value" texts (null entries are skipped) that go with the
// line; null with 0 means none.
void LogV(logger_instance logger, int level, const char* format, va_list args,
          const char* const* metadata = nullptr, int count = 0);

#define QUILLET_LEVEL_FUNCTIONS(Name)                                                        \
  void Name(logger_instance logger, const char* format, ...) QUILLET_PRINTF(2, 3);          \
  void Name##V(logger_instance logger, const char* format, va_list args,                    \
               const char* const* metadata = nullptr, int count = 0);                       \
  void Name##M(const char* const* metadata, int count, logger_instance logger,              \
               const char* format, ...) QUILLET_PRINTF(4, 5);
QUILLET_LEVEL_FUNCTIONS(Debug)
QUILLET_LEVEL_FUNCTIONS(Info)
QUILLET_LEVEL_FUNCTIONS(Warning)
QUILLET_LEVEL_FUNCTIONS(Error)
QUILLET_LEVEL_FUNCTIONS(Fatal)
QUILLET_LEVEL_FUNCTIONS(Profile)
#undef QUILLET_LEVEL_FUNCTIONS

// Test capture: every line that passes its logger's level mask is also
// handed to the hook, whatever the destinations. The hook runs under the
// library's output lock (so calls never overlap) and must not log itself.
// An empty function removes the hook.
struct Record {
  int level;
  std::string application;
  std::string message;
  std::vector<std::string> metadata;
};
void SetCaptureHook(std::function<void(const Record&)> hook);

}  // namespace Quillet
