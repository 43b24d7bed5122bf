// What changed between two published copies of a VCC's agents. A record that
// did not change since the earlier copy is shared by both, at one address, so
// comparing addresses while both copies are alive tells the changed ones
// apart; positions are an agent's place in a copy's map order.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "agent.h"

namespace NTessaview {

struct AgentChanges {
  static constexpr uint32_t kGone = UINT32_MAX;

  // Every agent of the later copy, in map order.
  std::vector<const CAgent*> agents;
  // By position in the earlier copy: the position in the later one of an
  // unchanged agent, kGone for one changed or removed.
  std::vector<uint32_t> unchangedAt;
  // Positions in the later copy of the agents added or changed, ascending.
  std::vector<uint32_t> changed;
  // The earlier copy's records that the later one no longer holds.
  std::unordered_set<const CAgent*> gone;
};

// `before` and `after` are both held alive by the caller.
AgentChanges CompareAgents(const AgentMap& before, const AgentMap& after);

}  // namespace NTessaview
