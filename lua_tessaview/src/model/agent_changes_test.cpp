/*
 * Checks that CompareAgents finds the same changes by either of its routes, the log of changed
 * names or the walk over both maps. A test copies a polling map, changes it and copies it again;
 * ByEntry then works out the expected result slowly and ExpectSame compares the two. Which route
 * runs depends on how the maps were copied, so the first two tests check ChangedSince as well.
 * Records are told apart by address, so both maps must outlive the comparison.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "agent_changes.h"
#include "builders.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// What CompareAgents must find, read off both maps entry by entry.
AgentChanges ByEntry(const AgentMap& before, const AgentMap& after) {
  AgentChanges expected;
  std::set<const CAgent*> kept;
  for (const auto& agent : after) {
    auto old = before.find(agent.first);
    if (old != before.end() && &old->second == &agent.second) {
      kept.insert(&agent.second);
    } else {
      expected.changed.push_back(static_cast<uint32_t>(expected.agents.size()));
    }
    expected.agents.push_back(&agent.second);
  }
  // Needs the finished first pass. With a, b, c before and a, c after, unchangedAt becomes 0,
  // kGone, 1 and gone holds b's record.
  for (const auto& agent : before) {
    if (!kept.count(&agent.second)) {
      expected.unchangedAt.push_back(AgentChanges::kGone);
      expected.gone.insert(&agent.second);
      continue;
    }
    // The search needs no bound: a kept record was also put into agents.
    uint32_t position = 0;
    while (expected.agents[position] != &agent.second) ++position;
    expected.unchangedAt.push_back(position);
  }
  return expected;
}

void ExpectSame(const AgentChanges& found, const AgentChanges& expected, const std::string& what) {
  EXPECT_EQ(found.agents, expected.agents) << what;
  EXPECT_EQ(found.unchangedAt, expected.unchangedAt) << what;
  EXPECT_EQ(found.changed, expected.changed) << what;
  EXPECT_EQ(found.gone, expected.gone) << what;
}

// Starting at 100 keeps the ids three digits long, so map order is number order: Agents(20) runs
// from agent100 at position 0 to agent119 at position 19.
AgentMap Agents(int count) {
  AgentMap agents;
  for (int i = 0; i < count; ++i) {
    const std::string id = "agent" + std::to_string(100 + i);
    agents.Set(id, Agent(id).Name("Agent " + std::to_string(i)));
  }
  return agents;
}

// A later copy made the way the polling thread makes one (a copy of the
// earlier one, then changed) and one built apart (no common lineage), by
// each change: the changes found are those entry by entry.
TEST(AgentChanges, FoundFromTheChangedNamesAsFromEveryEntry) {
  const std::vector<std::pair<std::string, std::function<void(AgentMap&)>>> cases = {
      {"nothing changed", [](AgentMap&) {}},
      {"edited", [](AgentMap& m) { m.Edit("agent105").SetMonitoringStatus(JSONObject(true)); }},
      {"edited, spelled in other case",
       [](AgentMap& m) { m.Edit("AGENT100").SetMonitoringStatus(JSONObject(true)); }},
      {"replaced", [](AgentMap& m) { m.Set("agent119", Agent("agent119").Name("Z")); }},
      {"added first and last",
       [](AgentMap& m) {
         m.Set("aaa", Agent("aaa"));
         m.Set("zzz", Agent("zzz"));
       }},
      {"erased first, middle and last",
       [](AgentMap& m) {
         // Losing agent119 leaves a logged name past the last agent, which CompareLogged handles
         // after its walk.
         m.Erase("agent100");
         m.Erase("agent110");
         m.Erase("agent119");
       }},
      {"erased and added again", [](AgentMap& m) {
         // The same name to the caseless map but a new record: position 3 is kGone in unchangedAt
         // and also listed in changed.
         m.Erase("agent103");
         m.Set("Agent103", Agent("Agent103"));
       }},
      {"added and erased again", [](AgentMap& m) {
         // Held by neither copy, so it must leave no trace in the result.
         m.Set("agent1000", Agent("agent1000"));
         m.Erase("agent1000");
       }},
      {"erasing a missing name", [](AgentMap& m) { m.Erase("nobody"); }},
      {"all of it", [](AgentMap& m) {
         m.Edit("agent101").SetMonitoringStatus(JSONObject(true));
         m.Erase("agent102");
         m.Set("agent102b", Agent("agent102b"));
         m.Edit("agent1xx");
         m.Erase("agent118");
       }},
  };
  for (const auto& change : cases) {
    AgentMap polling = Agents(20);
    // Changed before the first copy, so it must not be found as changed after it.
    polling.Edit("agent107").SetMonitoringStatus(JSONObject(false));
    const AgentMap before = polling;
    change.second(polling);
    const AgentMap after = polling;
    // Without this the case could pass through CompareAll and leave the logged route untested.
    ASSERT_NE(after.ChangedSince(before), nullptr) << change.first;
    ExpectSame(CompareAgents(before, after), ByEntry(before, after), change.first);

    // Shares no record with `before`, so even with nothing changed all 20 agents are gone and all
    // 20 changed.
    AgentMap apart = Agents(20);
    change.second(apart);
    EXPECT_EQ(apart.ChangedSince(before), nullptr) << change.first;
    ExpectSame(CompareAgents(before, apart), ByEntry(before, apart), change.first + ", apart");
  }
}

// Only the copy next after another knows what changed since: two changes
// apart, or the other way round, every entry is compared.
TEST(AgentChanges, ChangedNamesOnlyAgainstTheCopyCopiedFrom) {
  AgentMap polling = Agents(10);
  const AgentMap first = polling;
  polling.Erase("agent101");
  const AgentMap second = polling;
  polling.Set("agent101", Agent("agent101"));
  polling.Edit("agent104").SetMonitoringStatus(JSONObject(true));
  const AgentMap third = polling;
  const AgentMap thirdAgain = polling;

  ASSERT_NE(second.ChangedSince(first), nullptr);
  EXPECT_EQ(*second.ChangedSince(first), RecordLog::Names({"agent101"}));
  EXPECT_EQ(*third.ChangedSince(second), RecordLog::Names({"agent101", "agent104"}));
  EXPECT_TRUE(thirdAgain.ChangedSince(third)->empty());
  EXPECT_EQ(third.ChangedSince(first), nullptr);
  EXPECT_EQ(first.ChangedSince(second), nullptr);
  // From first to third, agent101 is a new record and agent104 an edited one, so changed is 1 and
  // 4 and the other eight stay shared.
  for (const auto& pair : {std::make_pair(&first, &third), std::make_pair(&third, &first),
                           std::make_pair(&third, &thirdAgain)})
    ExpectSame(CompareAgents(*pair.first, *pair.second), ByEntry(*pair.first, *pair.second),
               "apart");
}

// Names that differ after a zero byte are other agents, in the walk over every
// entry as in the map: a copy two changes on finds the one kept unchanged.
TEST(AgentChanges, NamesDifferingAfterAZeroByteAreOtherAgents) {
  // The lengths are given because a plain literal would end at the zero byte and make these
  // agent101 and agent103.
  const std::string kept("agent101\0x", 10), edited("agent103\0", 9);
  AgentMap polling = Agents(5);
  polling.Set(kept, Agent(kept));
  polling.Set(edited, Agent(edited));
  const AgentMap first = polling;
  polling.Erase("agent101");
  polling.Edit(edited).SetMonitoringStatus(JSONObject(true));
  const AgentMap second = polling;
  polling.Erase("agent103");
  const AgentMap third = polling;
  EXPECT_EQ(first.size(), 7u);
  EXPECT_EQ(third.size(), 5u);
  // Erasing agent101 must not take the longer name with it.
  EXPECT_EQ(third.count(kept), 1u);
  for (const auto& pair : {std::make_pair(&first, &second), std::make_pair(&second, &third),
                           std::make_pair(&first, &third), std::make_pair(&third, &first)})
    ExpectSame(CompareAgents(*pair.first, *pair.second), ByEntry(*pair.first, *pair.second), "zero bytes");
}

}  // namespace
