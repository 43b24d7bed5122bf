// Read-only questions about an agent's states, times and interactions on one
// campaign, account or attention level. Presences are found by exact id; a
// level that is missing gives the query's default.
#include "agent.h"

namespace NTessaview {

// Hands out a pointer into m_campaigns, not a copy, so it must not be kept past a change to the
// agent's presences. Null means the agent has no presence there; the other lookups and the
// campaign queries build on this.
const CAgentCampaign* CAgent::FindCampaign(const std::string& campaign) const {
  auto found = m_campaigns.find(campaign);
  return found == m_campaigns.end() ? nullptr : &found->second;
}

// Null stands for a missing campaign as well as a missing account, so callers need one check only
// and cannot tell the two apart.
const CAgentAccount* CAgent::FindAccount(const std::string& campaign,
                                         const std::string& account) const {
  const CAgentCampaign* presence = FindCampaign(campaign);
  if (!presence) return nullptr;
  auto found = presence->GetAccounts().find(account);
  return found == presence->GetAccounts().end() ? nullptr : &found->second;
}

// Descends one level at a time through FindAccount, which in turn uses FindCampaign; the first
// missing step ends the search with null. An attention level id is therefore looked up only within
// its own account: "std" under "phone" and "std" under "web" are different presences.
const CAgentAttentionLevel* CAgent::FindAL(const std::string& campaign, const std::string& account,
                                           const std::string& al) const {
  const CAgentAccount* presence = FindAccount(campaign, account);
  if (!presence) return nullptr;
  auto found = presence->GetAttentionLevels().find(al);
  return found == presence->GetAttentionLevels().end() ? nullptr : &found->second;
}

// A missing presence reads as "OFFLINE", the same text whatever filterBreaks says, since the flag
// is only passed on to an existing presence.
std::string CAgent::GetStateOnCampaign(const std::string& campaign, bool filterBreaks) const {
  const CAgentEntity* presence = FindCampaign(campaign);
  return presence ? presence->GetState(filterBreaks) : "OFFLINE";
}

std::string CAgent::GetStateOnAccount(const std::string& campaign, const std::string& account,
                                      bool filterBreaks) const {
  const CAgentEntity* presence = FindAccount(campaign, account);
  return presence ? presence->GetState(filterBreaks) : "OFFLINE";
}

std::string CAgent::GetStateOnAL(const std::string& campaign, const std::string& account,
                                 const std::string& al, bool filterBreaks) const {
  const CAgentEntity* presence = FindAL(campaign, account, al);
  return presence ? presence->GetState(filterBreaks) : "OFFLINE";
}

// Picks the deepest level named by the arguments. There is no fallback to the parent: a named
// account or level that is missing gives the last logout time, even when its campaign is present.
// With a logout at 900, an unknown account on a present campaign gives 900.
double CAgent::GetLastStateChange(const std::string& campaign, const std::string& account,
                                  const std::string& al) const {
  const CAgentEntity* presence;
  // The account is tested first, so an attention level given without an account is ignored and the
  // campaign answers.
  if (account.empty())
    presence = FindCampaign(campaign);
  else if (al.empty())
    presence = FindAccount(campaign, account);
  else
    presence = FindAL(campaign, account, al);
  return presence ? presence->GetLastStateChange() : m_lastLogoutTimestamp;
}

// Builds a snapshot of copied state texts, three levels deep, which does not follow later changes
// of the agent. Breaks are not filtered at any level.
std::map<std::string, AgentState> CAgent::GetStateOnAllCampaigns() const {
  std::map<std::string, AgentState> states;
  for (const auto& campaign : m_campaigns) {
    // A campaign the agent is not counted on is dropped with its whole subtree, even though a
    // presence exists for it.
    if (!IsCountedOnCampaign(campaign.first)) continue;
    AgentState node(campaign.second.GetState(false));
    for (const auto& account : campaign.second.GetAccounts()) {
      // operator[] creates the account node, and the reference stays valid while siblings are
      // added because std::map does not move its nodes.
      AgentState& accountNode = node.children[account.first];
      accountNode.state = account.second.GetState(false);
      for (const auto& level : account.second.GetAttentionLevels())
        accountNode.children[level.first] = AgentState(level.second.GetState(false));
    }
    // Moved only once the subtree is complete; node is not read afterwards and is built anew for
    // the next campaign.
    states[campaign.first] = std::move(node);
  }
  return states;
}

// Zero is returned for a missing presence too, so it does not prove that the agent is there and
// unoccupied.
double CAgent::GetSessionOccupiedTimeOnCampaign(const std::string& campaign, double now) const {
  const CAgentEntity* presence = FindCampaign(campaign);
  return presence ? presence->GetSessionOccupiedTime(now) : 0;
}

double CAgent::GetSessionOccupiedTimeOnAccount(const std::string& campaign,
                                               const std::string& account, double now) const {
  const CAgentEntity* presence = FindAccount(campaign, account);
  return presence ? presence->GetSessionOccupiedTime(now) : 0;
}

double CAgent::GetSessionOccupiedTimeOnAL(const std::string& campaign, const std::string& account,
                                          const std::string& al, double now) const {
  const CAgentEntity* presence = FindAL(campaign, account, al);
  return presence ? presence->GetSessionOccupiedTime(now) : 0;
}

// The presence does the computing from the caller's clock; the agent only selects the presence and
// supplies 0 when there is none.
double CAgent::GetSessionUnavailableTimeOnCampaign(const std::string& campaign, double now) const {
  const CAgentEntity* presence = FindCampaign(campaign);
  return presence ? presence->GetSessionUnavailableTime(now) : 0;
}

double CAgent::GetSessionUnavailableTimeOnAccount(const std::string& campaign,
                                                  const std::string& account, double now) const {
  const CAgentEntity* presence = FindAccount(campaign, account);
  return presence ? presence->GetSessionUnavailableTime(now) : 0;
}

double CAgent::GetSessionUnavailableTimeOnAL(const std::string& campaign,
                                             const std::string& account, const std::string& al,
                                             double now) const {
  const CAgentEntity* presence = FindAL(campaign, account, al);
  return presence ? presence->GetSessionUnavailableTime(now) : 0;
}

// Plain difference from the presence's log time stamp, with no clamping: logged at 1000, a now of
// 2000 gives 1000 and a now of 900 gives -100. Both values must use the same clock and unit.
double CAgent::GetSessionLoggedTimeOnCampaign(const std::string& campaign, double now) const {
  const CAgentEntity* presence = FindCampaign(campaign);
  return presence ? now - presence->GetLogTimestamp() : 0;
}

double CAgent::GetSessionLoggedTimeOnAccount(const std::string& campaign,
                                             const std::string& account, double now) const {
  const CAgentEntity* presence = FindAccount(campaign, account);
  return presence ? now - presence->GetLogTimestamp() : 0;
}

// Uses the level's own log time stamp, not that of its account or campaign.
double CAgent::GetSessionLoggedTimeOnAL(const std::string& campaign, const std::string& account,
                                        const std::string& al, double now) const {
  const CAgentEntity* presence = FindAL(campaign, account, al);
  return presence ? now - presence->GetLogTimestamp() : 0;
}

// An empty map means either that the campaign is missing or that nothing is assigned on it.
std::map<std::string, double> CAgent::GetOldestAssignedOnCampaign(
    const std::string& campaign) const {
  const CAgentEntity* presence = FindCampaign(campaign);
  return presence ? presence->GetOldestAssigned() : std::map<std::string, double>();
}

// Reads the campaign presences only. An interaction on an account or level is also held by its
// campaign, so walking the children as well would list it more than once. The list holds copies,
// ordered by campaign, then type, then key within the type.
std::list<CAgentEntity::CInteraction> CAgent::GetAllInteractions() const {
  std::list<CAgentEntity::CInteraction> interactions;
  for (const auto& campaign : m_campaigns)
    for (const auto& byType : campaign.second.GetInteractions())
      for (const auto& interaction : byType.second) interactions.push_back(interaction.second);
  return interactions;
}

// Each pair of type and campaign is met once, so plain assignment is enough and no summing is
// needed. A type whose interactions have all ended can remain in the presence's map and then
// appears here with a count of 0, while a campaign without types adds no entry.
std::map<TypeCampaign, int> CAgent::GetAssignedByTypeAndCampaign() const {
  std::map<TypeCampaign, int> assigned;
  for (const auto& campaign : m_campaigns)
    for (const auto& byType : campaign.second.GetInteractions())
      assigned[TypeCampaign(byType.first, campaign.first)] = static_cast<int>(byType.second.size());
  return assigned;
}

namespace {

// Only the first type of the presence's own map is counted.
int FirstTypeCount(const CAgentEntity& presence) {
  const CAgentEntity::InteractionMap& interactions = presence.GetInteractions();
  // The empty test must come first, as begin() of an empty map cannot be dereferenced. With
  // {"AAA": none, "CALL": one} the result is 0, because "AAA" comes first.
  return interactions.empty() ? 0 : static_cast<int>(interactions.begin()->second.size());
}

}  // namespace

// Unlike GetStateOnAllCampaigns, this applies no IsCountedOnCampaign filter, so every campaign
// presence gets a node, including those without accounts.
std::map<std::string, AssignedInteractionsAccountAL> CAgent::GetAssignedByAccountAndSL() const {
  std::map<std::string, AssignedInteractionsAccountAL> assigned;
  for (const auto& campaign : m_campaigns) {
    // The campaign node keeps 0; counts are set only on accounts and levels, and a reader must not
    // take the root as their sum.
    AssignedInteractionsAccountAL node(0);
    for (const auto& account : campaign.second.GetAccounts()) {
      AssignedInteractionsAccountAL& accountNode = node.children[account.first];
      accountNode.interactions = FirstTypeCount(account.second);
      for (const auto& level : account.second.GetAttentionLevels())
        accountNode.children[level.first] =
            AssignedInteractionsAccountAL(FirstTypeCount(level.second));
    }
    assigned[campaign.first] = std::move(node);
  }
  return assigned;
}

// The null test comes first and short-circuits, so a missing presence fails the filter for
// whatever state and time are asked. The state, time and clock go to the presence unchanged.
bool CAgent::CampaignInteractionsStateFilter(const std::string& campaign, const std::string& state,
                                             double time, double nowOnUTC) const {
  const CAgentEntity* presence = FindCampaign(campaign);
  return presence && presence->InteractionsStateFilter(state, time, nowOnUTC);
}

bool CAgent::AccountInteractionsStateFilter(const std::string& campaign, const std::string& account,
                                            const std::string& state, double time,
                                            double nowOnUTC) const {
  const CAgentEntity* presence = FindAccount(campaign, account);
  return presence && presence->InteractionsStateFilter(state, time, nowOnUTC);
}

bool CAgent::AlInteractionsStateFilter(const std::string& campaign, const std::string& account,
                                       const std::string& al, const std::string& state, double time,
                                       double nowOnUTC) const {
  const CAgentEntity* presence = FindAL(campaign, account, al);
  return presence && presence->InteractionsStateFilter(state, time, nowOnUTC);
}

// The value is a time stamp, not a duration. For interactions taken at 1100, 1200 and 1300, last =
// false gives 1100 and last = true gives 1300.
double CAgent::GetInteractionStateTimeOnCampaign(const std::string& campaign, bool last) const {
  const CAgentEntity* presence = FindCampaign(campaign);
  return presence ? presence->InteractionsStateTime(last) : 0;
}

double CAgent::GetInteractionStateTimeOnAccount(const std::string& campaign,
                                                const std::string& account, bool last) const {
  const CAgentEntity* presence = FindAccount(campaign, account);
  return presence ? presence->InteractionsStateTime(last) : 0;
}

double CAgent::GetInteractionStateTimeOnAL(const std::string& campaign, const std::string& account,
                                           const std::string& al, bool last) const {
  const CAgentEntity* presence = FindAL(campaign, account, al);
  return presence ? presence->InteractionsStateTime(last) : 0;
}

// Follows the same pattern with the assignment stamps. A presence that exists but holds no
// interactions also gives 0, so callers should not subtract the result from the current time
// without checking for 0.
double CAgent::GetInteractionAssignedTimeOnCampaign(const std::string& campaign, bool last) const {
  const CAgentEntity* presence = FindCampaign(campaign);
  return presence ? presence->InteractionsAssignedTime(last) : 0;
}

double CAgent::GetInteractionAssignedTimeOnAccount(const std::string& campaign,
                                                   const std::string& account, bool last) const {
  const CAgentEntity* presence = FindAccount(campaign, account);
  return presence ? presence->InteractionsAssignedTime(last) : 0;
}

double CAgent::GetInteractionAssignedTimeOnAL(const std::string& campaign,
                                              const std::string& account, const std::string& al,
                                              bool last) const {
  const CAgentEntity* presence = FindAL(campaign, account, al);
  return presence ? presence->InteractionsAssignedTime(last) : 0;
}

}  // namespace NTessaview
