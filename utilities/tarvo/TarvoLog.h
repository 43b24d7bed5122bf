// The module's logger: one "Tarvo" logger of the logging library for the
// whole process, created on the first line logged and kept to the end.
#pragma once

#include <Quillet.h>

namespace Tarvo {

void LogProfile(const char* format, ...) QUILLET_PRINTF(1, 2);
void LogDebug(const char* format, ...) QUILLET_PRINTF(1, 2);
void LogInfo(const char* format, ...) QUILLET_PRINTF(1, 2);
void LogWarning(const char* format, ...) QUILLET_PRINTF(1, 2);
void LogError(const char* format, ...) QUILLET_PRINTF(1, 2);
void LogFatal(const char* format, ...) QUILLET_PRINTF(1, 2);

}  // namespace Tarvo
