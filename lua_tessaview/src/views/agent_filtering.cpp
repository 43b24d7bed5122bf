/*
 * Filters, sorts and pages the agents of one filter row for Lua. Tests and sort keys are read at
 * the level that the campaign, account and attention level select, and an attention level counts
 * only together with an account. The caller tests agents with AgentPassesFilter, adds them to the
 * list, may sort it, and then pushes one page as a Lua table. Sorting moves only the pointers in
 * the list; the agents themselves stay where they are and are not changed.
 */
#include "agent_filtering.h"

#include <algorithm>

#include "helpers.h"
#include "logging.h"

namespace NTessaview {

namespace {

// Used only for the log message. An order not named here gives an empty label, and Sort leaves the
// list as it was.
const char* OrderLabel(int order) {
  switch (order) {
    case CDataFilter::AO_NONE:
    case CDataFilter::AO_ID:
      return "By Id";
    case CDataFilter::AO_NAME:
      return "By Name";
    case CDataFilter::AO_TIMESTAMP:
      return "By Timestamp";
    case CDataFilter::AO_STATE:
      return "By State";
    case CDataFilter::AO_STATE_AND_NAME:
      return "By State and Name";
    case CDataFilter::AO_STATE_TIME:
      return "By State Time";
    case CDataFilter::AO_INTERACTIONS_STATE_TIME:
      return "By Interactions State Time";
    case CDataFilter::AO_INTERACTIONS_ASSIGNED_TIME:
      return "By Interactions Assigned Time";
    default:
      return "";
  }
}

// One agent and its sort key, read once before sorting.
template <typename Key>
struct Keyed {
  // Borrowed from the list, which is not changed until the sort is done.
  const CAgent* agent;
  Key key;
};

}  // namespace

// The false asks for the plain state, in which a break reads "NOT AVAILABLE" instead of its own
// name.
std::string CAgentFiltering::Scope::PlainState(const CAgent& agent) const {
  if (m_account.empty()) return agent.GetStateOnCampaign(m_campaign, false);
  if (m_al.empty()) return agent.GetStateOnAccount(m_campaign, m_account, false);
  return agent.GetStateOnAL(m_campaign, m_account, m_al, false);
}

double CAgentFiltering::Scope::LastStateChange(const CAgent& agent) const {
  // A level below the campaign needs its account: with none, the campaign.
  return agent.GetLastStateChange(m_campaign, m_account, m_account.empty() ? "" : m_al);
}

// `last` is passed straight to the agent at each level; Sort sets it to the sort direction.
double CAgentFiltering::Scope::InteractionStateTime(const CAgent& agent, bool last) const {
  if (m_account.empty()) return agent.GetInteractionStateTimeOnCampaign(m_campaign, last);
  if (m_al.empty()) return agent.GetInteractionStateTimeOnAccount(m_campaign, m_account, last);
  return agent.GetInteractionStateTimeOnAL(m_campaign, m_account, m_al, last);
}

double CAgentFiltering::Scope::InteractionAssignedTime(const CAgent& agent, bool last) const {
  if (m_account.empty()) return agent.GetInteractionAssignedTimeOnCampaign(m_campaign, last);
  if (m_al.empty()) return agent.GetInteractionAssignedTimeOnAccount(m_campaign, m_account, last);
  return agent.GetInteractionAssignedTimeOnAL(m_campaign, m_account, m_al, last);
}

// Runs the tests from text to state to times, and every test that is set must pass, except that a
// state time ends the checks early. Empty texts and times of zero or less mean that the test is
// not set.
bool CAgentFiltering::AgentPassesFilter(const CAgent& agent, const CDataFilter::FilterRow& filter,
                                        double now) const {
  if (!filter.m_agent.empty()) {
    // Both sides are upper case, so case does not matter, and the text may stand anywhere: "ann"
    // finds "Ann Lee" and also the id "joanne".
    const std::string wanted = toupper(filter.m_agent);
    if (agent.GetIdUpper().find(wanted) == std::string::npos &&
        agent.GetNameUpper().find(wanted) == std::string::npos)
      return false;
  }
  const Scope scope = GetScope();
  if (!filter.m_state.empty()) {
    // ANY_BREAK stands for every break, so it looks at the plain state. Other values are compared
    // with the detailed state, where a break shows its name: "Lunch" matches such an agent and
    // "NOT AVAILABLE" does not.
    if (filter.m_state == "ANY_BREAK") {
      if (scope.PlainState(agent) != "NOT AVAILABLE") return false;
    } else {
      std::string state;
      if (m_account.empty())
        state = agent.GetStateOnCampaign(m_campaign, true);
      else if (m_al.empty())
        state = agent.GetStateOnAccount(m_campaign, m_account, true);
      else
        state = agent.GetStateOnAL(m_campaign, m_account, m_al, true);
      if (state != filter.m_state) return false;
    }
  }
  // A state-time filter decides alone: the interaction tests do not apply.
  if (filter.m_stateTime > 0) return now > filter.m_stateTime + scope.LastStateChange(agent);
  if (!filter.m_interactionsState.empty() || filter.m_interactionsStateTime > 0) {
    if (m_account.empty())
      return agent.CampaignInteractionsStateFilter(m_campaign, filter.m_interactionsState,
                                                   filter.m_interactionsStateTime, now);
    if (m_al.empty())
      return agent.AccountInteractionsStateFilter(m_campaign, m_account,
                                                  filter.m_interactionsState,
                                                  filter.m_interactionsStateTime, now);
    return agent.AlInteractionsStateFilter(m_campaign, m_account, m_al,
                                           filter.m_interactionsState,
                                           filter.m_interactionsStateTime, now);
  }
  return true;
}

// The same std::sort over the same sequence with the same outcomes of every
// comparison as sorting the agents themselves: keys only spare the reads.
template <typename Key, typename Compare>
void CAgentFiltering::SortByKey(bool desc, Key key, Compare compare) {
  // The call inside decltype is not evaluated, so front() does no harm on an empty list.
  typedef Keyed<decltype(key(*m_agents.front()))> Entry;
  std::vector<Entry> entries;
  entries.reserve(m_agents.size());
  for (const CAgent* agent : m_agents) entries.push_back(Entry{agent, key(*agent)});
  auto less = [&compare](const Entry& a, const Entry& b) {
    return compare(*a.agent, a.key, *b.agent, b.key);
  };
  // Descending uses the same comparison through reverse iterators, which puts the smallest entry
  // at the back.
  if (desc)
    std::sort(entries.rbegin(), entries.rend(), less);
  else
    std::sort(entries.begin(), entries.end(), less);
  for (size_t i = 0; i < entries.size(); ++i) m_agents[i] = entries[i].agent;
}

void CAgentFiltering::Sort(int order, bool desc) {
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  std::string message = "Sort ends for campaign " + m_campaign;
  if (!m_account.empty()) {
    message += " and account " + m_account;
    if (!m_al.empty()) message += " and attention level " + m_al;
  }
  message += " with filter ";
  message += OrderLabel(order);

  const Scope scope = GetScope();
  // Id and name orders compare upper-cased texts held by the agent, so they need no key and carry
  // a dummy 0.
  auto none = [](const CAgent&) { return 0; };
  auto byIdUpper = [](const CAgent& a, int, const CAgent& b, int) {
    return a.GetIdUpper() < b.GetIdUpper();
  };
  auto state = [&scope](const CAgent& agent) { return scope.PlainState(agent); };
  auto lastChange = [&scope](const CAgent& agent) { return scope.LastStateChange(agent); };
  // A plain comparison: agents with time 0 come first in ascending order, unlike in AO_TIMESTAMP.
  auto earlier = [](const CAgent&, double a, const CAgent&, double b) { return a < b; };
  switch (order) {
    case CDataFilter::AO_NONE:
    case CDataFilter::AO_ID:
      SortByKey(desc, none, byIdUpper);
      break;
    case CDataFilter::AO_NAME:
      SortByKey(desc, none, [](const CAgent& a, int, const CAgent& b, int) {
        return a.GetNameUpper() < b.GetNameUpper();
      });
      break;
    case CDataFilter::AO_TIMESTAMP:
      // Newest change first, agents without a time last, ties by id.
      SortByKey(desc, lastChange, [](const CAgent& a, double ta, const CAgent& b, double tb) {
        // Equal times are settled first, so two agents without a time fall back to the id as well.
        // Without this the two zero tests would leave all such agents tied. Times 1200, 0 and 1100
        // sort as 1200, 1100, 0.
        if (ta == tb) return a.GetIdUpper() < b.GetIdUpper();
        if (ta == 0) return false;
        if (tb == 0) return true;
        return ta > tb;
      });
      break;
    case CDataFilter::AO_STATE:
      SortByKey(desc, state, [](const CAgent&, const std::string& sa, const CAgent&,
                                const std::string& sb) { return sa < sb; });
      break;
    case CDataFilter::AO_STATE_AND_NAME:
      SortByKey(desc, state, [](const CAgent& a, const std::string& sa, const CAgent& b,
                                const std::string& sb) {
        if (sa != sb) return sa < sb;
        return a.GetNameUpper() < b.GetNameUpper();
      });
      break;
    case CDataFilter::AO_STATE_TIME:
      SortByKey(desc, lastChange, earlier);
      break;
    case CDataFilter::AO_INTERACTIONS_STATE_TIME:
      // The direction is also passed as `last`, so an ascending and a descending sort may read
      // different times from an agent with several interactions.
      SortByKey(desc, [&scope, desc](const CAgent& agent) {
        return scope.InteractionStateTime(agent, desc);
      }, earlier);
      break;
    case CDataFilter::AO_INTERACTIONS_ASSIGNED_TIME:
      SortByKey(desc, [&scope, desc](const CAgent& agent) {
        return scope.InteractionAssignedTime(agent, desc);
      }, earlier);
      break;
    default:
      break;
  }
  logTime(message, start, "INFO");
}

void CAgentFiltering::PushPageOnStack(lua_State* L, uint32_t rowsPerPage, int32_t page,
                                      double now, bool showInteractionDetails,
                                      const CTimeZone& campaignTZ) const {
  // Checked before anything is pushed, so the stack is unchanged when this throws.
  if (!lua_checkstack(L, 3)) throw std::runtime_error("no Lua stack space for the agent page");
  lua_newtable(L);
  // An absolute index, because the table is no longer on top once an agent has been pushed.
  const int table = lua_gettop(L);
  if (empty()) return;
  size_t first = 0;
  size_t count = size();
  if (page >= 0) {
    // Multiplied in 64 bits: 4294967295 rows times page 2 would wrap in 32.
    const uint64_t wanted = static_cast<uint64_t>(rowsPerPage) * static_cast<uint64_t>(page);
    // Being here means rowsPerPage is above 0, so the division cannot be by zero. With 25 agents
    // and 10 rows, page 7 becomes (25 + 9) / 10 = 3.
    if (size() < wanted) {
      // The last page, counted exactly so that its first agent is always in
      // the list.
      page = static_cast<int32_t>((size() + rowsPerPage - 1) / rowsPerPage);
    }
    // Page 0 reads as page 1. For page 3 of 25 agents with 10 rows, first is 20 and count is
    // min(10, 5) = 5. `first` never passes the size, so the subtraction cannot wrap, and zero rows
    // give an empty table.
    first = page > 0 ? static_cast<size_t>(page - 1) * rowsPerPage : 0;
    count = std::min<size_t>(rowsPerPage, size() - first);
  }
  for (size_t i = 0; i < count; ++i) {
    m_agents[first + i]->PushOnStack(L, m_campaign, m_account, m_al, now, showInteractionDetails,
                                   campaignTZ);
    // Takes the pushed agent off the stack, which leaves the table on top for the next round. Keys
    // restart at 1 on every page.
    lua_rawseti(L, table, static_cast<int>(i + 1));
  }
}

}  // namespace NTessaview
