// The exception family's JSON texts and the library's own log formatter.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ChatTestSupport.h"
#include "ExceptionImpl.h"
#include "Logger.h"

namespace ChatTest {
namespace {

TEST(ChatErrors, TextsAreJsonAndTheKindSurvivesARethrow) {
  try {
    try {
      // Quotes and a "%s" inside the message must come through unchanged: escaped for JSON, and
      // not taken as a format.
      ChatClient::ThrowConnectionError("Failed to send command '{\"a\": \"%s\"}'", "E_SEND_COMMAND");
    } catch (const ChatClient::Exception&) {
      // A bare throw passes on the original object, so the outer handler can still match the
      // derived type after a catch by base reference.
      throw;
    }
  } catch (const ChatClient::ConnectionException& error) {
    const JSONObject text = ErrorOf(error);
    EXPECT_EQ(text.Size(), 2u);
    EXPECT_EQ(text["message"].toString(), "Failed to send command '{\"a\": \"%s\"}'");
    EXPECT_EQ(text["code"].toString(), "E_SEND_COMMAND");
  }

  JSONObject reason = JSONObject::MakeObject();
  reason["why"] = "busy";
  const ChatClient::CommandExceptionImpl refusal(reason);
  // A refusal's text is the server's reason itself, with no "message" and "code" wrapped around
  // it.
  EXPECT_EQ(std::string(refusal.what()), reason.Stringify());
  EXPECT_THROW(ChatClient::ThrowCommandError("invalid parameters", "E_INVALID_ARGUMENT"),
               ChatClient::CommandException);
}

TEST(ChatLogger, EachLevelForwardsAndLongLinesAreCut) {
  RecordingLog log;
  ChatClient::CLogger logger(log);
  logger.Debug("d %d", 1);
  logger.Info("i %s", "x");
  logger.Warning("w");
  logger.Error("e");
  logger.Fatal("f");
  logger.Profile("p - time: %d ms", 3);
  // Longer than the logger keeps: of these 10000 characters the first 8191 are expected to arrive.
  logger.Info("%s", std::string(10000, 'a').c_str());
  const auto lines = log.Lines();
  // Stops the test here on a wrong count, since the checks below index up to lines[6].
  ASSERT_EQ(lines.size(), 7u);
  const std::pair<std::string, std::string> expected[] = {
      {"Debug", "d 1"}, {"Info", "i x"}, {"Warning", "w"}, {"Error", "e"}, {"Fatal", "f"},
      {"Profile", "p - time: 3 ms"}};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(lines[i], expected[i]);
  EXPECT_EQ(lines[6].second, std::string(8191, 'a'));
}

TEST(ChatLogger, ConcurrentCallersDeliverWholeLines) {
  RecordingLog log;
  ChatClient::CLogger logger(log);
  auto writer = [&](char mark) {
    // Each line is 100 copies of the thread's mark, a space and the counter, so text mixed in from
    // the other thread would show.
    for (int i = 0; i < 500; ++i) logger.Info("%s %d", std::string(100, mark).c_str(), i);
  };
  std::thread first(writer, 'x');
  std::thread second(writer, 'y');
  first.join();
  second.join();
  // Read after both joins, so all 2 x 500 lines are in.
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1000u);
  for (const auto& line : lines) {
    // The first character tells which thread wrote the line; the order between the threads is left
    // open.
    const char mark = line.second[0];
    EXPECT_EQ(line.second.substr(0, 100), std::string(100, mark));
    EXPECT_EQ(line.second[100], ' ');
  }
}

}  // namespace
}  // namespace ChatTest
