// The module's process-wide logger and the step timing line that the data
// model and the store write through it.
#pragma once

#include <memory>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "LogTime.h"
#include "libQuillet2Cpp.h"

// Created by the first load of the module ("Tessaview") and kept to the end of
// the process; everything that logs runs after that first load.
extern std::unique_ptr<NLibQuillet2Cpp::CLogger> g_logger;

// Logs through g_logger `message` followed by " - time: <ms> ms", the whole
// milliseconds since `start` (a UTC microsecond-clock time). "DEBUG" and
// "PROFILE" pick those levels, any other mode logs at Info.
void logTime(const std::string& message, const boost::posix_time::ptime& start,
             const std::string& mode);
