// NLibQuillet2Cpp::CLogger: a named logger over the Quillet logging library.
// Each level takes a printf format with its arguments, optionally after a map
// of metadata names to JSON values that goes with the line as "name=value"
// texts. The library formats the message, and only when the level is enabled;
// copies of a CLogger share one library logger, deleted with the last copy.
#pragma once

#include "JSONObject.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>

namespace NLibQuillet2Cpp {

#define CLOGGER_PRINTF(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))

class CLogger {
public:
  // Metadata entries are rendered in key order: texts as name=text, integers
  // in decimal, reals with six decimals, booleans as 1 or 0. Empty texts,
  // nulls, objects and arrays are left out.
  typedef std::map<std::string, JSONObject> Metadata;

  explicit CLogger(const char* application);
  virtual ~CLogger();

  void Fatal(const char* format, ...) CLOGGER_PRINTF(2, 3);
  void Error(const char* format, ...) CLOGGER_PRINTF(2, 3);
  void Warning(const char* format, ...) CLOGGER_PRINTF(2, 3);
  void Info(const char* format, ...) CLOGGER_PRINTF(2, 3);
  void Debug(const char* format, ...) CLOGGER_PRINTF(2, 3);
  void Profile(const char* format, ...) CLOGGER_PRINTF(2, 3);

  // A null map means no metadata.
  void Fatal(const Metadata* metadata, const char* format, ...) CLOGGER_PRINTF(3, 4);
  void Error(const Metadata* metadata, const char* format, ...) CLOGGER_PRINTF(3, 4);
  void Warning(const Metadata* metadata, const char* format, ...) CLOGGER_PRINTF(3, 4);
  void Info(const Metadata* metadata, const char* format, ...) CLOGGER_PRINTF(3, 4);
  void Debug(const Metadata* metadata, const char* format, ...) CLOGGER_PRINTF(3, 4);
  void Profile(const Metadata* metadata, const char* format, ...) CLOGGER_PRINTF(3, 4);

  // Lets a caller skip building an expensive argument (a whole JSON document)
  // for a Profile line that would be dropped anyway.
  bool IsProfileEnabled() const;

  class impl;

private:
  boost::shared_ptr<impl> pimpl;
};

#undef CLOGGER_PRINTF

}  // namespace NLibQuillet2Cpp
