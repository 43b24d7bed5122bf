/*
 * Tests the logging library through its public functions. The fixture gives new loggers all levels
 * but no destinations or options, so most tests see their lines only through the capture hook, as
 * records in m_records. The file test uses loggers with a file destination and compares the exact
 * text written to disk.
 */
#include "Quillet.h"
#include "QuilletCaptureTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using QuilletTest = QuilletCaptureTest;

TEST_F(QuilletTest, EachLevelFunctionLogsAtItsBit) {
  logger_instance logger = Quillet::CreateLogger("App");
  Quillet::Debug(logger, "d %d", 1);
  Quillet::Info(logger, "i %s", "x");
  Quillet::Warning(logger, "w");
  Quillet::Error(logger, "e");
  Quillet::Fatal(logger, "f");
  Quillet::Profile(logger, "p %.1f", 2.5);
  // The count passed below is 3 and includes the null entry, which must be skipped and leave two
  // metadata texts.
  const char* entries[] = {"a=1", nullptr, "b=two"};
  // The argument is itself "%d" and must arrive as plain text, which shows that a formatted
  // message is not formatted a second time.
  Quillet::InfoM(entries, 3, logger, "m %s", "%d");
  Quillet::DeleteLogger(logger);

  ASSERT_EQ(7u, m_records.size());
  // Plain numbers instead of the enum names, so a change to the value of a level bit fails here.
  const int levels[] = {1, 2, 4, 8, 16, 32, 2};
  const char* messages[] = {"d 1", "i x", "w", "e", "f", "p 2.5", "m %d"};
  for (size_t i = 0; i < m_records.size(); ++i) {
    EXPECT_EQ(levels[i], m_records[i].level);
    EXPECT_EQ(messages[i], m_records[i].message);
    EXPECT_EQ("App", m_records[i].application);
  }
  EXPECT_EQ((std::vector<std::string>{"a=1", "b=two"}), m_records[6].metadata);
  EXPECT_TRUE(m_records[0].metadata.empty());
}

TEST_F(QuilletTest, DisabledLevelsAreNeitherFormattedNorWritten) {
  // With no destination at all, the error line is still enabled, because the fixture's hook counts
  // as a receiver.
  logger_instance logger = Quillet::CreateCustomLogger("App", Quillet::LEVEL_ERROR, 0, 0, 0);
  // Formatting this would read through an invalid pointer.
  const char* invalid = reinterpret_cast<const char*>(16);
  Quillet::Debug(logger, "%s", invalid);
  Quillet::Info(logger, "%s", invalid);
  Quillet::Error(logger, "kept");
  EXPECT_FALSE(Quillet::IsEnabled(logger, Quillet::LEVEL_DEBUG));
  EXPECT_TRUE(Quillet::IsEnabled(logger, Quillet::LEVEL_ERROR));
  // The call replaces the mask rather than adding to it: debug is on from here and error is off,
  // so the invalid pointer in the second Error call is not read either.
  Quillet::SetLogLevelMask(logger, Quillet::LEVEL_DEBUG);
  Quillet::Debug(logger, "now on");
  Quillet::Error(logger, "%s", invalid);
  Quillet::DeleteLogger(logger);
  ASSERT_EQ(2u, m_records.size());
  EXPECT_EQ("kept", m_records[0].message);
  EXPECT_EQ("now on", m_records[1].message);
}

TEST_F(QuilletTest, NullHandleIsHarmless) {
  logger_instance none = nullptr;
  // Even with a matching format and argument, a null handle must end the call before a record is
  // made.
  Quillet::Error(none, "%s", "x");
  Quillet::FatalM(nullptr, 0, none, "x");
  Quillet::SetLogLevelMask(none, 63);
  Quillet::SetLogFlags(none, 1);
  Quillet::DeleteLogger(none);
  EXPECT_STREQ("", Quillet::GetApplicationName(none));
  EXPECT_EQ(0, Quillet::GetLogLevelMask(none));
  EXPECT_FALSE(Quillet::IsAsync(none));
  EXPECT_TRUE(m_records.empty());
}

TEST_F(QuilletTest, MasksAndFlagsReadBack) {
  // The masks are sums of bits: levels 5 = debug 1 + warning 4, destinations 40 = syslog 8 +
  // console 32, options 7 = 1 + 2 + 4. Nothing is logged, so neither destination receives a line.
  logger_instance logger = Quillet::CreateCustomLogger("Custom", 5, 40, 7, 0);
  EXPECT_STREQ("Custom", Quillet::GetApplicationName(logger));
  EXPECT_EQ(5, Quillet::GetLogLevelMask(logger));
  EXPECT_EQ(40, Quillet::GetLogDestinationMask(logger));
  EXPECT_EQ(7, Quillet::GetLogOptions(logger));
  EXPECT_FALSE(Quillet::IsAsync(logger));
  Quillet::SetLogFlags(logger, Quillet::FLAG_ASYNC);
  EXPECT_TRUE(Quillet::IsAsync(logger));
  Quillet::DeleteLogger(logger);
}

TEST_F(QuilletTest, LongMessagesAreNotCut) {
  logger_instance logger = Quillet::CreateLogger("App");
  // With the brackets the message has 5002 characters, far beyond the 512-byte stack buffer, so it
  // takes the second formatting pass. The closing bracket would be missing if the end were cut.
  std::string longText(5000, 'z');
  Quillet::Info(logger, "<%s>", longText.c_str());
  Quillet::DeleteLogger(logger);
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ("<" + longText + ">", m_records[0].message);
}

TEST_F(QuilletTest, FileDestinationWritesOneFilePerApplication) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char directory[] = "/tmp/quillet_testXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(directory));
  Quillet::SetLogDirectory(directory);
  logger_instance first = Quillet::CreateCustomLogger("Alpha", Quillet::LEVEL_ALL, Quillet::DEST_FILE,
                                                      Quillet::OPT_PREFIX, 0);
  logger_instance second = Quillet::CreateCustomLogger("Beta", Quillet::LEVEL_ALL, Quillet::DEST_FILE, 0, 0);
  const char* entries[] = {"k=v"};
  Quillet::WarningM(entries, 1, first, "one %d", 1);
  Quillet::Info(second, "two");
  Quillet::Info(first, "three");
  Quillet::SetLogDirectory("");  // closes the files
  // The file bit still lets the line through to the hook, but with no directory set nothing may
  // reach Alpha.log.
  Quillet::Info(first, "not written");
  Quillet::DeleteLogger(first);
  Quillet::DeleteLogger(second);

  auto read = [&](const char* name) {
    std::ifstream in(std::string(directory) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // Alpha has the prefix option and shows level and application; Beta has no options, so its file
  // holds the bare message.
  EXPECT_EQ("WARNING Alpha: one 1 | k=v\nINFO Alpha: three\n", read("Alpha.log"));
  EXPECT_EQ("two\n", read("Beta.log"));
  // The files go first, since rmdir removes only an empty directory.
  std::remove((std::string(directory) + "/Alpha.log").c_str());
  std::remove((std::string(directory) + "/Beta.log").c_str());
  rmdir(directory);
}

}  // namespace
