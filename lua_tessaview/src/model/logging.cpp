/*
 * Holds the shared logger; logTime dereferences it, so it must be set first.
 */
#include "logging.h"

std::unique_ptr<NLibQuillet2Cpp::CLogger> g_logger;

void logTime(const std::string& message, const boost::posix_time::ptime& start,
             const std::string& mode) {
  logTime(*g_logger, message, start, mode);
}
