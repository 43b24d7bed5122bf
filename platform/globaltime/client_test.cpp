#include "client.h"

#include "TimeServer.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
const char* const Cluster = "time-cluster";

double LocalNow() {
  return GlobalTime::FromPosixTime(boost::posix_time::microsec_clock::universal_time());
}

GlobalTime::PollIntervals Quick() {
  GlobalTime::PollIntervals intervals;
  intervals.afterAnswer = std::chrono::milliseconds(100);
  intervals.afterNoAnswer = std::chrono::milliseconds(100);
  return intervals;
}

// Waits until the client's offset settles near the expected one (seconds).
bool OffsetReaches(GlobalTime::Client& client, double expected, double tolerance = 0.03) {
  return WaitUntil([&] {
    double before = LocalNow();
    double offset = client.GetUTCTime() - before;
    return offset > expected - tolerance && offset < expected + tolerance;
  });
}

TEST(TimeClientTest, BeforeAnyAnswerTheLocalClockIsGiven) {
  GlobalTime::Client client(Cluster, nullptr, Quick());
  double before = std::floor(LocalNow() * 1000) / 1000;
  double time = client.GetUTCTime();
  double after = LocalNow();
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  EXPECT_DOUBLE_EQ(std::floor(time * 1000) / 1000, time);  // whole milliseconds
}

TEST(TimeClientTest, AServerAnHourAheadMovesTheClusterTime) {
  CTimeServer ahead(Cluster, 3600 * 1000);
  GlobalTime::Client client(Cluster, nullptr, Quick());
  client.AddNewTimeServer("127.0.0.1", ahead.Port());
  EXPECT_TRUE(OffsetReaches(client, 3600.0));
}

// With the default intervals a round without an answer is followed by a
// 10-second wait: a read right after a server is added must not give the
// local clock meanwhile, and one whose server cannot be reached must not wait.
// The offsets checked are an hour apart.
TEST(TimeClientTest, AReadRightAfterAddingAServerGivesItsTime) {
  GlobalTime::Client client(Cluster, nullptr);
  auto start = Clock::now();
  client.AddNewTimeServer("127.0.0.1", FreeLoopbackPort());
  EXPECT_NEAR(0.0, client.GetUTCTime() - LocalNow(), 1.0);
  // Below the one-second time-out of a request.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.9);

  // That read returned once the round had ended: the wait has begun.
  CTimeServer ahead(Cluster, 3600 * 1000);
  client.AddNewTimeServer("127.0.0.1", ahead.Port());
  double offset = client.GetUTCTime() - LocalNow();
  EXPECT_NEAR(3600.0, offset, 1.0);
  EXPECT_EQ(1, ahead.Requests());
}

TEST(TimeClientTest, TheSmallestOffsetOfTheServersWins) {
  CTimeServer early(Cluster, 200);
  CTimeServer late(Cluster, -50);
  GlobalTime::Client client(Cluster, nullptr, Quick());
  client.AddNewTimeServer("127.0.0.1", early.Port());
  client.AddNewTimeServer("127.0.0.1", late.Port());
  ASSERT_TRUE(WaitUntil([&] { return early.Requests() > 2 && late.Requests() > 2; }));
  EXPECT_TRUE(OffsetReaches(client, -0.05, 0.02));
}

TEST(TimeClientTest, UnreadableAndMissingAnswersAreLeftOut) {
  CTimeServer garbage(Cluster, 0, "not a time");
  CTimeServer impossible(Cluster, 0, "20241399T250000");
  CTimeServer silent(Cluster, 0, "", true);
  CTimeServer good(Cluster, 300);
  GlobalTime::Client client(Cluster, nullptr, Quick());
  for (const CTimeServer* server : {&garbage, &impossible, &silent, &good})
    client.AddNewTimeServer("127.0.0.1", server->Port());
  EXPECT_TRUE(OffsetReaches(client, 0.3, 0.02));
  EXPECT_GT(garbage.Requests(), 0);
  EXPECT_GT(silent.Requests(), 0);
}

TEST(TimeClientTest, DestructionReturnsPromptlyMidCycleAndWhileWaiting) {
  CTimeServer silent(Cluster, 0, "", true);
  {
    auto client = std::make_unique<GlobalTime::Client>(Cluster, nullptr, Quick());
    client->AddNewTimeServer("127.0.0.1", silent.Port());
    ASSERT_TRUE(WaitUntil([&] { return silent.Requests() > 0; }));
    auto start = Clock::now();
    client.reset();  // a one-second send is in flight
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.5);
  }
  {
    // Default intervals: a round without an answer is followed by 10 seconds.
    auto client = std::make_unique<GlobalTime::Client>(Cluster, nullptr);
    client->AddNewTimeServer("127.0.0.1", FreeLoopbackPort());
    client->GetUTCTime();  // returns once that round has ended
    auto start = Clock::now();
    client.reset();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
  }
}

TEST(TimeClientTest, CopiesShareOneState) {
  CTimeServer ahead(Cluster, 3600 * 1000);
  GlobalTime::Client copy(Cluster, nullptr, Quick());
  {
    GlobalTime::Client original(Cluster, nullptr, Quick());
    copy = original;
    original.AddNewTimeServer("127.0.0.1", ahead.Port());
  }
  EXPECT_TRUE(OffsetReaches(copy, 3600.0));
}

}  // namespace
