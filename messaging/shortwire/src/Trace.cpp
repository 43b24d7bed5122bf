/*
 * Each call writes one line to standard error with a single fprintf.
 */
#include "Trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace Shortwire {

void WriteTrace(const char* function, int line) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The quotient stays below 10000, so four digits suffice: 12,345,678 ns prints as 0123.
  std::fprintf(stderr, "time[%lu.%04lu] th[%ld] fn[%s] ln[%d] - %s\n", static_cast<unsigned long>(now.tv_sec),
               static_cast<unsigned long>(now.tv_nsec / 100000), static_cast<long>(syscall(SYS_gettid)), function,
               line, "trace");
}

}  // namespace Shortwire
