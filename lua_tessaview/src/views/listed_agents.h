// The agents listed on a campaign, account or attention level, resolved to
// the agents of one published VCC copy and to their presences at the level a
// walk reads them. A published copy never changes, so each list is resolved
// once per copy and level, when a request first asks for it, and kept for as
// long as the copy lives.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vcc_data.h"

namespace NTessaview {

struct ListedAgent {
  const CAgent* agent;            // null: the copy lacks the id
  const CAgentEntity* presence;  // null: no presence at the level
};
struct ListedAgents {
  std::vector<ListedAgent> agents;  // one per listed id, in list order
  // How many listed agents have each (workgroup, plain state) at the level;
  // a missing agent counts as ("", "OFFLINE").
  std::map<std::pair<std::string, std::string>, int32_t> byWorkgroupAndState;
};
// The presence of an agent at the level of a walk.
typedef std::function<const CAgentEntity*(const CAgent&)> PresenceFinder;

ListedAgents ResolveListedAgents(const std::vector<std::string>& ids, const AgentMap& agents,
                                 const PresenceFinder& find);

class CListedAgentsCache {
public:
  explicit CListedAgentsCache(const AgentMap& agents) : m_agents(agents) {}

  // `ids` is a list of a campaign record of the copy, whose address stays
  // the same for as long as the copy lives; `level` names the level that
  // `find` reads, the same text always for the same level.
  const ListedAgents& Get(const std::vector<std::string>& ids, const std::string& level,
                          const PresenceFinder& find);

private:
  const AgentMap& m_agents;
  std::mutex m_mutex;
  std::map<std::pair<const std::vector<std::string>*, std::string>,
           std::unique_ptr<ListedAgents>>
      m_lists;
};

// Where a scope walk finds its listed agents: in the copy's cache when there
// is one, else by id in the agent map.
class CListedAgentsSource {
public:
  CListedAgentsSource(const AgentMap& agents) : m_agents(agents) {}  // NOLINT: implicit
  CListedAgentsSource(const AgentMap& agents, CListedAgentsCache& cache)
      : m_agents(agents), m_cache(&cache) {}

  // The resolved list; `scratch` holds it when there is no cache.
  const ListedAgents& Resolve(const std::vector<std::string>& ids, const std::string& level,
                              const PresenceFinder& find, ListedAgents& scratch) const;

private:
  const AgentMap& m_agents;
  CListedAgentsCache* m_cache = nullptr;
};

}  // namespace NTessaview
