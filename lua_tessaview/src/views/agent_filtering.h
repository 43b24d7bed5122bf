// The agents of one filter row that pass its tests, as copies: sorting and
// paging never touch the published VCC. The scope decides at which level
// every test and key is read: campaign (no account), account (no attention
// level) or attention level of that account.
#pragma once

#include <string>
#include <vector>

#include <lua.hpp>

#include "data.h"
#include "data_filter.h"

namespace NTessaview {

class CAgentFiltering : public std::vector<CAgent> {
public:
  CAgentFiltering(const std::string& campaign, const std::string& account, const std::string& al)
      : m_campaign(campaign), m_account(account), m_al(al) {}
  virtual ~CAgentFiltering() = default;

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

  struct idSort {
    bool operator()(const CAgent& a, const CAgent& b) const;
  };
  struct nameSort {
    bool operator()(const CAgent& a, const CAgent& b) const;
  };
  struct timestampSort : Scope {
    explicit timestampSort(const Scope& scope) : Scope(scope) {}
    bool operator()(const CAgent& a, const CAgent& b) const;
  };
  struct stateSort : Scope {
    explicit stateSort(const Scope& scope) : Scope(scope) {}
    bool operator()(const CAgent& a, const CAgent& b) const;
  };
  struct stateAndNameSort : Scope {
    explicit stateAndNameSort(const Scope& scope) : Scope(scope) {}
    bool operator()(const CAgent& a, const CAgent& b) const;
  };
  struct stateTimeSort : Scope {
    explicit stateTimeSort(const Scope& scope) : Scope(scope) {}
    bool operator()(const CAgent& a, const CAgent& b) const;
  };
  struct InteractionsStateTimeSort : Scope {
    InteractionsStateTimeSort(const Scope& scope, bool desc) : Scope(scope), m_desc(desc) {}
    bool operator()(const CAgent& a, const CAgent& b) const;
    bool m_desc;
  };
  struct InteractionsAssignedTimeSort : Scope {
    InteractionsAssignedTimeSort(const Scope& scope, bool desc) : Scope(scope), m_desc(desc) {}
    bool operator()(const CAgent& a, const CAgent& b) const;
    bool m_desc;
  };

private:
  Scope GetScope() const { return Scope{m_campaign, m_account, m_al}; }

  std::string m_campaign;
  std::string m_account;
  std::string m_al;
};

}  // namespace NTessaview
