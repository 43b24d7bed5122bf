#include "agent_changes.h"

namespace NTessaview {

namespace {

// Walks both maps, telling changed records by address.
AgentChanges CompareAll(const AgentMap& before, const AgentMap& after) {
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
                                           : CaselessCompare(old->first, now->first);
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

// Walks `after` only: an agent whose name is not among `changed` is the
// earlier copy's record, and the earlier copy is looked into for the names
// that are.
AgentChanges CompareLogged(const AgentMap& before, const AgentMap& after,
                           const RecordLog::Names& changed) {
  AgentChanges changes;
  changes.agents.reserve(after.size());
  changes.unchangedAt.reserve(before.size());
  // A logged name's earlier record, when the earlier copy had one.
  auto dropEarlier = [&](const std::string& name, const CAgent* now) {
    auto old = before.find(name);
    if (old == before.end()) return false;
    if (&old->second == now) {
      changes.unchangedAt.push_back(static_cast<uint32_t>(changes.agents.size()));
      return true;
    }
    changes.unchangedAt.push_back(AgentChanges::kGone);
    changes.gone.insert(&old->second);
    return false;
  };
  const caseless_compare less;
  auto logged = changed.begin();
  for (auto now = after.begin(); now != after.end(); ++now) {
    for (; logged != changed.end() && less(*logged, now->first); ++logged)
      dropEarlier(*logged, nullptr);
    const uint32_t position = static_cast<uint32_t>(changes.agents.size());
    if (logged == changed.end() || less(now->first, *logged)) {
      changes.unchangedAt.push_back(position);
    } else {
      if (!dropEarlier(*logged, &now->second)) changes.changed.push_back(position);
      ++logged;
    }
    changes.agents.push_back(&now->second);
  }
  for (; logged != changed.end(); ++logged) dropEarlier(*logged, nullptr);
  return changes;
}

}  // namespace

AgentChanges CompareAgents(const AgentMap& before, const AgentMap& after) {
  const RecordLog::Names* changed = after.ChangedSince(before);
  return changed ? CompareLogged(before, after, *changed) : CompareAll(before, after);
}

}  // namespace NTessaview
