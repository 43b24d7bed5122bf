/*
 * Builds and repairs the lookup data behind agent searches: flat agent lists, campaign membership
 * and pre-sorted columns. A first build is treated as a repair with no earlier part, in which each
 * agent counts as changed, so the same two makers serve both. The repairing constructor takes over
 * what an earlier index had built, and the rest is made on first request. Agents are known by
 * position in map order, so an earlier position must go through unchangedAt before use. The agent
 * map is held by reference and must outlive the index.
 */
#include "agent_search_index.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "helpers.h"

namespace NTessaview {

bool CAgentSearchIndex::IsRequestFree(const std::string& column) {
  static const std::set<std::string> columns = {
      "Id",        "FullName",    "ShortName",  "NameAndLastName", "NameLastNameAndFirstSurname",
      "Name",      "LastName",    "FirstSurname", "LastSurname",   "UserGroup",
      "Role",      "DefaultCampaign", "LogTime"};
  return columns.count(column) != 0;
}

CAgentSearchIndex::CAgentSearchIndex(const AgentMap& agents, CAgentSearchIndex& previous,
                                     const AgentChanges& changes)
    : m_agents(agents) {
  // Storing the repaired part through call_once uses up the flag, so BuildAgents will not build it
  // again. With no earlier part the flag stays unused and the first request builds.
  if (std::shared_ptr<const AgentsPart> part = previous.BuiltAgents()) {
    std::shared_ptr<const AgentsPart> repaired = MakeAgentsPart(part.get(), changes);
    std::call_once(m_agentsBuilt, [&] { m_agentsPart = std::move(repaired); });
  }
  // A column whose keys went to an earlier repair has fewer keys than positions; it is skipped,
  // and GetOrder sorts it anew when asked.
  for (const auto& column : previous.BuiltColumns())
    if (column.second->keys.size() == column.second->positions.size())
      m_columns[column.first] = MakeColumn(column.first, column.second.get(), changes);
}

// unchangedAt stays empty, so the result must go with a null previous part. Three agents give
// changed = 0, 1, 2.
AgentChanges CAgentSearchIndex::AllChanged(const AgentMap& agents) {
  AgentChanges changes;
  changes.agents.reserve(agents.size());
  for (const auto& agent : agents) changes.agents.push_back(&agent.second);
  changes.changed.resize(agents.size());
  std::iota(changes.changed.begin(), changes.changed.end(), 0);
  return changes;
}

std::shared_ptr<const CAgentSearchIndex::AgentsPart> CAgentSearchIndex::MakeAgentsPart(
    const AgentsPart* previous, const AgentChanges& changes) {
  auto part = std::make_shared<AgentsPart>();
  part->all = changes.agents;
  part->upperNameTexts.resize(changes.agents.size());
  if (previous) {
    // Texts are shared with the earlier part, not copied. With unchangedAt = {0, kGone, 1}, the
    // texts of old position 2 move to position 1.
    for (size_t old = 0; old < changes.unchangedAt.size(); ++old)
      if (changes.unchangedAt[old] != AgentChanges::kGone)
        part->upperNameTexts[changes.unchangedAt[old]] = previous->upperNameTexts[old];
    for (const auto& list : previous->members) {
      std::vector<uint32_t>& members = part->members[list.first];
      members.reserve(list.second.size());
      for (uint32_t old : list.second)
        if (changes.unchangedAt[old] != AgentChanges::kGone)
          members.push_back(changes.unchangedAt[old]);
    }
  }
  // A changed agent must have kGone in unchangedAt, or it would be listed twice: from the earlier
  // members and from here.
  std::unordered_map<std::string, std::vector<uint32_t>> added;
  for (uint32_t position : changes.changed) {
    const CAgent& agent = *changes.agents[position];
    auto texts = std::make_shared<NameTexts>(ReadNameTexts(agent));
    for (std::string& text : *texts) text = toupper(text);
    part->upperNameTexts[position] = std::move(texts);
    for (const auto& campaign : agent.GetCampaignsWithPermissions())
      added[campaign.first].push_back(position);
  }
  // Both lists ascending: the unchanged agents keep their order, and the
  // changed positions were collected in order.
  for (auto& list : added) {
    std::vector<uint32_t>& members = part->members[list.first];
    // Members 1, 4 and added 2 give 1, 2, 4.
    std::vector<uint32_t> merged(members.size() + list.second.size());
    std::merge(members.begin(), members.end(), list.second.begin(), list.second.end(),
               merged.begin());
    members.swap(merged);
  }
  // Drops campaigns that lost their last agent; erase returns the next iterator, so the erased one
  // is not used again.
  for (auto list = part->members.begin(); list != part->members.end();)
    list = list->second.empty() ? part->members.erase(list) : std::next(list);
  return part;
}

std::shared_ptr<const CAgentSearchIndex::Column> CAgentSearchIndex::MakeColumn(
    const std::string& column, const Column* previous, const AgentChanges& changes) {
  struct Entry {
    uint32_t position;
    QueryGrammar::SortKey* key;
    uint32_t previousRank;  // kGone: a changed agent, ranked by its key
  };
  const std::vector<const CAgent*>& agents = changes.agents;
  // Ties fall to the upper-cased id, so a repaired column orders them as a full sort does.
  auto before = [&agents](const Entry& a, const Entry& b) {
    const int c = QueryGrammar::CompareSortKeys(*a.key, *b.key);
    return c != 0 ? c < 0 : agents[a.position]->GetIdUpper() < agents[b.position]->GetIdUpper();
  };

  std::vector<QueryGrammar::SortKey> changedKeys;
  // This reserve is required: entries point at these keys, and a reallocation would leave the
  // pointers dangling.
  changedKeys.reserve(changes.changed.size());
  std::vector<Entry> changed;
  changed.reserve(changes.changed.size());
  for (uint32_t position : changes.changed) {
    changedKeys.push_back(RequestFreeKey(column, *agents[position]));
    changed.push_back(Entry{position, &changedKeys.back(), AgentChanges::kGone});
  }
  std::sort(changed.begin(), changed.end(), before);

  // The unchanged agents stay in their earlier order.
  std::vector<Entry> kept;
  if (previous) {
    kept.reserve(previous->positions.size());
    for (size_t i = 0; i < previous->positions.size(); ++i) {
      // Keys are indexed by place in the ascending order, ranks by agent position.
      const uint32_t old = previous->positions[i];
      if (changes.unchangedAt[old] != AgentChanges::kGone)
        kept.push_back(
            Entry{changes.unchangedAt[old], &previous->keys[i], previous->order.rank[old]});
    }
  }
  // Each changed agent goes in after the unchanged ones that sort before it.
  std::vector<Entry> entries;
  entries.reserve(kept.size() + changed.size());
  // Both lists are sorted, so each search starts where the last one ended. Kept b, d, f and
  // changed c, e give b, c, d, e, f.
  auto from = kept.begin();
  for (const Entry& entry : changed) {
    const auto at = std::lower_bound(from, kept.end(), entry, before);
    entries.insert(entries.end(), from, at);
    entries.push_back(entry);
    from = at;
  }
  entries.insert(entries.end(), from, kept.end());

  auto built = std::make_shared<Column>();
  Order& order = built->order;
  order.rank.resize(agents.size());
  order.ascending.reserve(entries.size());
  built->positions.reserve(entries.size());
  built->keys.reserve(entries.size());
  // Ranks have no gaps: keys a, a, b get 0, 0, 1.
  uint32_t rank = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (i > 0) {
      // Two unchanged agents compare as their earlier ranks did; the last key
      // is already in `built`.
      const Entry& last = entries[i - 1];
      const bool same = last.previousRank != AgentChanges::kGone &&
                                entry.previousRank != AgentChanges::kGone
                            ? last.previousRank == entry.previousRank
                            : QueryGrammar::CompareSortKeys(built->keys.back(), *entry.key) == 0;
      if (!same) ++rank;
    }
    order.rank[entry.position] = rank;
    order.ascending.push_back(agents[entry.position]);
    built->positions.push_back(entry.position);
    // The key is moved out of changedKeys or the earlier column, so entry.key must not be read
    // after this.
    built->keys.push_back(std::move(*entry.key));
  }
  // Emptying the keys marks them as taken for the constructor's size check. The earlier order
  // itself is untouched and can still answer requests.
  if (previous) previous->keys.clear();
  // Descending: the runs of equal keys in reverse, each still by id.
  order.descending.reserve(entries.size());
  // With ann and bob at rank 0 and carl at rank 1, this gives carl, ann, bob.
  for (size_t end = entries.size(); end > 0;) {
    size_t begin = end - 1;
    const uint32_t runRank = order.rank[entries[end - 1].position];
    while (begin > 0 && order.rank[entries[begin - 1].position] == runRank) --begin;
    for (size_t i = begin; i < end; ++i) order.descending.push_back(agents[entries[i].position]);
    end = begin;
  }
  return built;
}

// The build runs outside m_mutex, so column lookups need not wait for it. If it throws, call_once
// lets the next caller try again.
void CAgentSearchIndex::BuildAgents() {
  std::call_once(m_agentsBuilt, [this] {
    std::shared_ptr<const AgentsPart> built = MakeAgentsPart(nullptr, AllChanged(m_agents));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_agentsPart = std::move(built);
  });
}

std::shared_ptr<const CAgentSearchIndex::AgentsPart> CAgentSearchIndex::BuiltAgents() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_agentsPart;
}

std::map<std::string, std::shared_ptr<const CAgentSearchIndex::Column>>
CAgentSearchIndex::BuiltColumns() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_columns;
}

// The pointer is read without the lock because BuildAgents returns only once it is set, and
// nothing replaces it later.
const std::vector<const CAgent*>& CAgentSearchIndex::All() {
  BuildAgents();
  return m_agentsPart->all;
}

// An unknown campaign gets the shared empty list, so the reference is valid either way.
const std::vector<uint32_t>& CAgentSearchIndex::Members(const std::string& campaignKey) {
  static const std::vector<uint32_t> none;
  BuildAgents();
  auto found = m_agentsPart->members.find(campaignKey);
  return found == m_agentsPart->members.end() ? none : found->second;
}

bool CAgentSearchIndex::Holds(const std::string& column) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_columns.count(column) != 0;
}

// The reference lasts as long as the index, since columns are never removed or replaced. The
// column must be one that IsRequestFree accepts, because the order is kept for later requests.
const CAgentSearchIndex::Order& CAgentSearchIndex::GetOrder(const std::string& column) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_columns.find(column);
    if (found != m_columns.end()) return found->second->order;
  }
  // Built without the lock: requests for other orders go on meanwhile, and
  // one that built the same order first wins.
  std::shared_ptr<const Column> built = MakeColumn(column, nullptr, AllChanged(m_agents));
  std::lock_guard<std::mutex> lock(m_mutex);
  // emplace leaves an existing entry alone, so a second build of the same order is dropped and
  // both callers get the first.
  return m_columns.emplace(column, std::move(built)).first->second->order;
}

}  // namespace NTessaview
