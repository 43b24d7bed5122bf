/*
 * Turns a logger's settings into one line of text. DescribeLogger asks the logging library for the
 * name, masks and asynchronous flag, and SetBits turns a mask into names by walking a constant
 * table. The text is built afresh on each call.
 */
#include "LoggerText.h"

const NamedBit s_tostring_log_levels[6] = {{"debug", 1}, {"info", 2},   {"warning", 4},
                                           {"error", 8}, {"fatal", 16}, {"profile", 32}};
const NamedBit s_tostring_log_destinations[7] = {{"quillet", 1},      {"file", 2},           {"socket", 4},
                                                 {"event viewer", 8}, {"syslog", 8},         {"outputdebugstring", 16},
                                                 {"console", 32}};
const NamedBit s_tostring_log_options[3] = {{"prefix", 1}, {"timestamp", 2}, {"threadid", 4}};

namespace {

template <size_t N>
std::string SetBits(const NamedBit (&rows)[N], int mask) {
  std::string names;
  for (const NamedBit& row : rows) {
    // A bit without a row adds nothing, so level mask 65 gives just "debug". Rows sharing a bit
    // are both listed: destination mask 8 gives "event viewer, syslog".
    if (!(mask & row.bit)) continue;
    if (!names.empty()) names += ", ";
    names += row.name;
  }
  return names;
}

}  // namespace

std::string DescribeLogger(logger_instance logger) {
  const int levels = Quillet::GetLogLevelMask(logger);
  std::string text = "Logger for '";
  text += Quillet::GetApplicationName(logger);
  text += "' on (";
  text += levels == Quillet::LEVEL_ALL ? "all levels" : SetBits(s_tostring_log_levels, levels);
  text += ") ==> (";
  text += SetBits(s_tostring_log_destinations, Quillet::GetLogDestinationMask(logger));
  text += ")";
  if (Quillet::IsAsync(logger)) text += " (asynchronous)";
  return text;
}
