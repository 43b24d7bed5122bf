/*
 * Reads the process figures from procfs afresh on each call and keeps nothing in between. Thread
 * count and memory share one line scanner over the status file, handles are counted by listing the
 * descriptor directory, and uptime combines the start time of the process with the uptime of the
 * system.
 */
#include "ProcessInfo.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The number after "<field>:" in /proc/self/status, or -1.
int64_t StatusField(const char* field) {
  std::ifstream status("/proc/self/status");
  const size_t length = std::strlen(field);
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow the name directly, so a longer field with the same beginning does not
    // match. For "Threads:\t5" strtoll skips the tab and gives 5.
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
      return std::strtoll(line.c_str() + length + 1, nullptr, 10);
  }
  return -1;
}

}  // namespace

int64_t CProcessInfo::GetGDIObjects() const { return 0; }

int64_t CProcessInfo::GetNumberOfThreads() const { return StatusField("Threads"); }

int64_t CProcessInfo::GetMemoryUsage() const {
  const int64_t kilobytes = StatusField("VmRSS");
  // The kernel reports kilobytes, so 2048 becomes 2097152; a failed read stays -1 instead of
  // turning into -1024.
  return kilobytes < 0 ? -1 : kilobytes * 1024;
}

int64_t CProcessInfo::GetHandleCount() const {
  DIR* directory = opendir("/proc/self/fd");
  if (!directory) return -1;
  int64_t count = 0;
  while (const dirent* entry = readdir(directory)) {
    // Skips "." and ".."; descriptor entries are named by their number.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(directory);
  return count - 1;  // the descriptor of the listing itself
}

int64_t CProcessInfo::GetProcessId() const { return getpid(); }

int64_t CProcessInfo::GetUptimeMiliSeconds() const {
  // Field 22 of /proc/self/stat is the start time in clock ticks after boot;
  // the command name (field 2) may hold blanks, so fields are counted after
  // its closing parenthesis.
  std::ifstream statFile("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // The first word after the parenthesis is field 3, hence the loop starts at 3 and leaves field
  // 22 in the variable.
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  std::ifstream uptimeFile("/proc/uptime");
  double uptimeSeconds = 0;
  if (field.empty() || !(uptimeFile >> uptimeSeconds)) return -1;
  // With 100 ticks per second, a start at tick 5000 is 50 s after boot; an uptime of 60.5 s then
  // gives 10500 ms.
  const double startSeconds = std::strtod(field.c_str(), nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
  const double elapsed = uptimeSeconds - startSeconds;
  return elapsed > 0 ? static_cast<int64_t>(elapsed * 1000) : 0;
}

const char* CProcessInfo::GetVersionResourceString() const { return nullptr; }
