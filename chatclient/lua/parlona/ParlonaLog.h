// The chat module's own process-wide log over the logging library, under the
// application name "ZevUrorAduzod". The logger is made by the first log call
// and released at the module's last unload; a later call makes a new one.
#pragma once

#define PARLONA_PRINTF(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))

namespace Parlona {

void Initialize();
void LogDebug(const char* format, ...) PARLONA_PRINTF(1, 2);
void LogInfo(const char* format, ...) PARLONA_PRINTF(1, 2);
void LogProfile(const char* format, ...) PARLONA_PRINTF(1, 2);
void LogWarning(const char* format, ...) PARLONA_PRINTF(1, 2);
void LogError(const char* format, ...) PARLONA_PRINTF(1, 2);
void LogFatal(const char* format, ...) PARLONA_PRINTF(1, 2);
void LogFree();

}  // namespace Parlona
