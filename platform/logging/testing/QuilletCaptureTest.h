#pragma once
// Test support: a fixture that logs every level and keeps each record logged
// during the test, then puts the library defaults back for the next test.
// Records may come from other threads while the test reads them: read them
// through Records, CountLogged and WaitForLogged while those threads run.

#include "Quillet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class QuilletCaptureTest : public ::testing::Test {
protected:
  void SetUp() override {
    Quillet::SetDefaults(Quillet::LEVEL_ALL, 0, 0);
    Quillet::SetCaptureHook([this](const Quillet::Record& record) {
      std::lock_guard<std::mutex> lock(m_recordsMutex);
      m_records.push_back(record);
      m_recordsChanged.notify_all();
    });
  }
  void TearDown() override {
    Quillet::SetCaptureHook(nullptr);
    Quillet::SetDefaults(Quillet::LEVEL_WARNING | Quillet::LEVEL_ERROR | Quillet::LEVEL_FATAL,
                         Quillet::DEST_CONSOLE,
                         Quillet::OPT_PREFIX | Quillet::OPT_TIMESTAMP | Quillet::OPT_THREADID);
  }
  // A copy of the records logged so far.
  std::vector<Quillet::Record> Records() {
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    return m_records;
  }
  // The records logged so far whose message holds `text`.
  size_t CountLogged(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    return CountLocked(text);
  }
  // Waits until `count` records holding `text` were logged; generous, since
  // the wait ends as soon as they are there.
  bool WaitForLogged(const std::string& text, size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(m_recordsMutex);
    return m_recordsChanged.wait_for(lock, timeout, [&] { return CountLocked(text) >= count; });
  }
  std::vector<Quillet::Record> m_records;

private:
  size_t CountLocked(const std::string& text) const {
    size_t count = 0;
    for (const auto& record : m_records) count += record.message.find(text) != std::string::npos;
    return count;
  }
  std::mutex m_recordsMutex;
  std::condition_variable m_recordsChanged;
};
