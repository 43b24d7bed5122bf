#include "agent_changes.h"

#include <strings.h>

namespace NTessaview {

AgentChanges CompareAgents(const AgentMap& before, const AgentMap& after) {
  AgentChanges changes;
  changes.agents.reserve(after.size());
  changes.unchangedAt.reserve(before.size());
  // Both maps are in the same caseless order: one walk over both.
  auto old = before.begin();
  auto now = after.begin();
  while (old != before.end() || now != after.end()) {
    const uint32_t position = static_cast<uint32_t>(changes.agents.size());
    if (old != before.end() && now != after.end() && &old->second == &now->second) {
      changes.unchangedAt.push_back(position);
      changes.agents.push_back(&now->second);
      ++old;
      ++now;
      continue;
    }
    const int order = old == before.end()  ? 1
                      : now == after.end() ? -1
                                           : strcasecmp(old->first.c_str(), now->first.c_str());
    if (order <= 0) {
      changes.unchangedAt.push_back(AgentChanges::kGone);
      changes.gone.insert(&old->second);
      ++old;
    }
    if (order >= 0) {
      changes.changed.push_back(position);
      changes.agents.push_back(&now->second);
      ++now;
    }
  }
  return changes;
}

}  // namespace NTessaview
