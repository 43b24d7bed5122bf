/*
 * Renders a Line as text and writes it to the console, a per-application file, syslog and the
 * capture hook. Emit does the rendering before it takes the output lock, then performs all writes
 * under it, so lines from different threads do not mix. SetLogDirectory and SetCaptureHook change
 * the shared state under the same lock.
 */
#include "QuilletOutput.h"

#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace Quillet {

namespace {

// Process-wide output state. Never destroyed, so that threads still logging
// while the process exits find it intact.
struct Output {
  // Guards the three members below.
  std::mutex mutex;
  std::string directory;
  std::map<std::string, FILE*> files;  // by application name
  std::function<void(const Record&)> hook;
};

Output& TheOutput() {
  static Output* s_output = new Output;
  return *s_output;
}

// Tells whether a hook is set, so that IsEnabled can ask on every log call without taking the
// output lock.
std::atomic<bool> s_hasHook{false};

const char* LevelName(int level) {
  switch (level) {
    case LEVEL_DEBUG: return "DEBUG";
    case LEVEL_INFO: return "INFO";
    case LEVEL_WARNING: return "WARNING";
    case LEVEL_ERROR: return "ERROR";
    case LEVEL_FATAL: return "FATAL";
    case LEVEL_PROFILE: return "PROFILE";
  }
  return "LOG";
}

// Syslog has no profile priority, so profile lines go out as LOG_INFO, like info lines and unknown
// levels.
int SyslogPriority(int level) {
  switch (level) {
    case LEVEL_DEBUG: return LOG_DEBUG;
    case LEVEL_WARNING: return LOG_WARNING;
    case LEVEL_ERROR: return LOG_ERR;
    case LEVEL_FATAL: return LOG_CRIT;
    default: return LOG_INFO;
  }
}

void AppendTimestamp(std::string& text) {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  // Filled by gmtime_r rather than gmtime, whose shared result would be overwritten by other
  // threads; no lock is held here.
  std::tm utc;
  gmtime_r(&seconds, &utc);
  char buffer[40];
  size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  // Continues where strftime stopped, giving for example "2024-01-02T03:04:05.007Z " with the
  // separating space included.
  std::snprintf(buffer + length, sizeof buffer - length, ".%03dZ ", millis);
  text += buffer;
}

// The line without its timestamp: what syslog gets, since it stamps its own.
std::string Body(const Line& line) {
  std::string text;
  if (line.options & OPT_THREADID) {
    text += "[" + std::to_string(static_cast<long>(syscall(SYS_gettid))) + "] ";
  }
  if (line.options & OPT_PREFIX) {
    text += LevelName(line.level);
    text += ' ';
    text += *line.application;
    if (!line.name->empty()) {
      text += '/';
      text += *line.name;
    }
    text += ": ";
  }
  text += line.message;
  for (size_t i = 0; i < line.metadata.size(); ++i) {
    text += i == 0 ? " | " : " ";
    text += line.metadata[i];
  }
  return text;
}

// Call with the output lock held. The file stays open for later lines until SetLogDirectory closes
// it.
FILE* ApplicationFile(Output& output, const std::string& application) {
  auto found = output.files.find(application);
  if (found != output.files.end()) {
    return found->second;
  }
  std::string path = output.directory + "/" + (application.empty() ? "quillet" : application) + ".log";
  // "a" keeps what earlier runs wrote; "e" closes the descriptor on exec, so started programs do
  // not inherit it.
  FILE* file = std::fopen(path.c_str(), "ae");
  if (file != nullptr) {
    output.files.emplace(application, file);
  }
  return file;  // null: tried again on the next line
}

}  // namespace

bool HasCaptureHook() { return s_hasHook.load(std::memory_order_relaxed); }

void SetCaptureHook(std::function<void(const Record&)> hook) {
  Output& output = TheOutput();
  std::lock_guard<std::mutex> lock(output.mutex);
  // Set before the move, since a moved-from function no longer tells reliably whether it held
  // anything.
  s_hasHook = static_cast<bool>(hook);
  output.hook = std::move(hook);
}

void SetLogDirectory(const std::string& directory) {
  Output& output = TheOutput();
  std::lock_guard<std::mutex> lock(output.mutex);
  // Cached files belong to the old directory; closing them makes the next line of each application
  // open its file in the new one.
  for (auto& entry : output.files) {
    std::fclose(entry.second);
  }
  output.files.clear();
  output.directory = directory;
}

void Emit(const Line& line) {
  std::string stamped;
  if (line.options & OPT_TIMESTAMP) {
    AppendTimestamp(stamped);
  }
  std::string body = Body(line);
  stamped += body;
  stamped += '\n';

  Output& output = TheOutput();
  std::lock_guard<std::mutex> lock(output.mutex);
  if (line.destinations & DEST_CONSOLE) {
    std::fwrite(stamped.data(), 1, stamped.size(), stderr);
  }
  if ((line.destinations & DEST_FILE) && !output.directory.empty()) {
    if (FILE* file = ApplicationFile(output, *line.application)) {
      std::fwrite(stamped.data(), 1, stamped.size(), file);
      // Pushes each line out of the stdio buffer, so it can be read at once and is not lost if the
      // process crashes.
      std::fflush(file);
    }
  }
  if (line.destinations & DEST_SYSLOG) {
    // The body goes in as an argument, so percent signs in it are not taken as format directives.
    syslog(SyslogPriority(line.level), "%s", body.c_str());
  }
  // Checked again under the lock, because the hook may have been removed since IsEnabled looked.
  if (output.hook) {
    output.hook(Record{line.level, *line.application, line.message, line.metadata});
  }
}

}  // namespace Quillet
