#pragma once
// The names of the logging library's bits, as the module's constant tables
// ("level", "dest", "options") and the text form of a logger show them.

#include "Quillet.h"

#include <string>

struct NamedBit {
  const char* name;
  int bit;
};

// Rows in the order the text form lists them; "event viewer" and "syslog"
// share the bit 8.
extern const NamedBit s_tostring_log_levels[6];
extern const NamedBit s_tostring_log_destinations[7];
extern const NamedBit s_tostring_log_options[3];

// "Logger for '<application>' on (<levels>) ==> (<destinations>)", then
// " (asynchronous)" for an asynchronous logger. Levels read "all levels" when
// every level is on; otherwise, like destinations, the names of the set bits
// joined by ", ".
std::string DescribeLogger(logger_instance logger);
