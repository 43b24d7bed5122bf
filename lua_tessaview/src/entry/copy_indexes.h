// The indexes the views keep for one published VCC copy: built on first use
// and dropped once the copy is gone.
#pragma once

#include <memory>

#include "agent_search_index.h"
#include "listed_agents.h"
#include "vcc_data.h"

namespace NTessaview {

class CCopyIndexes {
public:
  // The indexes of `vcc`, made on first use; the caller holds `vcc` alive
  // while it uses them.
  static std::shared_ptr<CCopyIndexes> Of(const vccsnapshot_ptr& vcc);

  explicit CCopyIndexes(const CVCCData& vcc)
      : m_listed(vcc.GetAgents()), m_search(vcc.GetAgents()) {}

  CListedAgentsCache& Listed() { return m_listed; }
  CAgentSearchIndex& Search() { return m_search; }

private:
  CListedAgentsCache m_listed;
  CAgentSearchIndex m_search;
};

}  // namespace NTessaview
