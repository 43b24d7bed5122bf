// The live figures of a campaign and of its accounts and attention levels:
// agents per state, assigned interactions, realtime indicators, schedule.
#include <cmath>
#include <cstdint>
#include <limits>

#include "TimeTexts.h"
#include "campaign.h"

namespace NTessaview {

namespace {

// Moves one agent from `oldState` to `newState` in a per-state count and a
// logged-agent count. Entries that fall to 0 stay, so that every state once
// seen is still shown.
template <typename Logged>
void MoveAgent(std::map<std::string, uint32_t>& agentsPerState, Logged& loggedAgents,
               const std::string& oldState, const std::string& newState) {
  // An empty old state means the agent is new to this count, so nothing is taken away.
  if (!oldState.empty()) {
    // The lookup does not create an entry, so an unknown old state leaves no trace in the map. The
    // test against 0 keeps the unsigned count from wrapping around.
    auto count = agentsPerState.find(oldState);
    if (count != agentsPerState.end() && count->second > 0) --count->second;
    // The logged count falls for an old state other than OFFLINE even when that state has no entry
    // in the map; it stops at 0.
    if (oldState != "OFFLINE" && loggedAgents > 0) --loggedAgents;
  }
  // An empty new state removes the agent from the figures: its old state is taken away above and
  // nothing is added here.
  if (!newState.empty()) {
    // A state seen for the first time gets an entry at 0 here and then goes to 1.
    ++agentsPerState[newState];
    // The ceiling comes from the counter's own type, so a full counter stays where it is instead
    // of overflowing.
    if (newState != "OFFLINE" && loggedAgents < std::numeric_limits<Logged>::max()) ++loggedAgents;
  }
}

}  // namespace

// Four counts come first, then the four oldest times in the same order. Arguments swapped within a
// group still compile, so check the order at each call. An oldest time of 0 stands for no time and
// is left out of the Lua table.
CCampaign::CInteractions::CByWay::CByWay(int assigned, int waiting, int queued, int processFlow,
                                         double oldestAssigned, double oldestWaiting,
                                         double oldestQueued, double oldestProcessFlow)
    : m_assigned(assigned),
      m_waiting(waiting),
      m_queued(queued),
      m_processFlow(processFlow),
      m_oldestAssigned(oldestAssigned),
      m_oldestWaiting(oldestWaiting),
      m_oldestQueued(oldestQueued),
      m_oldestProcessFlow(oldestProcessFlow) {}

// The times are compared exactly, so two records that differ by a fraction of a second are unequal
// although their tables could look alike.
bool CCampaign::CInteractions::CByWay::operator==(const CByWay& other) const {
  return m_assigned == other.m_assigned && m_waiting == other.m_waiting &&
         m_queued == other.m_queued && m_processFlow == other.m_processFlow &&
         m_oldestAssigned == other.m_oldestAssigned && m_oldestWaiting == other.m_oldestWaiting &&
         m_oldestQueued == other.m_oldestQueued && m_oldestProcessFlow == other.m_oldestProcessFlow;
}

// Accounts are compared in their order: the same names listed differently make the records
// unequal.
bool CCampaign::CInteractions::operator==(const CInteractions& other) const {
  return m_accounts == other.m_accounts && m_inbound == other.m_inbound &&
         m_outbound == other.m_outbound && m_inboundByWorkgroup == other.m_inboundByWorkgroup &&
         m_outboundByWorkgroup == other.m_outboundByWorkgroup;
}

// The per-workgroup counters are not arguments here; they start empty and are filled afterwards.
CCampaign::CInteractions::CInteractions(const std::vector<std::string>& accounts,
                                        const CByWay& inbound, const CByWay& outbound)
    : m_accounts(accounts), m_inbound(inbound), m_outbound(outbound) {}

// Nothing checks for duplicates: adding the same agent twice lists it twice and counts it twice as
// OFFLINE. The logged count does not change, because OFFLINE does not count as logged.
void CCampaign::CCampaignEntity::AddAgent(const std::string& agent) {
  m_agents.push_back(agent);
  ChangeStateOfAgent(std::string(), "OFFLINE");
}

// Works on totals without knowing which agent moves, so the caller must pass the state the agent
// was last counted in. Otherwise the old state keeps one agent too many.
void CCampaign::CCampaignEntity::ChangeStateOfAgent(const std::string& oldState,
                                                    const std::string& newState) {
  MoveAgent(m_agentsPerState, m_loggedAgents, oldState, newState);
}

// Replaces the whole indicator, its total and its workgroup values together; nothing is added up.
// Missing levels of the map are created on the way.
void CCampaign::CCampaignEntity::SetRealtimeIndicator(const std::string& lapseSize,
                                                      const std::string& indicator,
                                                      const CRealtimeIndicator& values) {
  m_realtime[lapseSize][indicator] = values;
}

void CCampaign::CAccount::AddAgent(const std::string& agent,
                                   std::set<std::string> attentionLevels) {
  CCampaignEntity::AddAgent(agent);
  // Levels this account does not hold are skipped without an error, which lets a caller pass one
  // set of ids to several accounts.
  for (const std::string& id : attentionLevels) {
    auto level = m_attentionLevels.find(id);
    if (level != m_attentionLevels.end()) level->second.AddAgent(agent);
  }
}

// Each account present at this moment receives the agent and picks its own levels from the full
// set. The campaign then counts the agent once for itself, whatever the number of accounts.
void CCampaign::AddAgent(const std::string& agent, std::set<std::string> attentionLevels) {
  for (auto& account : m_accounts) account.second.AddAgent(agent, attentionLevels);
  m_agents.push_back(agent);
  ChangeStateOfAgent(std::string(), "OFFLINE");
}

// The first agent of a workgroup creates its list. Order is kept and repeated names are not
// filtered.
void CCampaign::AddWorkgroup(const std::string& workgroup, const std::string& agent) {
  m_workgroups[workgroup].push_back(agent);
}

// Moves the agent in the campaign's own figures and in no account. Whoever changes a state must
// also move it in the accounts concerned, or their figures drift apart.
void CCampaign::ChangeStateOfAgent(const std::string& oldState, const std::string& newState) {
  MoveAgent(m_agentsPerState, m_loggedAgents, oldState, newState);
}

// Applies a difference, not a new value. An entry left by this method is greater than 0; a type
// that falls to 0 disappears from the map.
void CCampaign::ChangeAssignedInteractions(const std::string& interactionType, int delta) {
  auto assigned = m_assignedInteractionsPerType.find(interactionType);
  if (assigned == m_assignedInteractionsPerType.end()) {
    // With no entry the count is taken as 0, so a difference of 0 or less has nothing to change
    // and creates no entry.
    if (delta > 0) m_assignedInteractionsPerType[interactionType] = delta;
    return;
  }
  // Summed wide: a count never wraps around.
  const int64_t sum = static_cast<int64_t>(assigned->second) + delta;
  // With 5 stored, a delta of -5 gives 0 and removes the entry; -9 does the same, since no
  // negative count is kept. Sums above INT32_MAX are held at that value.
  if (sum <= 0)
    m_assignedInteractionsPerType.erase(assigned);
  else
    assigned->second = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

void CCampaign::SetRealtimeIndicator(const std::string& lapseSize,
                                     const std::string& interactionType,
                                     const std::string& indicator,
                                     const CRealtimeIndicator& values) {
  m_realtime[lapseSize][interactionType][indicator] = values;
}

void CCampaign::AddAttentionLevels(const std::string& al,
                                   const std::string& attentionLevelAccount) {
  m_attentionLevelsAccounts[al].push_back(attentionLevelAccount);
}

bool CCampaign::IsOnSchedule(double nowOnUTC) const {
  // Comes before the other checks, so an always valid campaign ignores its start, its end and its
  // weekly schedule.
  if (m_alwaysValid) return true;
  const double local = m_timezone.convertToHere(nowOnUTC, CTimeZone());
  // Comparisons with NaN are false, so such a time would slip through both window checks below and
  // reach the schedule. It is turned down here.
  if (!std::isfinite(local)) return false;
  // Both bounds are campaign-local, hence the comparison with the converted time. A bound of 0
  // leaves that side open, and a time equal to a bound is still inside.
  if (m_startTime != 0 && local < m_startTime) return false;
  if (m_endTime != 0 && local > m_endTime) return false;
  boost::posix_time::ptime until;
  return m_schedule.included(GlobalTime::PosixTime(local), until);
}

}  // namespace NTessaview
