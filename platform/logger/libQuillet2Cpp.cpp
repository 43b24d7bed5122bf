/*
 * Puts printf-style level methods over a Quillet logger instance. A macro defines them: they start
 * a va_list and hand it to impl::Write with their level and the matching Quillet function. Write
 * stops there if the level is off; otherwise it renders the metadata into an array of "name=value"
 * C strings, makes the call and frees the array. The logger instance is created with the CLogger
 * and deleted with it.
 */
#include "libQuillet2Cpp.h"

#include "Quillet.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace NLibQuillet2Cpp {

class CLogger::impl {
public:
  // The shared signature of the Quillet functions ending in V, which lets one Write serve all the
  // levels; the last two parameters are the metadata texts and their number.
  typedef void (*LevelFunction)(logger_instance, const char*, va_list, const char* const*, int);

  explicit impl(const char* application)
      : m_objLog(Quillet::CreateLogger(application, application)) {}
  ~impl() {
    if (m_objLog != nullptr) {
      Quillet::DeleteLogger(m_objLog);
    }
  }
  // A copy would delete the same logger instance a second time.
  impl(const impl&) = delete;
  impl& operator=(const impl&) = delete;

  bool IsEnabled(int level) const { return Quillet::IsEnabled(m_objLog, level); }

  void Write(int level, LevelFunction function, const char* format, va_list args,
             const Metadata* metadata) {
    // Rendering metadata is wasted work for a level that is off.
    if (!Quillet::IsEnabled(m_objLog, level)) {
      return;
    }
    int count = 0;
    // May be null with a count of 0, for no metadata or a failed allocation; the message is still
    // logged.
    char** matrix = MapToMatrix(metadata, count);
    // The call uses up args, so a second use would need a va_copy made beforehand.
    function(m_objLog, format, args, matrix, count);
    FreeMatrix(matrix, count);
  }

private:
  static char* Entry(const std::string& name, const char* format, const char* value, int flag);
  static char** MapToMatrix(const Metadata* metadata, int& count);
  static void FreeMatrix(char** matrix, int count);

  logger_instance m_objLog;
};

// One "name=value" text allocated to its exact size.
char* CLogger::impl::Entry(const std::string& name, const char* format, const char* value,
                           int flag) {
  // With no buffer, snprintf only returns the length without the final zero, hence the + 1 below:
  // "retry=1" is 7 characters in 8 bytes. A null `value` selects `flag`, so `format` must then end
  // in %d, otherwise in %s.
  int length = value != nullptr ? std::snprintf(nullptr, 0, format, name.c_str(), value)
                                : std::snprintf(nullptr, 0, format, name.c_str(), flag);
  char* text = static_cast<char*>(std::malloc(length + 1));
  if (text != nullptr) {
    if (value != nullptr) {
      std::snprintf(text, length + 1, format, name.c_str(), value);
    } else {
      std::snprintf(text, length + 1, format, name.c_str(), flag);
    }
  }
  return text;
}

char** CLogger::impl::MapToMatrix(const Metadata* metadata, int& count) {
  count = 0;
  if (metadata == nullptr || metadata->empty()) {
    return nullptr;
  }
  // Has room for all entries, but count covers just the rendered ones, packed without gaps: a=1,
  // b=null, c=true gives "a=1" and "c=1" with a count of 2. The caller releases it with
  // FreeMatrix.
  char** matrix = static_cast<char**>(std::calloc(metadata->size(), sizeof(char*)));
  if (matrix == nullptr) {
    return nullptr;
  }
  for (const auto& entry : *metadata) {
    const JSONObject& value = entry.second;
    if (value.IsEmpty()) {
      continue;
    }
    char* text = nullptr;
    try {
      std::string rendered;
      switch (value.GetType()) {
        case JSONObject::JST_STRING: rendered = value.toString(); break;
        case JSONObject::JST_INT:
          // The whole 64-bit value: a 32-bit read would drop epoch
          // milliseconds and service ids from the line.
          rendered = value.IsUnsigned() ? std::to_string(value.toUInt64())
                                        : std::to_string(value.toInt64());
          break;
        case JSONObject::JST_DOUBLE: {
          // Large enough for the longest %f: the largest double has 309 digits before the point,
          // which with sign, point and six decimals makes 317 characters.
          char buffer[400];
          std::snprintf(buffer, sizeof buffer, "%f", value.toDouble());
          rendered = buffer;
          break;
        }
        case JSONObject::JST_BOOL:
          text = Entry(entry.first, "%s=%d", nullptr, value.toBool() ? 1 : 0);
          break;
        // Arrays and objects with content are left out as well, because `rendered` stays empty.
        default: break;
      }
      // Also skips a bool, whose text is already made, and an empty string, which gets no entry.
      if (!rendered.empty()) {
        text = Entry(entry.first, "%s=%s", rendered.c_str(), 0);
      }
    } catch (const std::exception&) {
      text = nullptr;  // a value that cannot be read is left out
    }
    if (text != nullptr) {
      matrix[count++] = text;
    }
  }
  return matrix;
}

void CLogger::impl::FreeMatrix(char** matrix, int count) {
  for (int i = 0; i < count; ++i) {
    std::free(matrix[i]);
  }
  // Freeing null does nothing, so the null array of a call without metadata needs no check.
  std::free(matrix);
}

CLogger::CLogger(const char* application) : pimpl(new impl(application)) {}

CLogger::~CLogger() {}

#define CLOGGER_LEVEL(Name, LEVEL)                                                      \
  void CLogger::Name(const char* format, ...) {                                         \
    va_list args;                                                                       \
    va_start(args, format);                                                             \
    pimpl->Write(LEVEL, &Quillet::Name##V, format, args, nullptr);                      \
    va_end(args);                                                                       \
  }                                                                                     \
  void CLogger::Name(const Metadata* metadata, const char* format, ...) {               \
    va_list args;                                                                       \
    va_start(args, format);                                                             \
    pimpl->Write(LEVEL, &Quillet::Name##V, format, args, metadata);                     \
    va_end(args);                                                                       \
  }
// Defines two overloads per level, with and without metadata; pasting V onto the name makes Fatal
// call Quillet::FatalV.
CLOGGER_LEVEL(Fatal, Quillet::LEVEL_FATAL)
CLOGGER_LEVEL(Error, Quillet::LEVEL_ERROR)
CLOGGER_LEVEL(Warning, Quillet::LEVEL_WARNING)
CLOGGER_LEVEL(Info, Quillet::LEVEL_INFO)
CLOGGER_LEVEL(Debug, Quillet::LEVEL_DEBUG)
CLOGGER_LEVEL(Profile, Quillet::LEVEL_PROFILE)
#undef CLOGGER_LEVEL

bool CLogger::IsProfileEnabled() const {
  // The same test that Write makes, so a caller can find out beforehand whether a Profile line
  // would be passed on.
  return pimpl->IsEnabled(Quillet::LEVEL_PROFILE);
}

}  // namespace NLibQuillet2Cpp
