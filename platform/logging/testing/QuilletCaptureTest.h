#pragma once
// Test support: a fixture that logs every level and keeps each record logged
// during the test, then puts the library defaults back for the next test.

#include "Quillet.h"

#include <gtest/gtest.h>

#include <vector>

class QuilletCaptureTest : public ::testing::Test {
protected:
  void SetUp() override {
    Quillet::SetDefaults(Quillet::LEVEL_ALL, 0, 0);
    Quillet::SetCaptureHook([this](const Quillet::Record& record) { m_records.push_back(record); });
  }
  void TearDown() override {
    Quillet::SetCaptureHook(nullptr);
    Quillet::SetDefaults(Quillet::LEVEL_WARNING | Quillet::LEVEL_ERROR | Quillet::LEVEL_FATAL,
                         Quillet::DEST_CONSOLE,
                         Quillet::OPT_PREFIX | Quillet::OPT_TIMESTAMP | Quillet::OPT_THREADID);
  }
  std::vector<Quillet::Record> m_records;
};
