/*
 * Turns lists of agent ids into pointers to the agents' records and their presences at one level,
 * and counts the agents by workgroup and state. CListLevel picks the id list of a level and the
 * presence to read there, and ResolveListedAgents combines the two. CListedAgentsCache keeps the
 * results by list address and level name. A cache built from an earlier one reads the earlier
 * copy's lists, so that copy must stay alive while the constructor runs.
 */
#include "listed_agents.h"

#include <algorithm>

namespace NTessaview {

namespace {

const std::string kOffline = "OFFLINE";

bool IsCrossCampaign(const std::string& state) {
  return state == "BUSY CROSS CAMPAIGN" || state == "ATTENDING CROSS CAMPAIGN" ||
         state == "RESERVED CROSS CAMPAIGN";
}

// Counting and uncounting both use this key, so an entry leaves the count it entered. An agent of
// "wg7" without a presence is counted under ("wg7", "OFFLINE").
std::pair<std::string, std::string> CountKey(const ListedAgent& listed) {
  if (!listed.agent) return std::make_pair(std::string(), kOffline);
  return std::make_pair(listed.agent->GetWorkgroup(),
                        listed.presence ? listed.presence->GetState(false) : kOffline);
}

ListedAgent Find(const std::string& id, const AgentMap& agents, const CListLevel& level) {
  auto found = agents.find(id);
  if (found == agents.end()) return ListedAgent{nullptr, nullptr};
  return ListedAgent{&found->second, level.Presence(found->second)};
}

// An id without a record is tried again, since the later copy may have gained one. Other entries
// are matched by the address of their earlier record, not by id.
bool Dropped(const ListedAgent& entry, const AgentChanges& changes) {
  return !entry.agent || changes.gone.count(entry.agent) != 0;
}

// Replaces a list's agents that `changes` dropped, and their counts; a list
// that kept all its agents is shared as it is.
std::shared_ptr<const ListedAgents> Repair(const std::shared_ptr<const ListedAgents>& previous,
                                           const std::vector<std::string>& ids,
                                           const AgentMap& agents, const CListLevel& level,
                                           const AgentChanges& changes) {
  const auto& earlier = previous->agents;
  const auto first = std::find_if(earlier.begin(), earlier.end(), [&](const ListedAgent& entry) {
    return Dropped(entry, changes);
  });
  if (first == earlier.end()) return previous;
  auto listed = std::make_shared<ListedAgents>(*previous);
  // Entry i belongs to ids[i]: the caller repairs only when both copies list equal ids.
  for (size_t i = first - earlier.begin(); i < listed->agents.size(); ++i) {
    ListedAgent& entry = listed->agents[i];
    if (!Dropped(entry, changes)) continue;
    // The earlier copy still holds the record that `entry` points at.
    auto count = listed->byWorkgroupAndState.find(CountKey(entry));
    // A count of zero must go, or the map would differ from that of a freshly resolved list. This
    // comes before `entry` is overwritten, because the key is read from the old record.
    if (--count->second == 0) listed->byWorkgroupAndState.erase(count);
    entry = Find(ids[i], agents, level);
    ++listed->byWorkgroupAndState[CountKey(entry)];
  }
  return listed;
}

}  // namespace

// For an attention level without an account, CrossAccount chooses per agent, so two agents of one
// list may be read on different accounts.
const CAgentEntity* CListLevel::Presence(const CAgent& agent) const {
  const std::string& c = m_campaign.GetId();
  if (m_account.empty() && m_al.empty()) return agent.FindCampaign(c);
  if (m_al.empty()) return agent.FindAccount(c, m_account);
  const std::string account = m_account.empty() ? CrossAccount(agent) : m_account;
  return account.empty() ? nullptr : agent.FindAL(c, account, m_al);
}

std::string CListLevel::CrossAccount(const CAgent& agent) const {
  auto carriers = m_campaign.GetAttentionLevels().find(m_al);
  if (carriers == m_campaign.GetAttentionLevels().end()) return "";
  std::string chosen;
  for (const std::string& account : carriers->second) {
    if (!m_campaign.GetConfiguredAccounts().count(account)) continue;
    // Set before the state is tested, so that the last configured carrier remains when all are
    // cross-campaign. With phone at "BUSY CROSS CAMPAIGN" and web at "ACTIVE", the loop passes
    // phone and stops at web.
    chosen = account;
    if (!IsCrossCampaign(agent.GetStateOnAL(m_campaign.GetId(), account, m_al, false))) break;
  }
  return chosen;
}

// Empty where Presence has no account to choose. The cache compares this list between copies to
// notice that the choice may have changed.
std::vector<std::string> CListLevel::Carriers() const {
  std::vector<std::string> accounts;
  if (!m_account.empty() || m_al.empty()) return accounts;
  auto carriers = m_campaign.GetAttentionLevels().find(m_al);
  if (carriers == m_campaign.GetAttentionLevels().end()) return accounts;
  for (const std::string& account : carriers->second)
    if (m_campaign.GetConfiguredAccounts().count(account)) accounts.push_back(account);
  return accounts;
}

const std::vector<std::string>* CListLevel::Listed() const {
  if (m_account.empty() && m_al.empty()) return &m_campaign.GetAgents();
  const auto& accounts = m_campaign.GetConfiguredAccounts();
  std::string account = m_account;
  if (account.empty()) {
    // As the requests read it: at the first account that carries the level.
    auto carriers = m_campaign.GetAttentionLevels().find(m_al);
    if (carriers == m_campaign.GetAttentionLevels().end() || carriers->second.empty())
      return nullptr;
    account = carriers->second.front();
  }
  auto found = accounts.find(account);
  if (found == accounts.end()) return nullptr;
  if (m_al.empty()) return &found->second.GetAgents();
  auto level = found->second.GetAttentionLevels().find(m_al);
  return level == found->second.GetAttentionLevels().end() ? nullptr : &level->second.GetAgents();
}

// Entries keep the order of `ids`, which Repair relies on. An id listed twice gives two entries
// and counts twice, so the counts add up to ids.size().
ListedAgents ResolveListedAgents(const std::vector<std::string>& ids, const AgentMap& agents,
                                 const CListLevel& level) {
  ListedAgents listed;
  listed.agents.reserve(ids.size());
  for (const std::string& id : ids) {
    listed.agents.push_back(Find(id, agents, level));
    ++listed.byWorkgroupAndState[CountKey(listed.agents.back())];
  }
  return listed;
}

std::shared_ptr<const CListedAgentsCache::Entry> CListedAgentsCache::MakeEntry(
    const std::vector<std::string>& ids, const CListLevel& level,
    std::shared_ptr<const ListedAgents> listed) {
  auto entry = std::make_shared<Entry>();
  entry->listed = std::move(listed);
  entry->ids = &ids;
  entry->campaign = level.Campaign().GetId();
  entry->account = level.Account();
  entry->al = level.AL();
  entry->carriers = level.Carriers();
  return entry;
}

CListedAgentsCache::CListedAgentsCache(const CVCCData& vcc, CListedAgentsCache& previous,
                                       const AgentChanges& changes)
    : m_agents(vcc.GetAgents()) {
  std::map<Key, std::shared_ptr<const Entry>> earlier;
  {
    // Copying the map shares its entries, so requests on the previous cache wait for the copy but
    // not for the repairs.
    std::lock_guard<std::mutex> lock(previous.m_mutex);
    earlier = previous.m_lists;
  }
  for (const auto& list : earlier) {
    const Entry& old = *list.second;
    auto campaign = vcc.GetCampaigns().find(old.campaign);
    if (campaign == vcc.GetCampaigns().end()) continue;
    const CListLevel level(campaign->second, old.account, old.al);
    const std::vector<std::string>* ids = level.Listed();
    if (!ids) continue;
    // The same record, or a copy whose list and carriers did not change:
    // only the changed agents are looked up again.
    const bool repairable =
        (ids == old.ids || *ids == *old.ids) && level.Carriers() == old.carriers;
    // Carriers matter even when no agent changed: if they grow from phone to phone and web, an
    // agent that is cross-campaign on phone is now read on web, which `changes` would not tell.
    std::shared_ptr<const ListedAgents> listed =
        repairable ? Repair(old.listed, *ids, m_agents, level, changes)
                   : std::make_shared<ListedAgents>(ResolveListedAgents(*ids, m_agents, level));
    m_lists[Key(ids, level.Name())] = MakeEntry(*ids, level, std::move(listed));
  }
}

const ListedAgents& CListedAgentsCache::Get(const std::vector<std::string>& ids,
                                            const CListLevel& level) {
  const Key key(&ids, level.Name());
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_lists.find(key);
    // Entries are neither removed nor replaced, so the reference stays valid after the lock is
    // released, for as long as the cache lives.
    if (found != m_lists.end()) return *found->second->listed;
  }
  // Resolved without the lock; a request that resolved the same list first
  // wins.
  std::shared_ptr<const Entry> entry = MakeEntry(
      ids, level, std::make_shared<ListedAgents>(ResolveListedAgents(ids, m_agents, level)));
  std::lock_guard<std::mutex> lock(m_mutex);
  return *m_lists.emplace(key, std::move(entry)).first->second->listed;
}

size_t CListedAgentsCache::Size() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lists.size();
}

const ListedAgents& CListedAgentsSource::Resolve(const std::vector<std::string>& ids,
                                                 const CListLevel& level,
                                                 ListedAgents& scratch) const {
  if (m_cache) return m_cache->Get(ids, level);
  // The result refers to `scratch`, so it must not outlive it and changes when `scratch` is used
  // again.
  scratch = ResolveListedAgents(ids, m_agents, level);
  return scratch;
}

}  // namespace NTessaview
