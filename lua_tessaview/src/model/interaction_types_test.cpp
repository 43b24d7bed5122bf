/*
 * Fills a table with limits at every level and compares all four answers of capability at once, so
 * a level that leaks into another fails the case. The Debug line of each setCapability call is
 * checked as well, since it shows the exact key built.
 */
#include <gtest/gtest.h>

#include "interaction_types.h"
#include "log_capture.h"

using namespace NTessaview;

namespace {

typedef std::map<std::string, int> Levels;

// Arguments follow the order vcc, member, campaign, system, so member comes before campaign.
Levels Expect(int vcc, int member, int campaign, int system) {
  return {{"vcc", vcc}, {"member", member}, {"campaign", campaign}, {"system", system}};
}

TEST(InteractionTypes, EachLevelIsOneExactLookup) {
  InteractionTypes empty;
  EXPECT_EQ(empty.capability("CALL", "v1", "c1", "ag1"), Expect(-1, -1, -1, -1));
  EXPECT_TRUE(empty.types().empty());

  // Stands before the first setCapability call, whose Debug lines are compared below.
  NTessaviewTest::LogCapture log;
  InteractionTypes table;
  table.setCapability(3, "CALL", "", "", "");
  table.setCapability(2, "CALL", "v1", "", "");
  table.setCapability(1, "CALL", "v1", "c1", "");
  table.setCapability(5, "CHAT", "v1", "c1", "ag1");
  table.setCapability(4, "CHAT", "v1", "c1", "ag1");  // the last call wins
  EXPECT_EQ(log.Lines(Quillet::LEVEL_DEBUG),
            (std::vector<std::string>{"Setting capability CALL|||=3",
                                      "Setting capability CALL|v1||=2",
                                      "Setting capability CALL|v1|c1|=1",
                                      "Setting capability CHAT|v1|c1|ag1=5",
                                      "Setting capability CHAT|v1|c1|ag1=4"}));

  struct Case {
    std::string type, vcc, campaign, member;
    Levels levels;
  };
  // For "CALL" under v1 and c1 the member level is -1, because ag1 has a limit for "CHAT" alone.
  const Case cases[] = {
      {"CALL", "v1", "c1", "ag1", Expect(2, -1, 1, 3)},
      {"CALL", "v9", "c9", "ag9", Expect(-1, -1, -1, 3)},
      {"CALL", "V1", "c1", "ag1", Expect(-1, -1, -1, 3)},  // ids keep their case
      // Empty campaign and member make every lookup the VCC key.
      {"CALL", "v1", "", "", Expect(2, 2, 2, 3)},
      {"CHAT", "v1", "c1", "ag1", Expect(-1, 4, -1, -1)},
      {"MAIL", "v1", "c1", "ag1", Expect(-1, -1, -1, -1)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(table.capability(c.type, c.vcc, c.campaign, c.member), c.levels)
        << c.type << "|" << c.vcc << "|" << c.campaign << "|" << c.member;
  // A type set more than once appears once.
  EXPECT_EQ(table.types(), (std::set<std::string>{"CALL", "CHAT"}));
}

}  // namespace
