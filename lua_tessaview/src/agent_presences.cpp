/*
 * Builds the three-level presence tree and carries changes down it. Each level is a CAgentEntity
 * that holds its children by value in a map keyed by id. A setter first applies the change to the
 * level's own CAgentEntity part, then calls the same setter on each child, so one call on a
 * campaign reaches its accounts and, through them, their attention levels. Only children present
 * at the time of the call are reached: AddChild passes on neither flags nor shared maps, so a
 * child added later keeps what it was built with until the next call.
 */
#include "agent_presences.h"

namespace NTessaview {

// A leaf of the tree: it adds no state to CAgentEntity, so the arguments go straight to the base.
// The shared pointers and the campaign come by value and are moved on, which saves a second copy.
CAgentAttentionLevel::CAgentAttentionLevel(const std::string& agent, const std::string& vcc,
                                           double logTimestamp,
                                           std::shared_ptr<const InteractionTypes> channelLimits,
                                           std::shared_ptr<InteractionMap> allAgentInteractions,
                                           std::shared_ptr<InteractionMap> allAgentReserves,
                                           const std::set<std::string>& accountTypesForAgent,
                                           std::string campaign)
    : CAgentEntity(agent, vcc, logTimestamp, std::move(channelLimits),
                   std::move(allAgentInteractions), std::move(allAgentReserves),
                   accountTypesForAgent, std::move(campaign)) {}

// The account starts without attention levels and required skills; AddChild and AddRequiredSkills
// supply them afterwards.
CAgentAccount::CAgentAccount(const std::string& agent, const std::string& vcc,
                             double logTimestamp,
                             std::shared_ptr<const InteractionTypes> channelLimits,
                             std::shared_ptr<InteractionMap> allAgentInteractions,
                             std::shared_ptr<InteractionMap> allAgentReserves,
                             const std::set<std::string>& accountTypesForAgent,
                             std::string campaign)
    : CAgentEntity(agent, vcc, logTimestamp, std::move(channelLimits),
                   std::move(allAgentInteractions), std::move(allAgentReserves),
                   accountTypesForAgent, std::move(campaign)) {}

void CAgentAccount::AddChild(const std::string& id, const CAgentAttentionLevel& attentionLevel) {
  // Stores a copy, so later changes to the caller's object do not reach the tree. An id already
  // present has its level replaced, not merged.
  m_attentionLevels.insert_or_assign(id, attentionLevel);
}

// Replaces the whole set despite the name: adding {"a"} and then {"b"} leaves only {"b"}.
void CAgentAccount::AddRequiredSkills(const std::set<std::string>& skills) { m_skills = skills; }

void CAgentAccount::SetInOnline(bool inOnline, double timestamp) {
  // The qualified call is needed: without the base name this method would call itself without end.
  CAgentEntity::SetInOnline(inOnline, timestamp);
  for (auto& child : m_attentionLevels) child.second.SetInOnline(inOnline, timestamp);
}

void CAgentAccount::SetOffline(bool isOffline, double timestamp) {
  CAgentEntity::SetOffline(isOffline, timestamp);
  for (auto& child : m_attentionLevels) child.second.SetOffline(isOffline, timestamp);
}

void CAgentAccount::SetInBreak(bool inBreak, double timestamp, const std::string& state) {
  CAgentEntity::SetInBreak(inBreak, timestamp, state);
  for (auto& child : m_attentionLevels) child.second.SetInBreak(inBreak, timestamp, state);
}

void CAgentAccount::SetInNoACD(bool inNoACD, double timestamp) {
  CAgentEntity::SetInNoACD(inNoACD, timestamp);
  for (auto& child : m_attentionLevels) child.second.SetInNoACD(inNoACD, timestamp);
}

void CAgentAccount::ShareAgentMaps(const std::shared_ptr<InteractionMap>& allAgentInteractions,
                                   const std::shared_ptr<InteractionMap>& allAgentReserves) {
  CAgentEntity::ShareAgentMaps(allAgentInteractions, allAgentReserves);
  // Every level is handed the same two pointers, so the whole account refers to one pair of maps
  // and not to copies of them.
  for (auto& child : m_attentionLevels)
    child.second.ShareAgentMaps(allAgentInteractions, allAgentReserves);
}

CAgentCampaign::CAgentCampaign(const std::string& agent, const std::string& vcc,
                               double logTimestamp,
                               std::shared_ptr<const InteractionTypes> channelLimits,
                               std::shared_ptr<InteractionMap> allAgentInteractions,
                               std::shared_ptr<InteractionMap> allAgentReserves,
                               const std::set<std::string>& accountTypesForAgent,
                               std::string campaign)
    : CAgentEntity(agent, vcc, logTimestamp, std::move(channelLimits),
                   std::move(allAgentInteractions), std::move(allAgentReserves),
                   accountTypesForAgent, std::move(campaign)) {}

void CAgentCampaign::AddChild(const std::string& id, const CAgentAccount& account) {
  // The copy takes the account's skills and attention levels with it. Under an id already present,
  // the old account goes together with all its levels.
  m_accounts.insert_or_assign(id, account);
}

void CAgentCampaign::SetInOnline(bool inOnline, double timestamp) {
  CAgentEntity::SetInOnline(inOnline, timestamp);
  // This runs the account's own setter, which goes on to its levels. A campaign with 2 accounts of
  // 3 levels each makes 1 + 2 + 6 = 9 base calls.
  for (auto& child : m_accounts) child.second.SetInOnline(inOnline, timestamp);
}

void CAgentCampaign::SetOffline(bool isOffline, double timestamp) {
  CAgentEntity::SetOffline(isOffline, timestamp);
  for (auto& child : m_accounts) child.second.SetOffline(isOffline, timestamp);
}

void CAgentCampaign::SetInBreak(bool inBreak, double timestamp, const std::string& state) {
  CAgentEntity::SetInBreak(inBreak, timestamp, state);
  for (auto& child : m_accounts) child.second.SetInBreak(inBreak, timestamp, state);
}

void CAgentCampaign::SetInNoACD(bool inNoACD, double timestamp) {
  CAgentEntity::SetInNoACD(inNoACD, timestamp);
  for (auto& child : m_accounts) child.second.SetInNoACD(inNoACD, timestamp);
}

void CAgentCampaign::ShareAgentMaps(const std::shared_ptr<InteractionMap>& allAgentInteractions,
                                    const std::shared_ptr<InteractionMap>& allAgentReserves) {
  CAgentEntity::ShareAgentMaps(allAgentInteractions, allAgentReserves);
  // Each account passes the pointers on to its levels, so this loop need not go deeper.
  for (auto& child : m_accounts)
    child.second.ShareAgentMaps(allAgentInteractions, allAgentReserves);
}

}  // namespace NTessaview
