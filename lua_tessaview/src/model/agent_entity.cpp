/*
 * Keeps the work held by one presence of an agent and derives its capacity per channel and its
 * state from it. Each presence has its own maps and also writes to two agent-wide maps, held by
 * shared pointer, through which it sees work on the agent's other presences. Adding or removing
 * work changes only the maps, so CalculateState must run afterwards for capacity and state to
 * follow; the flag setters run it themselves. CalculateState first recounts capacity, then picks a
 * state and books the time spent in the one it leaves. Nothing here locks, so callers must keep
 * changes to one agent on one thread at a time.
 */
#include "agent_entity.h"

#include <algorithm>
#include <cstdint>

namespace NTessaview {

namespace {

// Looks up with find so that counting never adds an empty type to the map. A null map or an
// unknown type counts as 0.
size_t CountOf(const CAgentEntity::InteractionMap* interactions, const std::string& type) {
  if (!interactions) return 0;
  auto found = interactions->find(type);
  return found == interactions->end() ? 0 : found->second.size();
}

// Looks inside every type, because removing the last interaction leaves its type behind with an
// empty map. Testing only the outer map would report work that is gone.
bool HoldsAny(const CAgentEntity::InteractionMap* interactions) {
  if (!interactions) return false;
  for (const auto& byType : *interactions)
    if (!byType.second.empty()) return true;
  return false;
}

// A repeated id replaces the stored interaction, so adding one twice does not raise the count.
void Store(CAgentEntity::InteractionMap& interactions,
           const CAgentEntity::CInteraction& interaction) {
  interactions[interaction.GetType()].insert_or_assign(interaction.GetID(), interaction);
}

// The capacity and state code compares counts with int limits.
int AsCount(size_t count) {
  // Clamps instead of narrowing, so a huge count cannot turn into a negative one and look like
  // free capacity.
  return count > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(count);
}

}  // namespace

CAgentEntity::CInteraction::CInteraction(const std::string& id, const std::string& type,
                                         const std::string& initiative,
                                         const std::string& campaign,
                                         const std::string& account,
                                         const std::string& attentionLevel,
                                         double assignedSince, double wrapupSince)
    : m_id(id),
      m_type(type),
      m_initiative(initiative),
      m_campaign(campaign),
      m_account(account),
      m_attentionLevel(attentionLevel),
      m_assignedSince(assignedSince),
      m_wrapupSince(wrapupSince) {}

double CAgentEntity::CInteraction::GetStateTime() const {
  return m_state == "Wrapup" ? m_wrapupSince : m_assignedSince;
}

void CAgentEntity::CInteraction::SetState(const std::string& state, double timestamp) {
  m_state = state;
  // The state name changes even without a positive time, but the stored times stay. "Wrapup" with
  // 0 thus keeps the earlier wrap-up time.
  if (timestamp <= 0) return;
  if (state == "Taken")
    m_assignedSince = timestamp;
  else if (state == "Wrapup")
    m_wrapupSince = timestamp;
}

bool CAgentEntity::CInteraction::StateFilter(const std::string& state, double time,
                                             double nowOnUTC) const {
  if (!state.empty() && state != m_state) return false;
  // The boundary passes: an interaction in its state since 910 passes a time of 90 at 1000, but
  // not 91.
  if (time > 0 && GetStateTime() + time > nowOnUTC) return false;
  return true;
}

JSONObject CAgentEntity::CInteraction::GetAgentServiceStatus() const {
  JSONObject status = JSONObject::MakeObject();
  status["type"] = JSONObject(m_type);
  status["campaign"] = JSONObject(m_campaign);
  status["address"] = JSONObject("");
  status["assignmentTime"] = JSONObject(m_assignedSince);
  status["inWrapup"] = JSONObject(m_state == "Wrapup");
  return status;
}

CAgentEntity::CAgentEntity()
    : m_logTimestamp(0),
      m_stateTimestamp(0),
      m_occupation(0),
      m_inBreak(false),
      m_inNoACD(false),
      m_inOnline(false),
      m_isOffline(false),
      m_isBusy(false),
      m_occupiedTime(0),
      m_unavailableTime(0),
      m_breakStateTime(0) {}

CAgentEntity::CAgentEntity(const std::string& agent, const std::string& vcc,
                           double logTimestamp,
                           std::shared_ptr<const InteractionTypes> channelLimits,
                           std::shared_ptr<InteractionMap> allAgentInteractions,
                           std::shared_ptr<InteractionMap> allAgentReserves,
                           const std::set<std::string>& accountTypesForAgent,
                           std::string campaign)
    : CAgentEntity() {
  m_agent = agent;
  m_campaign = std::move(campaign);
  m_vcc = vcc;
  m_logTimestamp = logTimestamp;
  m_channelLimits = std::move(channelLimits);
  m_allAgentInteractions = std::move(allAgentInteractions);
  m_allAgentReserves = std::move(allAgentReserves);
  m_accountTypesForAgent = accountTypesForAgent;
  // The state is still empty here, so this first calculation books no time and only stamps the
  // state with the log time. It must come last, as it reads the limits, maps and channels set
  // above.
  CalculateState(logTimestamp);
}

// The presence and the agent-wide map each get their own copy, so a later change to one does not
// show in the other. State and capacity stay as they were until CalculateState runs.
void CAgentEntity::AddInteraction(const CInteraction& interaction) {
  Store(m_interactions, interaction);
  if (m_allAgentInteractions) Store(*m_allAgentInteractions, interaction);
  // An interaction without a time is left out, or 0 would become the oldest assignment. Times are
  // counted because several interactions can share one.
  if (interaction.GetAssignedSince() != 0)
    ++m_assignmentTimes[interaction.GetType()][interaction.GetAssignedSince()];
}

void CAgentEntity::RemoveInteraction(const std::string& id, const std::string& type) {
  // The agent-wide entry goes first and does not depend on this presence holding the interaction,
  // so the early returns below cannot leave it behind.
  if (m_allAgentInteractions) {
    auto agentWide = m_allAgentInteractions->find(type);
    if (agentWide != m_allAgentInteractions->end()) agentWide->second.erase(id);
  }
  auto byType = m_interactions.find(type);
  if (byType == m_interactions.end()) return;
  auto interaction = byType->second.find(id);
  if (interaction == byType->second.end()) return;
  // The time is read before the erase, which would invalidate the iterator it comes from.
  const double assigned = interaction->second.GetAssignedSince();
  if (assigned != 0) {
    auto times = m_assignmentTimes.find(type);
    if (times != m_assignmentTimes.end()) {
      auto count = times->second.find(assigned);
      // The time is dropped only with its last interaction. With two assigned at 500, the first
      // removal leaves a count of 1 and 500 stays the oldest.
      if (count != times->second.end() && --count->second <= 0) times->second.erase(count);
    }
  }
  byType->second.erase(interaction);
}

// Changes only this presence's copy; the agent-wide one keeps its state. An unknown id or type is
// ignored.
void CAgentEntity::ChangeInteractionState(const std::string& id, const std::string& type,
                                          const std::string& state, double timestamp) {
  auto byType = m_interactions.find(type);
  if (byType == m_interactions.end()) return;
  auto interaction = byType->second.find(id);
  if (interaction != byType->second.end()) interaction->second.SetState(state, timestamp);
}

void CAgentEntity::AddNotResumableInteraction(const std::string& intType, int count) {
  // A later count for the same type replaces the earlier one and is not added to it.
  m_notResumableInt[intType] = count;
}

void CAgentEntity::AddReserve(const CInteraction& reserve) {
  Store(m_reserves, reserve);
  if (m_allAgentReserves) Store(*m_allAgentReserves, reserve);
}

// The agent-wide reserves stay, so HasReserves can still be true after this call.
void CAgentEntity::CleanReserves() { m_reserves.clear(); }

bool CAgentEntity::HasInteractionsInThisCampaign() const { return HoldsAny(&m_interactions); }

bool CAgentEntity::HasInteractions() const { return HoldsAny(m_allAgentInteractions.get()); }

bool CAgentEntity::HasReservesInThisCampaign() const { return HoldsAny(&m_reserves); }

bool CAgentEntity::HasReserves() const { return HoldsAny(m_allAgentReserves.get()); }

std::map<std::string, double> CAgentEntity::GetOldestAssigned() const {
  std::map<std::string, double> oldest;
  // The inner map is ordered by time, so its first key is the oldest. Types whose times are all
  // gone are left out of the result.
  for (const auto& byType : m_assignmentTimes)
    if (!byType.second.empty()) oldest[byType.first] = byType.second.begin()->first;
  return oldest;
}

bool CAgentEntity::InteractionsStateFilter(const std::string& state, double time,
                                           double nowOnUTC) const {
  for (const auto& byType : m_interactions)
    for (const auto& interaction : byType.second)
      if (interaction.second.StateFilter(state, time, nowOnUTC)) return true;
  return false;
}

namespace {

// Walks all types and takes the latest or earliest time that timeOf returns. An interaction
// without a time takes part as 0, so it becomes the earliest.
template <typename TimeOf>
double ExtremeTime(const CAgentEntity::InteractionMap& interactions, bool last, TimeOf timeOf) {
  double result = 0;
  bool first = true;
  for (const auto& byType : interactions)
    for (const auto& interaction : byType.second) {
      const double t = timeOf(interaction.second);
      // The minimum has to start from the first interaction's time, as the initial 0 would win
      // over every positive one. The maximum can start from 0.
      if (last)
        result = std::max(result, t);
      else
        result = first ? t : std::min(result, t);
      first = false;
    }
  return result;
}

}  // namespace

double CAgentEntity::InteractionsStateTime(bool last) const {
  return ExtremeTime(m_interactions, last,
                     [](const CInteraction& i) { return i.GetStateTime(); });
}

double CAgentEntity::InteractionsAssignedTime(bool last) const {
  return ExtremeTime(m_interactions, last,
                     [](const CInteraction& i) { return i.GetAssignedSince(); });
}

void CAgentEntity::CalculateCapabilities() {
  // Rebuilt from nothing each time, so the result has exactly the channels in
  // m_accountTypesForAgent.
  m_capabilities.clear();
  for (const std::string& channel : m_accountTypesForAgent) {
    // Without a table (a placeholder presence) no level has a limit.
    std::map<std::string, int> limits = {{"vcc", -1}, {"member", -1}, {"campaign", -1},
                                         {"system", -1}};
    // The table must name all four levels, because operator[] below would create a missing one as
    // 0, which is a limit of nothing and not the absence of a limit.
    if (m_channelLimits) limits = m_channelLimits->capability(channel, m_vcc, m_campaign, m_agent);
    const int agentWide = AsCount(CountOf(m_allAgentInteractions.get(), channel));
    const int own = AsCount(CountOf(&m_interactions, channel));

    int maximum = -1;
    int used = 0;
    // A limit and the count it is measured against are always chosen together. The VCC and system
    // limits cover the agent's work everywhere, the member and campaign limits only what this
    // presence holds.
    if (limits["vcc"] >= 0) {
      maximum = limits["vcc"];
      used = agentWide;
    }
    // A VCC limit of 0 is final. A positive one gives way to a member or campaign limit, even a
    // larger one: VCC 2 and member 5 with one held here give 5 - 1 = 4 available. The system limit
    // applies only when no other is set.
    if (maximum != 0) {
      if (limits["member"] >= 0) {
        maximum = limits["member"];
        used = own;
      } else if (limits["campaign"] >= 0) {
        maximum = limits["campaign"];
        used = own;
      } else if (maximum < 0) {
        maximum = limits["system"];
        used = agentWide;
      }
    }
    // Calls and voicemails take up each other's capacity.
    if (used == 0 && channel == "CALL")
      used = AsCount(CountOf(m_allAgentInteractions.get(), "VOICEMAIL"));
    else if (used == 0 && channel == "VOICEMAIL")
      used = AsCount(CountOf(m_allAgentInteractions.get(), "CALL"));
    // Availability may fall below zero when more is held than allowed: a limit of 0 with 2 held
    // gives -2.
    const int available = maximum < 0 ? -1 : maximum - used;
    m_capabilities[channel] = InteractionCapability(maximum, used, available);
  }
}

// Refreshes the capabilities as a side effect. A single channel with anything but 0 available
// makes the presence not busy, and so does an unlimited one at -1. Without channels the loop finds
// nothing and the presence is busy.
bool CAgentEntity::CalculateBusyState() {
  CalculateCapabilities();
  for (const auto& capability : m_capabilities)
    if (capability.second.GetAvailable() != 0) return false;
  return true;
}

void CAgentEntity::CalculateState(double timestamp) {
  // The old state is kept because the time accounting at the end depends on what is being left.
  const std::string oldState = m_state;
  m_isBusy = CalculateBusyState();
  const bool hasInteractionsInThisCampaign = HasInteractionsInThisCampaign();
  const bool hasInteractions = hasInteractionsInThisCampaign || HasInteractions();
  const bool hasReservesInThisCampaign = HasReservesInThisCampaign();
  const bool hasReserves = hasReservesInThisCampaign || HasReserves();

  // The first match wins, so the order is the priority: flags, then work on this presence, then
  // reserves here, then what the agent has elsewhere. A presence in break with chats open is "NOT
  // AVAILABLE", not "ATTENDING".
  if (m_isOffline)
    m_state = "OFFLINE";
  else if (m_inNoACD)
    m_state = "NOACD";
  else if (m_inBreak)
    m_state = "NOT AVAILABLE";
  else if (m_inOnline)
    m_state = "ONLINE";
  else if (hasInteractionsInThisCampaign)
    m_state = m_isBusy ? "BUSY" : "ATTENDING";
  else if (hasReservesInThisCampaign)
    m_state = "RESERVED";
  else if (m_isBusy)
    m_state = "BUSY CROSS CAMPAIGN";
  else if (hasInteractions)
    m_state = "ATTENDING CROSS CAMPAIGN";
  else if (hasReserves)
    m_state = "RESERVED CROSS CAMPAIGN";
  else
    m_state = "IDLE";
  m_stateWithBreaks = m_inBreak && !m_isOffline && !m_inNoACD ? m_breakState : m_state;

  // Time is booked only on a real change, and before the stamp moves, since the span runs from the
  // old stamp. ATTENDING from 1100, BUSY from 1150 and IDLE from 1200 book 50 + 50 = 100 occupied.
  // Recalculating within a state keeps the stamp, so no part of the span is lost.
  if (m_state != oldState) {
    if (oldState == "BUSY" || oldState == "ATTENDING")
      m_occupiedTime += timestamp - m_stateTimestamp;
    if (oldState != "IDLE" && !oldState.empty()) m_unavailableTime += timestamp - m_stateTimestamp;
    m_stateTimestamp = timestamp;
  }
}

void CAgentEntity::SetInOnline(bool inOnline, double timestamp) {
  m_inOnline = inOnline;
  CalculateState(timestamp);
}

void CAgentEntity::SetOffline(bool isOffline, double timestamp) {
  m_isOffline = isOffline;
  CalculateState(timestamp);
}

void CAgentEntity::SetInNoACD(bool inNoACD, double timestamp) {
  m_inNoACD = inNoACD;
  CalculateState(timestamp);
}

void CAgentEntity::SetInBreak(bool inBreak, double timestamp, const std::string& state) {
  // The name must be set before CalculateState, which copies it into m_stateWithBreaks. Leaving a
  // break clears it, whatever name is passed.
  m_breakState = inBreak ? state : std::string();
  m_inBreak = inBreak;
  CalculateState(timestamp);
  // Stamped on every call, also when leaving a break or when the state does not change.
  m_breakStateTime = timestamp;
}

void CAgentEntity::SetOccupation(int occupation, double timestamp) {
  // The occupation plays no part in the state; the call also brings state and capacity up to date
  // with work added since.
  m_occupation = occupation;
  CalculateState(timestamp);
}

const std::string& CAgentEntity::GetState(bool filterBreaks) const {
  return filterBreaks ? m_stateWithBreaks : m_state;
}

double CAgentEntity::GetSessionOccupiedTime(double now) const {
  // Adds the span still running to the booked time, which CalculateState extends only when the
  // state is left.
  if (m_state == "BUSY" || m_state == "ATTENDING") return m_occupiedTime + now - m_stateTimestamp;
  return m_occupiedTime;
}

double CAgentEntity::GetSessionUnavailableTime(double now) const {
  if (m_state != "IDLE") return m_unavailableTime + now - m_stateTimestamp;
  return m_unavailableTime;
}

// Copying a presence copies the shared pointers, so the copy would go on using the source's maps.
// This replaces both pointers and recalculates nothing.
void CAgentEntity::ShareAgentMaps(const std::shared_ptr<InteractionMap>& allAgentInteractions,
                                  const std::shared_ptr<InteractionMap>& allAgentReserves) {
  m_allAgentInteractions = allAgentInteractions;
  m_allAgentReserves = allAgentReserves;
}

}  // namespace NTessaview
