#include "listed_agents.h"

namespace NTessaview {

ListedAgents ResolveListedAgents(const std::vector<std::string>& ids, const AgentMap& agents,
                                 const PresenceFinder& find) {
  static const std::string kOffline = "OFFLINE";
  ListedAgents listed;
  listed.agents.reserve(ids.size());
  for (const std::string& id : ids) {
    auto found = agents.find(id);
    if (found == agents.end()) {
      listed.agents.push_back(ListedAgent{nullptr, nullptr});
      ++listed.byWorkgroupAndState[std::make_pair(std::string(), kOffline)];
      continue;
    }
    const CAgent& agent = found->second;
    const CAgentEntity* presence = find(agent);
    listed.agents.push_back(ListedAgent{&agent, presence});
    ++listed.byWorkgroupAndState[std::make_pair(
        agent.GetWorkgroup(), presence ? presence->GetState(false) : kOffline)];
  }
  return listed;
}

const ListedAgents& CListedAgentsCache::Get(const std::vector<std::string>& ids,
                                            const std::string& level,
                                            const PresenceFinder& find) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::unique_ptr<ListedAgents>& list = m_lists[std::make_pair(&ids, level)];
  if (!list) list = std::make_unique<ListedAgents>(ResolveListedAgents(ids, m_agents, find));
  return *list;
}

const ListedAgents& CListedAgentsSource::Resolve(const std::vector<std::string>& ids,
                                                 const std::string& level,
                                                 const PresenceFinder& find,
                                                 ListedAgents& scratch) const {
  if (m_cache) return m_cache->Get(ids, level, find);
  scratch = ResolveListedAgents(ids, m_agents, find);
  return scratch;
}

}  // namespace NTessaview
