#include "ParlonaLog.h"

#include <Quillet.h>

#include <cstdarg>
#include <mutex>
#include <shared_mutex>

namespace Parlona {

namespace {

const char kApplication[] = "ZevUrorAduzod";

// Lua threads and the chat client's threads log at once: lines go out under
// the shared lock, while creating and freeing the logger take it exclusively,
// so the logger is made once and never deleted under a writer.
std::shared_mutex s_logLock;
logger_instance objLog = nullptr;
bool bFirstRun = true;

typedef void (*LevelFunction)(logger_instance, const char*, va_list, const char* const*, int);

void Write(LevelFunction level, const char* format, va_list args) {
  {
    std::shared_lock<std::shared_mutex> reading(s_logLock);
    if (!bFirstRun) {
      level(objLog, format, args, nullptr, 0);
      return;
    }
  }
  std::unique_lock<std::shared_mutex> creating(s_logLock);
  if (bFirstRun) {
    Initialize();
    bFirstRun = false;
  }
  level(objLog, format, args, nullptr, 0);
}

}  // namespace

// Callers hold s_logLock exclusively.
void Initialize() { objLog = Quillet::CreateLogger(kApplication); }

#define PARLONA_LEVEL(Name, QuilletName)   \
  void Name(const char* format, ...) {     \
    va_list args;                          \
    va_start(args, format);                \
    Write(Quillet::QuilletName, format, args); \
    va_end(args);                          \
  }
PARLONA_LEVEL(LogDebug, DebugV)
PARLONA_LEVEL(LogInfo, InfoV)
PARLONA_LEVEL(LogProfile, ProfileV)
PARLONA_LEVEL(LogWarning, WarningV)
PARLONA_LEVEL(LogError, ErrorV)
PARLONA_LEVEL(LogFatal, FatalV)
#undef PARLONA_LEVEL

void LogFree() {
  std::unique_lock<std::shared_mutex> freeing(s_logLock);
  if (objLog != nullptr) Quillet::DeleteLogger(objLog);
  objLog = nullptr;
  bFirstRun = true;
}

}  // namespace Parlona
