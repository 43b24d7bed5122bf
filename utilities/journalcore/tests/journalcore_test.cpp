// journalcore.core in a host: text forms, metadata, the Norvik flag and bad
// loggers, with every line captured from the logging library; then two Lua
// states logging with metadata at once (run under ThreadSanitizer too).

#include "lgPreloadHost.h"
#include "QuilletCaptureTest.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

extern "C" int luaopen_journalcore_core(lua_State* L);

namespace {

// A Lua host with the module loaded into the global "journal", which the snippets of the tests
// below rely on. Several results of a snippet come back from Run as one text joined by commas.
class JournalHost : public CPreloadHost {
public:
  JournalHost() : CPreloadHost({{"journalcore.core", luaopen_journalcore_core}}) {
    Run("journal = require 'journalcore.core'");
  }
};

using Journalcore = QuilletCaptureTest;

// Checks how masks turn into names. Level 5 is 1 + 4, so debug and warning; destination 40 is 8 +
// 32, and bit 8 has two names. 62 lacks the debug bit, so the names are listed instead of "all
// levels". 64 + 1 shows just debug because 64 has no name, and 63.9 must count as 63.
TEST_F(Journalcore, DescribesLoggers) {
  JournalHost host;
  const struct {
    const char* arguments;
    const char* expected;
  } cases[] = {
      {"'app'", "Logger for 'app' on (all levels) ==> (file, console)"},
      {"'app', 5", "Logger for 'app' on (debug, warning) ==> (file, console)"},
      {"'app', 63, 40", "Logger for 'app' on (all levels) ==> (event viewer, syslog, console)"},
      {"'app', 62, 8", "Logger for 'app' on (info, warning, error, fatal, profile) ==> (event viewer, syslog)"},
      {"'app', 0, 0, 0, 1", "Logger for 'app' on () ==> () (asynchronous)"},
      {"'app', 64 + 1, 63.9", "Logger for 'app' on (debug) ==> (quillet, file, socket, event viewer, syslog, "
                              "outputdebugstring, console)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, host.Run(std::string("return tostring(journal.custom(") + c.arguments + "))"))
        << c.arguments;
  // Scripts build masks from these constants, so the numbers must match the bits that the text
  // form decodes. "event viewer" needs the bracket form because of its space.
  EXPECT_EQ("1,8,8,32,4,1",
            host.Run("return journal.level.debug, journal.level.error, journal.dest['event viewer'],"
                     " journal.dest.console, journal.options.threadid, journal.flags.async"));
}

// The global is set in the same chunk, before the logger is made. Just the boolean true counts:
// the string 'true' is truthy in Lua and still must not mark the logger. The last argument of find
// turns patterns off, since parentheses would otherwise form a capture.
TEST_F(Journalcore, MarksLoggersAsynchronousUnderNorvikOnly) {
  JournalHost host;
  const struct {
    const char* norvik;
    const char* expected;
  } cases[] = {{"true", "true"}, {"'true'", "false"}, {"false", "false"}, {"nil", "false"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.expected,
              host.Run(std::string("_NORVIK = ") + c.norvik +
                       "; return tostring(journal.new('n')):find('(asynchronous)', 1, true) ~= nil"))
        << c.norvik;
}

// The percent signs would be changed, or would read arguments that are not there, if a message
// were ever used as a format string.
TEST_F(Journalcore, LogsEachLevelWithTheMessageAsItIs) {
  JournalHost host;
  // The chunk returns nothing, so Run gives an empty text.
  ASSERT_EQ("", host.Run("local log = journal.custom('levels', 63, 0)\n"
                         "for _, level in ipairs({'Debug', 'Info', 'Warning', 'Error', 'Fatal', 'Profile'}) do\n"
                         "  journal['Log' .. level](log, level .. ' 100% %d %s')\n"
                         "  journal['Log' .. level .. 'M'](log, level, 'YQ==')\n"
                         "end"));
  // Six levels, each logged once plain and once with metadata.
  ASSERT_EQ(12u, m_records.size());
  const int levels[] = {1, 2, 4, 8, 16, 32};
  // Records come in pairs: the plain one at 2 * i, the one with metadata after it. For i = 3 these
  // are records 6 and 7, both with level 8.
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(levels[i], m_records[2 * i].level);
    EXPECT_EQ(levels[i], m_records[2 * i + 1].level);
    EXPECT_NE(std::string::npos, m_records[2 * i].message.find(" 100% %d %s"));
    EXPECT_EQ(std::vector<std::string>{"a"}, m_records[2 * i + 1].metadata);
  }
  EXPECT_EQ("levels", m_records[0].application);
}

// Covers the decoding rules through the Lua interface. In the second case, eight of the eleven
// characters form two full groups, which give the six bytes "key=va", and the three left over are
// dropped. In the fifth, "a*b" is left out as invalid, while "Y=" is valid and gives an empty
// entry.
TEST_F(Journalcore, DecodesMetadataTokens) {
  JournalHost host;
  host.Run("log = journal.custom('meta', 63, 0)");
  // 25 tokens, five more than the limit, for the last check of this test.
  std::string many;
  for (int i = 0; i < 25; ++i) many += "YQ== ";
  const struct {
    std::string metadata;
    std::vector<std::string> entries;
  } cases[] = {
      {"a2V5PXZhbHVl", {"key=value"}},
      {"a2V5PXZhbHV", {"key=va"}},  // the incomplete last group is dropped
      {"YQ== YWI= YWJj", {"a", "ab", "abc"}},
      {"   YQ==    YWI=  ", {"a", "ab"}},
      {"Y\\tQ\\r\\n\\f\\b== a*b YQ=trailing Y=", {"a", "a", ""}},  // Lua escapes: tab, CR, LF, FF, BS
      {"", {}},
      {"* ** ***", {}},
      {"YQBi", {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    // The records pile up in the fixture, so they are cleared for the count of one below to hold
    // in each case.
    m_records.clear();
    ASSERT_EQ("", host.Run("journal.LogInfoM(log, 'm', '" + c.metadata + "')"));
    ASSERT_EQ(1u, m_records.size()) << c.metadata;
    // Entries reach the library as zero-terminated texts.
    std::vector<std::string> expected;
    // Going through c_str() cuts the expected entry at its first zero byte, as happens on the way
    // to the library: "a\0b" becomes "a".
    for (const std::string& entry : c.entries) expected.push_back(entry.c_str());
    EXPECT_EQ(expected, m_records[0].metadata) << c.metadata;
    EXPECT_EQ("m", m_records[0].message);
  }
  m_records.clear();
  host.Run("journal.LogInfoM(log, 'many', '" + many + "')");
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ(20u, m_records[0].metadata.size());
}

// Each row is the argument list of a pcall: a function, then what it is called with. The rows
// cover values that are no logger, missing or mistyped arguments, and numbers that do not fit an
// int. The tostring row is the one that succeeds, showing that a logger with both masks zero is
// still valid.
TEST_F(Journalcore, RefusesWhatIsNotALogger) {
  JournalHost host;
  const struct {
    const char* call;
    const char* expected;
  } cases[] = {
      {"journal.LogInfo, nil, 'x'", "not a valid Logger instance (type: nil)"},
      {"journal.LogInfo, {}, 'x'", "not a valid Logger instance (type: table)"},
      {"journal.LogInfo, newproxy(), 'x'", "not a valid Logger instance (type: userdata)"},
      {"journal.LogInfoM, io.stdout, 'x', ''", "not a valid Logger instance"},
      {"tostring, journal.custom('a', 0, 0)", "true,Logger for 'a' on () ==> ()"},
      {"journal.LogInfoM, journal.custom('a', 63, 0), 'x'", "bad argument #3 to '?' (string expected, got no value)"},
      {"journal.LogInfo, journal.custom('a', 63, 0)", "bad argument #2 to '?' (string expected, got no value)"},
      {"journal.new", "bad argument #1 to '?' (string expected, got no value)"},
      {"journal.custom, 'a', 'x'", "bad argument #2 to '?' (number expected, got string)"},
      // A mask past an int would be cut to other bits.
      {"journal.custom, 'a', 2^32 + 63", "bad argument #2 to '?' (number from -2147483648 to 2147483647 expected, got 4294967359)"},
      {"journal.custom, 'a', 63, 0/0", "bad argument #3 to '?' (number from -2147483648 to 2147483647 expected, got nan)"},
      {"journal.custom, 'a', 63, 0, 7, math.huge", "bad argument #5 to '?' (number from -2147483648 to 2147483647 expected, got inf)"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.expected;
    // A row starting with "true," is compared as it stands; the others hold just the message, and
    // the "false," that pcall returns first is added here.
    EXPECT_EQ(expected.compare(0, 5, "true,") == 0 ? expected : "false," + expected,
              host.Run(std::string("return pcall(") + c.call + ")"))
        << c.call;
  }
  // A refused call must fail before anything reaches the library.
  EXPECT_TRUE(m_records.empty());
}

// The library takes the application name as a C string: one holding a zero
// byte would log as another application, so it is refused.
TEST_F(Journalcore, RefusesApplicationNamesWithZeroBytes) {
  JournalHost host;
  // The doubled backslash leaves the escape for Lua to read, so the zero byte arises inside the
  // Lua string: in the middle, at the end, at the start and alone.
  const char* const names[] = {"'a\\0b'", "'a\\0'", "'\\0a'", "'\\0'"};
  for (const char* create : {"journal.new", "journal.custom"}) {
    for (const char* name : names) {
      const std::string call = std::string(create) + ", " + name;
      EXPECT_EQ("false,bad argument #1 to '?' (application name holds a zero byte)",
                host.Run("return pcall(" + call + ")"))
          << call;
    }
  }
  // A logger with an ordinary name still works in the same state after the refusals.
  ASSERT_EQ("", host.Run("journal.LogInfo(journal.custom('a', 63, 0), 'kept')"));
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ("a", m_records[0].application);
}

// "__gc" is a field of the module table too: called by hand it must leave
// alone whatever is not a logger of this module (a FILE handle, a userdata too
// small to hold a handle) and delete a logger's handle once only.
TEST_F(Journalcore, FinaliserDeletesOnlyItsOwnLoggersOnce) {
  JournalHost host;
  // A library file handle, userdata with and without a metatable, and plain values; the finaliser
  // must accept each of them without an error.
  const char* const values[] = {"io.stdout", "newproxy(true)", "newproxy()", "{}", "nil", "5"};
  for (const char* value : values) {
    EXPECT_EQ("true", host.Run(std::string("return pcall(journal.__gc, ") + value + ")")) << value;
  }
  // io.type would say "closed file" if the finaliser had closed the handle, and the write below
  // would fail.
  EXPECT_EQ("file", host.Run("return io.type(io.stdout)"));
  EXPECT_EQ("true", host.Run("return io.stdout:write('') ~= nil"));
  // Two calls by hand, then the collector runs the finaliser a third time once the last reference
  // is gone. A handle deleted again would be a double free.
  EXPECT_EQ("true", host.Run("local log = journal.custom('twice', 63, 0)"
                             " journal.__gc(log) journal.__gc(log) log = nil collectgarbage()"
                             " return true"));
}

// Decoding and logging run in parallel here, so state shared between calls would show up as mixed
// entries or as a data race.
TEST_F(Journalcore, TwoStatesLogWithMetadataAtOnce) {
  const char* loop =
      "local log = journal.custom('threads', 63, 0)\n"
      "for i = 1, 500 do journal.LogInfoM(log, 'line', 'a2V5PXZhbHVl YQ==') end\n"
      "return 'done'";
  // One state for each thread, because a Lua state must not be used by two threads at once.
  JournalHost first, second;
  std::string firstResult, secondResult;
  std::thread one([&] { firstResult = first.Run(loop); });
  std::thread two([&] { secondResult = second.Run(loop); });
  // Both threads must be done before the results and the shared records are read without a lock.
  one.join();
  two.join();
  EXPECT_EQ("done", firstResult);
  EXPECT_EQ("done", secondResult);
  // Two threads with 500 lines each; a lost record would change the sum.
  ASSERT_EQ(1000u, m_records.size());
  for (const auto& record : m_records) EXPECT_EQ((std::vector<std::string>{"key=value", "a"}), record.metadata);
}

}  // namespace
