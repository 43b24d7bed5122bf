// The agents listed on a campaign, account or attention level, resolved to
// the agents of one published VCC copy and to their presences at the level a
// walk reads them. A published copy never changes, so each list is resolved
// once per copy and level; the lists of a later copy are the earlier copy's,
// repaired for the agents that changed between them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "agent_changes.h"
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

// The level at which a walk reads states and session times: the campaign,
// an account, an attention level of an account, or (no account) an
// attention level across the accounts that carry it.
class CListLevel {
public:
  // An empty account and attention level: the campaign itself.
  CListLevel(const CCampaign& campaign, const std::string& account, const std::string& al)
      : m_campaign(campaign),
        m_account(account),
        m_al(al),
        m_name(campaign.GetId() + '\n' + account + '\n' + al) {}

  const CCampaign& Campaign() const { return m_campaign; }
  const std::string& Account() const { return m_account; }
  const std::string& AL() const { return m_al; }
  // The level among those of one copy.
  const std::string& Name() const { return m_name; }
  // The presence whose state and session times the walk reads.
  const CAgentEntity* Presence(const CAgent& agent) const;
  // The ids that the requests of the level walk; null when the campaign
  // lacks the level.
  const std::vector<std::string>* Listed() const;
  // The configured accounts, in order, among which Presence chooses: only
  // an attention level without an account has them.
  std::vector<std::string> Carriers() const;

private:
  // The first configured account carrying the attention level on which the
  // agent is not only busy elsewhere; else the last one read ("" for none).
  std::string CrossAccount(const CAgent& agent) const;

  const CCampaign& m_campaign;
  std::string m_account;
  std::string m_al;
  std::string m_name;
};

ListedAgents ResolveListedAgents(const std::vector<std::string>& ids, const AgentMap& agents,
                                 const CListLevel& level);

class CListedAgentsCache {
public:
  explicit CListedAgentsCache(const AgentMap& agents) : m_agents(agents) {}
  // The lists `previous` resolved, for the same levels of `vcc`, a later
  // copy, and repaired for `changes`.
  CListedAgentsCache(const CVCCData& vcc, CListedAgentsCache& previous,
                     const AgentChanges& changes);

  // `ids` is a list of a campaign record of the copy, whose address stays
  // the same for as long as the copy lives; `level` is where it is listed.
  const ListedAgents& Get(const std::vector<std::string>& ids, const CListLevel& level);
  // How many lists the cache holds.
  size_t Size();

private:
  struct Entry {
    std::shared_ptr<const ListedAgents> listed;
    const std::vector<std::string>* ids;
    std::string campaign, account, al;
    std::vector<std::string> carriers;
  };
  typedef std::pair<const std::vector<std::string>*, std::string> Key;

  static std::shared_ptr<const Entry> MakeEntry(const std::vector<std::string>& ids,
                                                const CListLevel& level,
                                                std::shared_ptr<const ListedAgents> listed);

  const AgentMap& m_agents;
  // Guards the map only: a list is resolved without it.
  std::mutex m_mutex;
  std::map<Key, std::shared_ptr<const Entry>> m_lists;
};

// Where a scope walk finds its listed agents: in the copy's cache when there
// is one, else by id in the agent map.
class CListedAgentsSource {
public:
  CListedAgentsSource(const AgentMap& agents) : m_agents(agents) {}  // NOLINT: implicit
  CListedAgentsSource(const AgentMap& agents, CListedAgentsCache& cache)
      : m_agents(agents), m_cache(&cache) {}

  // The resolved list; `scratch` holds it when there is no cache.
  const ListedAgents& Resolve(const std::vector<std::string>& ids, const CListLevel& level,
                              ListedAgents& scratch) const;

private:
  const AgentMap& m_agents;
  CListedAgentsCache* m_cache = nullptr;
};

}  // namespace NTessaview
