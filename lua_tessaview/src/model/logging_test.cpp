/*
 * Writes the timing line in four modes and reads it back by level from a captured log.
 */
#include <gtest/gtest.h>

#include "log_capture.h"
#include "logging.h"

namespace {

TEST(Logging, LogTimeLevelsAndLiteralMessages) {
  NTessaviewTest::LogCapture log;
  // Backdated by 1500 ms, so the logged time starts with 15 while the call follows within 100 ms.
  const auto start = boost::posix_time::microsec_clock::universal_time() -
                     boost::posix_time::milliseconds(1500);
  logTime("load 100%s of ag1@v1", start, "PROFILE");
  logTime("debug step", start, "DEBUG");
  logTime("end", start, "INFO");
  logTime("other", start, "anything");

  const std::vector<std::string> profile = log.Lines(Quillet::LEVEL_PROFILE);
  ASSERT_EQ(profile.size(), 1u);
  // The message is never read as a format.
  EXPECT_EQ(profile[0].rfind("load 100%s of ag1@v1 - time: 15", 0), 0u) << profile[0];
  EXPECT_EQ(profile[0].substr(profile[0].size() - 3), " ms");
  EXPECT_EQ(log.Lines(Quillet::LEVEL_DEBUG).size(), 1u);
  // An unknown mode lands at Info beside "INFO".
  EXPECT_EQ(log.Lines(Quillet::LEVEL_INFO).size(), 2u);
}

}  // namespace
