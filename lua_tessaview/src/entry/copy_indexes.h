// The indexes the views keep for one published VCC copy: made by the
// publication from the indexes of the copy it replaces, or else built on
// first use, and dropped once the copy is gone.
#pragma once

#include <memory>

#include "agent_changes.h"
#include "agent_search_index.h"
#include "listed_agents.h"
#include "vcc_data.h"

namespace NTessaview {

class CCopyIndexes {
public:
  // The indexes of `vcc`, made on first use; the caller holds `vcc` alive
  // while it uses them.
  static std::shared_ptr<CCopyIndexes> Of(const vccsnapshot_ptr& vcc);
  // Before `next` replaces `previous` (empty for none) as a VCC's published
  // copy: the parts of previous's indexes that requests made, repaired for
  // the agents that changed, become next's. Called on the publishing thread,
  // so no request pays for them.
  static void Prepare(const vccsnapshot_ptr& previous, const vccsnapshot_ptr& next);

  explicit CCopyIndexes(const CVCCData& vcc)
      : m_listed(vcc.GetAgents()), m_search(vcc.GetAgents()) {}
  CCopyIndexes(const CVCCData& vcc, CCopyIndexes& previous, const AgentChanges& changes)
      : m_listed(vcc, previous.m_listed, changes),
        m_search(vcc.GetAgents(), previous.m_search, changes) {}

  CListedAgentsCache& Listed() { return m_listed; }
  CAgentSearchIndex& Search() { return m_search; }

private:
  CListedAgentsCache m_listed;
  CAgentSearchIndex m_search;
};

}  // namespace NTessaview
