#include "listed_agents.h"

namespace NTessaview {

ListedAgents ResolveListedAgents(const std::vector<std::string>& ids, const AgentMap& agents,
                                 const PresenceFinder& find) {
  ListedAgents listed;
  listed.reserve(ids.size());
  for (const std::string& id : ids) {
    auto found = agents.find(id);
    if (found == agents.end())
      listed.push_back(ListedAgent{nullptr, nullptr});
    else
      listed.push_back(ListedAgent{&found->second, find(found->second)});
  }
  return listed;
}

std::shared_ptr<CListedAgentsCache> CListedAgentsCache::Of(const vccdata_ptr& vcc) {
  // Few copies live at a time: the published one per VCC and those that
  // requests still hold. Entries of copies that are gone are dropped here.
  struct Entry {
    std::weak_ptr<const CVCCData> vcc;
    std::shared_ptr<CListedAgentsCache> cache;
  };
  static std::mutex s_mutex;
  static std::vector<Entry> s_entries;

  std::lock_guard<std::mutex> lock(s_mutex);
  std::shared_ptr<CListedAgentsCache> found;
  for (size_t i = 0; i < s_entries.size();) {
    Entry& entry = s_entries[i];
    if (entry.vcc.expired()) {
      entry = std::move(s_entries.back());
      s_entries.pop_back();
      continue;
    }
    if (!entry.vcc.owner_before(vcc) && !vcc.owner_before(entry.vcc)) found = entry.cache;
    ++i;
  }
  if (!found) {
    found = std::make_shared<CListedAgentsCache>(vcc->GetAgents());
    s_entries.push_back(Entry{vcc, found});
  }
  return found;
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
