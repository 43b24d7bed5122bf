/*
 * Exercises CLogger from the outside: each test logs through it, or through logTime on top of it,
 * and then compares the records the library passed to the capture hook. The fixture collects those
 * records in m_records, so level, application, message and metadata can be checked without reading
 * console output. The tests read m_records directly, without its lock, because every line has been
 * logged, and every thread joined, by then.
 */
#include "LogTime.h"
#include "Quillet.h"
#include "QuilletCaptureTest.h"
#include "libQuillet2Cpp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using NLibQuillet2Cpp::CLogger;

using CLoggerTest = QuilletCaptureTest;

TEST_F(CLoggerTest, MetadataRendersInKeyOrder) {
  CLogger logger("Tessaview");
  CLogger::Metadata metadata;
  // Keys go in as b, a, c, d, so the sorted result below comes from the map and not from the order
  // of insertion.
  metadata["b"] = true;
  metadata["a"] = "x";
  metadata["c"] = 3;
  metadata["d"] = 1.5;
  logger.Info(&metadata, "with %s", "metadata");
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ("with metadata", m_records[0].message);
  EXPECT_EQ("Tessaview", m_records[0].application);
  EXPECT_EQ((std::vector<std::string>{"a=x", "b=1", "c=3", "d=1.500000"}), m_records[0].metadata);
}

TEST_F(CLoggerTest, ValuesWithoutATextAreLeftOut) {
  CLogger logger("App");
  CLogger::Metadata metadata;
  metadata["empty"] = "";
  metadata["null"] = JSONObject::Null;
  metadata["object"] = JSONObject::StaticParse("{\"x\":1}");
  metadata["array"] = JSONObject::StaticParse("[1]");
  metadata["no"] = false;
  // The value exceeds 2147483647, so a conversion through a 32-bit integer would change the
  // expected text.
  metadata["ms"] = int64_t(1700000000123);  // beyond 32 bits, kept whole
  logger.Warning(&metadata, "m");
  logger.Warning("plain");
  CLogger::Metadata none;
  logger.Warning(&none, "empty map");
  ASSERT_EQ(3u, m_records.size());
  EXPECT_EQ((std::vector<std::string>{"ms=1700000000123", "no=0"}), m_records[0].metadata);
  EXPECT_TRUE(m_records[1].metadata.empty());
  EXPECT_TRUE(m_records[2].metadata.empty());
}

// Each line logs its own level bit as the message, so comparing level with message catches a
// method wired to the wrong level. Six levels through two overloads give the 12 records.
TEST_F(CLoggerTest, EachLevelReachesTheLibraryWithItsBit) {
  CLogger logger("App");
  logger.Fatal("%d", 16);
  logger.Error("%d", 8);
  logger.Warning("%d", 4);
  logger.Info("%d", 2);
  logger.Debug("%d", 1);
  logger.Profile("%d", 32);
  CLogger::Metadata metadata{{"k", JSONObject("v")}};
  logger.Fatal(&metadata, "%d", 16);
  logger.Error(&metadata, "%d", 8);
  logger.Warning(&metadata, "%d", 4);
  logger.Info(&metadata, "%d", 2);
  logger.Debug(&metadata, "%d", 1);
  logger.Profile(&metadata, "%d", 32);
  ASSERT_EQ(12u, m_records.size());
  for (const Quillet::Record& record : m_records) {
    EXPECT_EQ(std::to_string(record.level), record.message);
  }
}

TEST_F(CLoggerTest, CopiesShareOneLibraryLogger) {
  std::unique_ptr<CLogger> original(new CLogger("App"));
  CLogger copy(*original);
  // The copy must keep the library logger alive by itself; if the original deleted it here, the
  // next line would use a freed handle.
  original.reset();
  copy.Error("still here");
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ("still here", m_records[0].message);
}

TEST_F(CLoggerTest, LogTimeLogsTheMessageVerbatimAtTheModeLevel) {
  CLogger logger("Tessaview");
  // A start 1500 ms in the past gives a known lower bound for the reported time without making the
  // test sleep.
  boost::posix_time::ptime start =
      boost::posix_time::microsec_clock::universal_time() - boost::posix_time::milliseconds(1500);
  // The percent signs must come out unchanged, which fails if the message itself is ever used as a
  // printf format.
  logTime(logger, "100% of %d %s done", start, "PROFILE");
  logTime(logger, "debug step", start, "DEBUG");
  logTime(logger, "end", start, "INFO");
  logTime(logger, "other", start, "profile");  // modes are exact texts
  ASSERT_EQ(4u, m_records.size());
  const int levels[] = {Quillet::LEVEL_PROFILE, Quillet::LEVEL_DEBUG, Quillet::LEVEL_INFO,
                        Quillet::LEVEL_INFO};
  const char* messages[] = {"100% of %d %s done", "debug step", "end", "other"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(levels[i], m_records[i].level);
    const std::string prefix = std::string(messages[i]) + " - time: ";
    const std::string& line = m_records[i].message;
    ASSERT_EQ(0u, line.find(prefix)) << line;
    // std::stoi stops at the first non-digit, so "1503 ms" gives 1503.
    int milliseconds = std::stoi(line.substr(prefix.size()));
    EXPECT_GE(milliseconds, 1500);
    EXPECT_LT(milliseconds, 60000);
    EXPECT_EQ(" ms", line.substr(line.size() - 3));
  }
}

// Several threads on one logger and on loggers of their own, with every
// destination the library writes; run under ThreadSanitizer too.
TEST_F(CLoggerTest, EightThreadsLogAtOnce) {
  char directory[] = "/tmp/clogger_testXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(directory));
  Quillet::SetLogDirectory(directory);
  // Must come before the loggers are created, since they copy the default masks at creation.
  // TearDown puts the usual defaults back.
  Quillet::SetDefaults(Quillet::LEVEL_ALL, Quillet::DEST_FILE, Quillet::OPT_PREFIX | Quillet::OPT_THREADID);
  CLogger shared("Shared");
  const int kThreads = 8;
  const int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run; shared can be a
    // reference because it outlives the joins.
    threads.emplace_back([&shared, t] {
      CLogger own(("Own" + std::to_string(t)).c_str());
      CLogger::Metadata metadata{{"thread", JSONObject(t)}};
      for (int i = 0; i < kLines; ++i) {
        shared.Info(&metadata, "thread %d line %d", t, i);
        own.Debug("line %d", i);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  Quillet::SetLogDirectory("");
  ASSERT_EQ(size_t(kThreads * kLines * 2), m_records.size());
  std::vector<int> perThread(kThreads);
  for (const Quillet::Record& record : m_records) {
    if (record.application == "Shared") {
      ASSERT_EQ(1u, record.metadata.size());
      // Skips the seven characters of "thread=", so "thread=5" counts for thread 5.
      ++perThread[std::stoi(record.metadata[0].substr(7))];
    }
  }
  for (int count : perThread) {
    EXPECT_EQ(kLines, count);
  }
  // remove_all also counts the directory itself, hence the minus one: eight Own files and one
  // Shared file make 9 of 10 removed entries.
  EXPECT_EQ(size_t(kThreads + 1), std::filesystem::remove_all(directory) - 1);
}

}  // namespace
