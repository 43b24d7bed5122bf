// Timing lines: "<message> - time: <n> ms". The module that owns the logger
// (tessaview's g_logger) passes it in.
#pragma once

#include "libQuillet2Cpp.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <string>

// `start` is a UTC time of the microsecond clock taken when the step began;
// the elapsed time is truncated to whole milliseconds. `mode` "DEBUG" logs at
// Debug level, "PROFILE" at Profile level, anything else at Info level. The
// message is logged as it stands, never read as a format.
void logTime(NLibQuillet2Cpp::CLogger& logger, const std::string& message,
             boost::posix_time::ptime start, const std::string& mode);
