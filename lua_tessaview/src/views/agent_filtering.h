// The agents of one filter row that pass its tests. The list points at the
// agents of the published VCC copy, which the request holds alive and nobody
// changes; only agents made for the request (offline placeholders) are kept
// in a side container. The scope decides at which level every test and key
// is read: campaign (no account), account (no attention level) or attention
// level of that account.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/iterator/indirect_iterator.hpp>
#include <lua.hpp>

#include "data.h"
#include "data_filter.h"

namespace NTessaview {

class CAgentFiltering {
public:
  typedef boost::indirect_iterator<std::vector<const CAgent*>::const_iterator> const_iterator;

  CAgentFiltering(const std::string& campaign, const std::string& account, const std::string& al)
      : m_campaign(campaign), m_account(account), m_al(al) {}
  // Moves keep the placeholders where they are; a copy would point at the
  // source's.
  CAgentFiltering(CAgentFiltering&&) = default;
  CAgentFiltering& operator=(CAgentFiltering&&) = default;
  CAgentFiltering(const CAgentFiltering&) = delete;
  CAgentFiltering& operator=(const CAgentFiltering&) = delete;

  // Points at `agent`, which must outlive the list.
  void push_back(const CAgent& agent) { m_agents.push_back(&agent); }
  // Keeps an agent made for this list.
  void push_back(CAgent&& agent) {
    m_made.push_back(std::make_unique<CAgent>(std::move(agent)));
    m_agents.push_back(m_made.back().get());
  }
  void reserve(size_t count) { m_agents.reserve(count); }
  size_t size() const { return m_agents.size(); }
  bool empty() const { return m_agents.empty(); }
  const_iterator begin() const { return const_iterator(m_agents.begin()); }
  const_iterator end() const { return const_iterator(m_agents.end()); }
  const CAgent& front() const { return *m_agents.front(); }
  const CAgent& back() const { return *m_agents.back(); }

  bool AgentPassesFilter(const CAgent& agent, const CDataFilter::FilterRow& filter,
                         double now) const;
  // Descending reads exactly the reverse of ascending, ties included.
  void Sort(int order, bool desc);
  // Pushes one table with the agents of `page` under the keys 1..n (every
  // agent for a negative page; a page past the end gives the last one).
  void PushPageOnStack(lua_State* L, uint32_t rowsPerPage, int32_t page, double now,
                       bool showInteractionDetails, const CTimeZone& campaignTZ) const;

  // The scope every comparator reads its keys at.
  struct Scope {
    std::string m_campaign;
    std::string m_account;
    std::string m_al;

    std::string PlainState(const CAgent& agent) const;
    double LastStateChange(const CAgent& agent) const;
    double InteractionStateTime(const CAgent& agent, bool last) const;
    double InteractionAssignedTime(const CAgent& agent, bool last) const;
  };

private:
  Scope GetScope() const { return Scope{m_campaign, m_account, m_al}; }
  template <typename Key, typename Compare>
  void SortByKey(bool desc, Key key, Compare compare);

  std::vector<const CAgent*> m_agents;
  std::vector<std::unique_ptr<CAgent>> m_made;

  std::string m_campaign;
  std::string m_account;
  std::string m_al;
};

}  // namespace NTessaview
