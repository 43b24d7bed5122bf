/*
 * Measures the time since `start` on the UTC clock and logs it through the logger method that
 * `mode` selects.
 */
#include "LogTime.h"

void logTime(NLibQuillet2Cpp::CLogger& logger, const std::string& message,
             boost::posix_time::ptime start, const std::string& mode) {
  boost::posix_time::time_duration elapsed =
      boost::posix_time::microsec_clock::universal_time() - start;
  // Narrowed to int because %d reads an int from the variable arguments.
  int milliseconds = static_cast<int>(elapsed.total_milliseconds());
  if (mode == "DEBUG") {
    logger.Debug("%s - time: %d ms", message.c_str(), milliseconds);
  } else if (mode == "PROFILE") {
    logger.Profile("%s - time: %d ms", message.c_str(), milliseconds);
  } else {
    logger.Info("%s - time: %d ms", message.c_str(), milliseconds);
  }
}
