/*
 * Builds and copies an agent, answers its permission questions, and fills a campaign presence with
 * account and attention level presences. Two agent-wide maps, for interactions and reserves, are
 * passed by shared pointer to the presences built here, so copying an agent means cloning both
 * maps and pointing the copied presences at the clones. Permission checks read
 * m_campaignsWithPermissions, but attention levels are picked from
 * m_campaignsWithInteractionPermission, which the long constructor leaves empty: it has to be set
 * before AddAgentAccountsAndALs can add a level.
 */
#include "agent.h"

#include "helpers.h"

namespace NTessaview {

namespace {

// Gives a new map even for a null source, as a defaulted move leaves behind, so a copied agent's
// maps are never null.
std::shared_ptr<CAgentEntity::InteractionMap> CopyOf(
    const std::shared_ptr<CAgentEntity::InteractionMap>& source) {
  return source ? std::make_shared<CAgentEntity::InteractionMap>(*source)
                : std::make_shared<CAgentEntity::InteractionMap>();
}

}  // namespace

CAgent::CAgent()
    : m_totalOccupation(0),
      m_inBreak(false),
      m_inNoACD(false),
      m_inOnline(false),
      m_isOffline(false),
      m_lastEventTimestamp(0),
      m_lastEventIndex(0),
      m_lastLoginTimestamp(0),
      m_lastStateChangeTimestamp(0),
      m_lastLogoutTimestamp(0),
      m_allAgentInteractions(std::make_shared<InteractionMap>()),
      m_allAgentReserves(std::make_shared<InteractionMap>()) {}

CAgent::CAgent(const std::string& id, const std::string& name,
               const std::map<std::string, std::string>& nameParts, const std::string& state,
               const std::string& workgroup, const std::string& defaultCampaign,
               const std::string& phone, const std::string& role,
               std::shared_ptr<const InteractionTypes> channelLimits,
               const std::map<std::string, std::set<std::string>>& accountTypesForAgentByCampaign,
               const std::map<std::string, int>& agentSkills,
               const std::map<std::string, std::map<std::string, bool>>& campaignsWithPermissions,
               const JSONObject& brevantIntegration)
    : CAgent() {
  m_id = id;
  m_idUpper = NTessaview::toupper(id);
  m_name = name;
  m_nameUpper = NTessaview::toupper(name);
  m_nameParts = nameParts;
  m_state = state;
  m_workgroup = workgroup;
  m_defaultCampaign = defaultCampaign;
  m_phone = phone;
  m_role = role;
  // Overrides the false from the delegated constructor: a configured agent starts in break, and
  // presences added later take the flag as it then stands.
  m_inBreak = true;
  m_channelLimits = std::move(channelLimits);
  m_accountTypesForAgentByCampaign = accountTypesForAgentByCampaign;
  m_skills = agentSkills;
  m_campaignsWithPermissions = campaignsWithPermissions;
  m_brevantIntegration = brevantIntegration;
}

// Lists the members by hand because the two maps need cloning. A member added to the class must be
// added here too, or copies silently lose its value; copy assignment goes through here as well.
// The channel limits stay shared, being const.
CAgent::CAgent(const CAgent& other)
    : m_id(other.m_id),
      m_idUpper(other.m_idUpper),
      m_name(other.m_name),
      m_nameUpper(other.m_nameUpper),
      m_nameParts(other.m_nameParts),
      m_state(other.m_state),
      m_workgroup(other.m_workgroup),
      m_defaultCampaign(other.m_defaultCampaign),
      m_phone(other.m_phone),
      m_role(other.m_role),
      m_campaigns(other.m_campaigns),
      m_campaignsWithInteractionPermission(other.m_campaignsWithInteractionPermission),
      m_totalOccupation(other.m_totalOccupation),
      m_inBreak(other.m_inBreak),
      m_inNoACD(other.m_inNoACD),
      m_inOnline(other.m_inOnline),
      m_isOffline(other.m_isOffline),
      m_lastEventTimestamp(other.m_lastEventTimestamp),
      m_lastEventIndex(other.m_lastEventIndex),
      m_lastEventKeys(other.m_lastEventKeys),
      m_lastLoginTimestamp(other.m_lastLoginTimestamp),
      m_lastStateChangeTimestamp(other.m_lastStateChangeTimestamp),
      m_lastLogoutTimestamp(other.m_lastLogoutTimestamp),
      m_channelLimits(other.m_channelLimits),
      m_accountTypesForAgentByCampaign(other.m_accountTypesForAgentByCampaign),
      m_skills(other.m_skills),
      m_campaignsWithPermissions(other.m_campaignsWithPermissions),
      m_brevantIntegration(other.m_brevantIntegration),
      m_allAgentInteractions(CopyOf(other.m_allAgentInteractions)),
      m_allAgentReserves(CopyOf(other.m_allAgentReserves)),
      m_kickouts(other.m_kickouts),
      m_geolocation(other.m_geolocation),
      m_monitoringStatus(other.m_monitoringStatus),
      m_addresses(other.m_addresses) {
  // The copied presences have to be moved over to the clones; otherwise they and the copy's own
  // m_allAgentInteractions would drift apart.
  for (auto& campaign : m_campaigns)
    campaign.second.ShareAgentMaps(m_allAgentInteractions, m_allAgentReserves);
}

CAgent& CAgent::operator=(const CAgent& other) {
  if (this != &other) {
    // The copy is complete before this agent is touched, so an exception while copying leaves it
    // unchanged. Moving it in keeps the maps and the presences that point at them together.
    CAgent copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool CAgent::HasAppPermissions(const std::string& appName, const std::string& campaign) const {
  auto granted = [&appName](const std::map<std::string, bool>& applications) {
    auto application = applications.find(appName);
    return application != applications.end() && application->second;
  };
  // With supervisor false on "c1@v" and true on "c2@v", asking for supervisor gives false on
  // "c1@v", true on "c2@v" and true on the empty text.
  if (!campaign.empty()) {
    auto entry = m_campaignsWithPermissions.find(campaign);
    return entry != m_campaignsWithPermissions.end() && granted(entry->second);
  }
  for (const auto& entry : m_campaignsWithPermissions)
    if (granted(entry.second)) return true;
  return false;
}

bool CAgent::HasInteractionPermissions(const std::string& campaign) const {
  return HasAppPermissions("interaction", campaign);
}

bool CAgent::HasSupervisorPermissions(const std::string& campaign) const {
  return HasAppPermissions("supervisor", campaign);
}

// Asks for the entry alone, so a campaign whose applications are all false still counts. The empty
// text is no wildcard here.
bool CAgent::BelongsToCampaign(const std::string& campaign) const {
  return m_campaignsWithPermissions.count(campaign) != 0;
}

void CAgent::AddAgentAccountsAndALs(std::string campaignId, CAgentCampaign& agentCampaign,
                                    const CampaignMap& campaigns) {
  auto campaign = campaigns.find(campaignId);
  // An unknown campaign leaves agentCampaign untouched.
  if (campaign == campaigns.end()) return;

  static const std::set<std::string> kNone;
  auto permitted = m_campaignsWithInteractionPermission.find(campaignId);
  const std::set<std::string>& attentionLevels =
      permitted == m_campaignsWithInteractionPermission.end() ? kNone : permitted->second;
  // Presences are stamped with the last event's time, not the clock, so m_lastEventTimestamp must
  // be current before the call.
  const double time = m_lastEventTimestamp;

  // Each presence takes the agent's global flags in the order the events set them.
  auto applyFlags = [this, time](auto& presence) {
    presence.SetInBreak(m_inBreak, time, m_state);
    presence.SetInOnline(m_inOnline, time);
    presence.SetInNoACD(m_inNoACD, time);
  };

  for (const auto& configured : campaign->second.GetConfiguredAccounts()) {
    const CCampaign::CAccount& account = configured.second;
    const std::set<std::string> accountTypes = {account.GetType()};
    CAgentAccount accountPresence(m_id, agentCampaign.GetVCC(), time, m_channelLimits,
                                  m_allAgentInteractions, m_allAgentReserves, accountTypes,
                                  campaignId);
    applyFlags(accountPresence);
    accountPresence.AddRequiredSkills(account.GetRequiredSkills());
    for (const auto& attentionLevel : account.GetAttentionLevels()) {
      // If the account has levels a and b and the agent is permitted b and c, only b gets a
      // presence. Without an entry for the campaign, accounts are still added but no levels.
      if (!attentionLevels.count(attentionLevel.first)) continue;
      CAgentAttentionLevel levelPresence(m_id, agentCampaign.GetVCC(), time, m_channelLimits,
                                         m_allAgentInteractions, m_allAgentReserves,
                                         accountTypes, campaignId);
      applyFlags(levelPresence);
      accountPresence.AddChild(attentionLevel.first, levelPresence);
    }
    agentCampaign.AddChild(configured.first, accountPresence);
  }
}

}  // namespace NTessaview
