/*
 * Stores a copy of each record passed to the logger's capture hook. The hook holds `this`, so the
 * destructor replaces it with an empty one before the records go.
 */
#include "log_capture.h"

namespace NTessaviewTest {

LogCapture::LogCapture() {
  Quillet::SetCaptureHook([this](const Quillet::Record& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(record);
  });
}

LogCapture::~LogCapture() { Quillet::SetCaptureHook({}); }

std::vector<std::string> LogCapture::Lines(int level) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> lines;
  for (const Quillet::Record& record : m_records)
    if (record.level == level) lines.push_back(record.message);
  return lines;
}

}  // namespace NTessaviewTest
