// Collects the lines logged while it lives, for tests that check log texts.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Quillet.h"

namespace NTessaviewTest {

class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Messages logged at `level` (a Quillet::Level), in order.
  std::vector<std::string> Lines(int level) const;

private:
  mutable std::mutex m_mutex;
  std::vector<Quillet::Record> m_records;
};

}  // namespace NTessaviewTest
