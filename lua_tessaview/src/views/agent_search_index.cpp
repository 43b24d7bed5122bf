#include "agent_search_index.h"

#include <algorithm>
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

void CAgentSearchIndex::BuildAgents() {
  std::call_once(m_agentsBuilt, [this] {
    m_all.reserve(m_agents.size());
    m_upperNameTexts.reserve(m_agents.size());
    for (const auto& entry : m_agents) {
      const CAgent& agent = entry.second;
      const uint32_t position = static_cast<uint32_t>(m_all.size());
      m_all.push_back(&agent);
      m_upperNameTexts.push_back(ReadNameTexts(agent));
      for (std::string& text : m_upperNameTexts.back()) text = toupper(text);
      for (const auto& campaign : agent.GetCampaignsWithPermissions())
        m_members[campaign.first].push_back(position);
    }
  });
}

const std::vector<const CAgent*>& CAgentSearchIndex::All() {
  BuildAgents();
  return m_all;
}

const std::vector<uint32_t>& CAgentSearchIndex::Members(const std::string& campaignKey) {
  static const std::vector<uint32_t> none;
  BuildAgents();
  auto found = m_members.find(campaignKey);
  return found == m_members.end() ? none : found->second;
}

const CAgentSearchIndex::Order& CAgentSearchIndex::GetOrder(const std::string& column,
                                                            const KeyOf& keyOf) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::unique_ptr<Order>& order = m_orders[column];
  if (order) return *order;

  struct Entry {
    const CAgent* agent;
    QueryGrammar::SortKey key;
  };
  std::vector<Entry> entries;
  entries.reserve(m_agents.size());
  for (const auto& agent : m_agents) entries.push_back(Entry{&agent.second, keyOf(agent.second)});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const int c = QueryGrammar::CompareSortKeys(a.key, b.key);
    return c != 0 ? c < 0 : a.agent->GetIdUpper() < b.agent->GetIdUpper();
  });

  auto built = std::make_unique<Order>();
  built->rank.reserve(entries.size());
  built->ascending.reserve(entries.size());
  uint32_t rank = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && QueryGrammar::CompareSortKeys(entries[i - 1].key, entries[i].key) != 0) ++rank;
    built->rank.emplace(entries[i].agent, rank);
    built->ascending.push_back(entries[i].agent);
  }
  // Descending: the runs of equal keys in reverse, each still by id.
  built->descending.reserve(entries.size());
  for (size_t end = entries.size(); end > 0;) {
    size_t begin = end - 1;
    while (begin > 0 && built->rank[entries[begin - 1].agent] == built->rank[entries[end - 1].agent])
      --begin;
    for (size_t i = begin; i < end; ++i) built->descending.push_back(entries[i].agent);
    end = begin;
  }
  order = std::move(built);
  return *order;
}

}  // namespace NTessaview
