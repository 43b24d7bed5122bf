// Where formatted lines go: the console, per-application files, syslog and
// the test capture hook. Internal to the logging library.
#pragma once

#include "Quillet.h"

#include <string>
#include <vector>

namespace Quillet {

// Destination bits that produce output here.
const int kWrittenDestinations = DEST_CONSOLE | DEST_FILE | DEST_SYSLOG;

struct Line {
  int level = 0;
  const std::string* application = nullptr;
  const std::string* name = nullptr;  // empty when it adds nothing to the application
  int destinations = 0;
  int options = 0;
  std::string message;
  std::vector<std::string> metadata;
};

bool HasCaptureHook();
// Writes one line to its destinations and the hook, under the output lock.
void Emit(const Line& line);

}  // namespace Quillet
