// Published copies of an agent are read on query threads while the polling
// thread goes on changing the source and publishing new copies. Run under
// ThreadSanitizer this shows that a copy shares nothing the source changes.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "builders.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// The checks need agent internals such as the agent-wide map and the campaign tree, which are
// reached through this accessor.
typedef CAgentTestAccess Access;

// Every interaction of a presence must be in the agent-wide map of the same
// copy; counts what was checked.
size_t CheckSnapshot(const CAgent& agent) {
  const CAgentEntity::InteractionMap& all = *Access::AllInteractions(agent);
  size_t checked = 0;
  auto check = [&](const CAgentEntity& presence) {
    for (const auto& byType : presence.GetInteractions())
      for (const auto& interaction : byType.second) {
        auto type = all.find(byType.first);
        // The end check comes first because a type missing from the agent-wide map has no inner
        // map to look in. EXPECT records a failure and goes on, so a reader thread still reaches
        // its join.
        EXPECT_TRUE(type != all.end() && type->second.count(interaction.first))
            << interaction.first;
        ++checked;
      }
    // HasInteractions and HasReserves read the agent-wide maps through the presence's own
    // pointers. A presence still pointing at the source's maps would therefore race with the
    // writer here.
    checked += presence.HasInteractions() + presence.HasReserves() +
               presence.GetCapabilities().size();
  };
  for (const auto& campaign : Access::Campaigns(agent)) {
    check(campaign.second);
    for (const auto& account : campaign.second.GetAccounts()) {
      check(account.second);
      for (const auto& level : account.second.GetAttentionLevels()) check(level.second);
    }
  }
  checked += agent.HasInteractionPermissions("") + agent.GetNameUpper().size();
  return checked;
}

// One writer and three readers run together. Only the writer touches the source; readers reach
// agents through the published pointer, which is read and replaced under the mutex.
TEST(AgentCopyThreads, CopiesAreReadWhileTheSourceChanges) {
  const CampaignMap campaigns =
      Campaigns({Campaign("c1").Account("a1", "CALL").AL("al1").Account("a2", "CHAT").AL("al1"),
                 Campaign("c2").Account("a3", "CHAT").AL("al2")});
  CAgent source = Agent("ag1")
                      .Perm("c1@v1", "interaction")
                      .ALs("c1", {"al1"})
                      .ALs("c2", {"al2"})
                      .AccountTypes("c1", {"CALL", "CHAT"})
                      .Limits(Limits().Set("CHAT", "v1", "", "", 4));
  Access::JoinCampaign(source, "c1", "v1", campaigns, 1000);
  Access::JoinCampaign(source, "c2", "v1", campaigns, 1000);

  std::mutex published;
  // A first copy is published before any reader starts, so no reader meets a null pointer.
  std::shared_ptr<const CAgent> snapshot = std::make_shared<const CAgent>(source);
  std::atomic<bool> done{false};
  std::atomic<size_t> reads{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!done) {
        std::shared_ptr<const CAgent> copy;
        {
          std::lock_guard<std::mutex> lock(published);
          // Only the pointer is copied under the lock. It keeps this agent alive after the writer
          // publishes the next one, and the long check then overlaps with changes to the source.
          copy = snapshot;
        }
        reads += CheckSnapshot(*copy);
      }
    });

  for (int cycle = 0; cycle < 300; ++cycle) {
    const std::string id = "i" + std::to_string(cycle);
    // The time starts at 1 because AddInteraction treats 0 as no assignment time.
    Access::Assign(source, Interaction(id, "CHAT").Campaign("c1").Account("a2").Assigned(cycle + 1),
                   "al1");
    Access::Reserve(source, Interaction("r" + id, "CHAT").Campaign("c2").Account("a3"), "al2");
    // From the fourth cycle on, the chat added three cycles earlier goes: cycle 3 removes i0 and
    // leaves i1, i2 and i3.
    if (cycle >= 3) {
      const std::string old = "i" + std::to_string(cycle - 3);
      auto& c1 = Access::Campaigns(source).at("c1");
      // Each level keeps its own map, so the chat is removed from campaign, account and attention
      // level in turn.
      c1.RemoveInteraction(old, "CHAT");
      c1.GetAccounts().at("a2").RemoveInteraction(old, "CHAT");
      c1.GetAccounts().at("a2").GetAttentionLevels().at("al1").RemoveInteraction(old, "CHAT");
    }
    for (auto& campaign : Access::Campaigns(source)) {
      campaign.second.SetInBreak(cycle % 2 == 0, 1000 + cycle, "Lunch");
      campaign.second.CleanReserves();
    }
    // The copy is built before the lock is taken, so readers wait only for the pointer swap.
    auto copy = std::make_shared<const CAgent>(source);
    std::lock_guard<std::mutex> lock(published);
    snapshot = copy;
  }
  // The flag must be set before the joins, since the readers loop until they see it.
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_GT(reads.load(), 0u);
  // With the readers joined no lock is needed. The last window holds i297, i298 and i299; reserves
  // are kept in a map of their own.
  EXPECT_EQ(Access::AllInteractions(*snapshot)->at("CHAT").size(), 3u);
}

}  // namespace
