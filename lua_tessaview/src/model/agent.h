// One agent of a VCC: identity and configuration, the global state, and one
// presence per campaign it works on. Its interactions and reserves are held in
// the presences and, once more, in two agent-wide maps that the agent shares
// with all of its presences.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <lua.hpp>

#include "JSONObject.h"
#include "agent_presences.h"
#include "campaign.h"
#include "caseless_map.h"
#include "interaction_types.h"

namespace NTessaview {

class CAgent {
public:
  CAgent();  // holds a place in a map until an agent is assigned
  CAgent(const std::string& id, const std::string& name,
         const std::map<std::string, std::string>& nameParts, const std::string& state,
         const std::string& workgroup, const std::string& defaultCampaign,
         const std::string& phone, const std::string& role,
         std::shared_ptr<const InteractionTypes> channelLimits,
         const std::map<std::string, std::set<std::string>>& accountTypesForAgentByCampaign,
         const std::map<std::string, int>& agentSkills,
         const std::map<std::string, std::map<std::string, bool>>& campaignsWithPermissions,
         const JSONObject& brevantIntegration);
  // A copy gets its own agent-wide maps, and every presence of the copy points
  // at them: published copies share nothing that the polling thread changes.
  CAgent(const CAgent& other);
  CAgent& operator=(const CAgent& other);
  CAgent(CAgent&& other) = default;
  CAgent& operator=(CAgent&& other) = default;
  ~CAgent() = default;

  const std::string& GetId() const { return m_id; }
  const std::string& GetIdUpper() const { return m_idUpper; }
  const std::string& GetName() const { return m_name; }
  const std::string& GetNameUpper() const { return m_nameUpper; }
  const std::map<std::string, std::string>& GetNameParts() const { return m_nameParts; }
  const std::string& GetState() const { return m_state; }
  const std::string& GetWorkgroup() const { return m_workgroup; }
  const std::string& GetDefaultCampaign() const { return m_defaultCampaign; }
  const std::string& GetRole() const { return m_role; }
  const std::map<std::string, std::map<std::string, bool>>& GetCampaignsWithPermissions() const {
    return m_campaignsWithPermissions;
  }
  const JSONObject& GetBrevantIntegration() const { return m_brevantIntegration; }
  // Not before the first applied event, and not after a logout.
  bool IsLoggedIn() const { return !m_isOffline && m_lastEventTimestamp != 0; }
  double GetLastEventTimestamp() const { return m_lastEventTimestamp; }
  double GetLastLoginTimestamp() const { return m_lastLoginTimestamp; }
  double GetLastGlobalStateChange() const { return m_lastStateChangeTimestamp; }
  JSONObject GetGeolocation() const { return m_geolocation; }
  JSONObject GetMonitoringStatus() const { return m_monitoringStatus; }
  JSONObject GetAddresses() const { return m_addresses; }
  std::map<std::string, int> getSkills() const { return m_skills; }

  void SetGeolocation(const JSONObject& geolocation) { m_geolocation = geolocation; }
  void SetMonitoringStatus(const JSONObject& status) { m_monitoringStatus = status; }
  void SetAddresses(const JSONObject& addresses) { m_addresses = addresses; }
  void SetLastLoginTimestamp(double timestamp) { m_lastLoginTimestamp = timestamp; }
  void SetCampaignsWithPermission(const std::map<std::string, std::set<std::string>>& campaigns) {
    m_campaignsWithInteractionPermission = campaigns;
  }
  void setKickouts(const std::vector<std::string>& kickouts) { m_kickouts = kickouts; }
  const std::vector<std::string>& GetKickouts() const { return m_kickouts; }

  // `campaign` is a campaign key ("<id>@<vcc>"); the empty text asks whether
  // any campaign grants the application. Lookups never add entries.
  bool HasAppPermissions(const std::string& appName, const std::string& campaign) const;
  bool HasInteractionPermissions(const std::string& campaign) const;
  bool HasSupervisorPermissions(const std::string& campaign) const;
  bool BelongsToCampaign(const std::string& campaign) const;

  // Gives a campaign presence one account presence per configured account of
  // the campaign and, below each, the attention levels the agent may serve.
  void AddAgentAccountsAndALs(std::string campaignId, CAgentCampaign& agentCampaign,
                              const CampaignMap& campaigns);

  // Events of the agent service's timeline, replayed in order; `index` is the
  // event's position in the batch read. Older events and events already
  // applied at the last time stamp are skipped; an event without an object,
  // a name text or a number time stamp is refused with a warning and changes
  // nothing. Other members are read leniently (see agent_event_check.h).
  void AddEvent(const JSONObject& event, const CampaignMap& campaigns, int index);
  // Whether AddEvent would apply the event (it logs a refused one), so that a
  // shared agent is copied only for an event that changes it.
  bool AppliesEvent(const JSONObject& event) const;
  // A logout that happened while no events were read.
  void LogOut(double lastLogoutTimestamp);
  // Whether LogOut(lastLogoutTimestamp) would change nothing.
  bool IsLoggedOutAt(double lastLogoutTimestamp) const;
  void CleanReserves();
  void AddReserve(const CAgentEntity::CInteraction& interaction);
  bool HasReserves() const;

  // States and times on one campaign, account or attention level (exact ids);
  // a missing presence gives "OFFLINE", 0 or an empty result.
  std::string GetStateOnCampaign(const std::string& campaign, bool filterBreaks) const;
  std::string GetStateOnAccount(const std::string& campaign, const std::string& account,
                                bool filterBreaks) const;
  std::string GetStateOnAL(const std::string& campaign, const std::string& account,
                           const std::string& al, bool filterBreaks) const;
  // The presences by exact id; null when missing.
  const CAgentCampaign* FindCampaign(const std::string& campaign) const;
  const CAgentAccount* FindAccount(const std::string& campaign, const std::string& account) const;
  const CAgentAttentionLevel* FindAL(const std::string& campaign, const std::string& account,
                                     const std::string& al) const;

  // Of the most specific presence asked for; the last logout when it is missing.
  double GetLastStateChange(const std::string& campaign, const std::string& account,
                            const std::string& al) const;
  // Only campaigns with the interaction permission.
  std::map<std::string, AgentState> GetStateOnAllCampaigns() const;
  // Whether the campaign's counters count this agent: a login may list
  // campaigns without the interaction permission, which count nobody.
  bool IsCountedOnCampaign(const std::string& campaign) const {
    return m_campaignsWithInteractionPermission.count(campaign) != 0;
  }
  double GetSessionOccupiedTimeOnCampaign(const std::string& campaign, double now) const;
  double GetSessionOccupiedTimeOnAccount(const std::string& campaign, const std::string& account,
                                         double now) const;
  double GetSessionOccupiedTimeOnAL(const std::string& campaign, const std::string& account,
                                    const std::string& al, double now) const;
  double GetSessionUnavailableTimeOnCampaign(const std::string& campaign, double now) const;
  double GetSessionUnavailableTimeOnAccount(const std::string& campaign,
                                            const std::string& account, double now) const;
  double GetSessionUnavailableTimeOnAL(const std::string& campaign, const std::string& account,
                                       const std::string& al, double now) const;
  double GetSessionLoggedTimeOnCampaign(const std::string& campaign, double now) const;
  double GetSessionLoggedTimeOnAccount(const std::string& campaign, const std::string& account,
                                       double now) const;
  double GetSessionLoggedTimeOnAL(const std::string& campaign, const std::string& account,
                                  const std::string& al, double now) const;
  std::map<std::string, double> GetOldestAssignedOnCampaign(const std::string& campaign) const;
  // The campaign presences' interactions, by campaign, type and id.
  std::list<CAgentEntity::CInteraction> GetAllInteractions() const;
  std::map<TypeCampaign, int> GetAssignedByTypeAndCampaign() const;
  // Accounts and attention levels count the interactions of their first type.
  std::map<std::string, AssignedInteractionsAccountAL> GetAssignedByAccountAndSL() const;
  bool CampaignInteractionsStateFilter(const std::string& campaign, const std::string& state,
                                       double time, double nowOnUTC) const;
  bool AccountInteractionsStateFilter(const std::string& campaign, const std::string& account,
                                      const std::string& state, double time,
                                      double nowOnUTC) const;
  bool AlInteractionsStateFilter(const std::string& campaign, const std::string& account,
                                 const std::string& al, const std::string& state, double time,
                                 double nowOnUTC) const;
  double GetInteractionStateTimeOnCampaign(const std::string& campaign, bool last) const;
  double GetInteractionStateTimeOnAccount(const std::string& campaign, const std::string& account,
                                          bool last) const;
  double GetInteractionStateTimeOnAL(const std::string& campaign, const std::string& account,
                                     const std::string& al, bool last) const;
  double GetInteractionAssignedTimeOnCampaign(const std::string& campaign, bool last) const;
  double GetInteractionAssignedTimeOnAccount(const std::string& campaign,
                                             const std::string& account, bool last) const;
  double GetInteractionAssignedTimeOnAL(const std::string& campaign, const std::string& account,
                                        const std::string& al, bool last) const;

  // Recomputes every presence, never before the last event, and reports the
  // plain states that changed: campaign id -> {"campaign", "accounts" -> id ->
  // {"account", "als" -> id -> {"from", "to"}}}; empty when nothing changed.
  JSONObject ApplyStateChange(double timestamp);

  JSONObject GetAgentServiceStatus() const;
  JSONObject GetAgentServiceInteractions() const;
  JSONObject GetInteractionsByChannel() const;
  // One state over the campaign keys of `campaignsScope` (all when empty).
  std::string GetStateOnCampaigns(
      const std::map<std::string, std::set<std::string>>& campaignsScope) const;

  // Pushes one row table; false, with the identity fields only, when the
  // campaign, account or attention level has no presence. Throws, leaving
  // the stack as it was, when the Lua stack cannot grow.
  bool PushOnStack(lua_State* L, const std::string& campaign, const std::string& account,
                   const std::string& attentionLevel, double now, bool showInteractionDetails,
                   const CTimeZone& campaignTZ) const;

private:
  friend struct CAgentTestAccess;  // test builders place presences directly

  typedef CAgentEntity::InteractionMap InteractionMap;

  void SetGlobalState(const std::string& state);
  // A campaign presence with the agent's flags, its accounts and levels.
  CAgentCampaign NewCampaignPresence(const std::string& campaignId, const std::string& vcc,
                                     const CampaignMap& campaigns);
  void ProcessAgentLoginEvent(const JSONObject& event, const CampaignMap& campaigns);
  void ProcessAgentLogoutEvent(const JSONObject& event, const CampaignMap& campaigns);
  void ProcessAgentConsolidatedEvent(const JSONObject& event,
                                     const CampaignMap& campaigns);
  void ProcessChangeStateEvent(const JSONObject& event, const CampaignMap& campaigns);
  void ProcessAddAgentToCampaignEvent(const JSONObject& event,
                                      const CampaignMap& campaigns);
  void ProcessRemoveAgentFromCampaignEvent(const JSONObject& event,
                                           const CampaignMap& campaigns);
  void ProcessRequestAttentionEvent(const JSONObject& event,
                                    const CampaignMap& campaigns);
  void ProcessAttentionInWrapupEvent(const JSONObject& event,
                                     const CampaignMap& campaigns);
  void ProcessAttentionEndEvent(const JSONObject& event, const CampaignMap& campaigns);
  void ProcessAttentionSwappedEvent(const JSONObject& event,
                                    const CampaignMap& campaigns);

  JSONObject ApplyStateChangeForCampaign(CAgentCampaign& campaign, double lastTimestamp);
  JSONObject ApplyStateChangeForAccount(CAgentAccount& account, double lastTimestamp);
  JSONObject ApplyStateChangeForAl(CAgentAttentionLevel& al, double lastTimestamp);

  std::string m_id;
  std::string m_idUpper;
  std::string m_name;
  std::string m_nameUpper;
  std::map<std::string, std::string> m_nameParts;
  std::string m_state;
  std::string m_workgroup;
  std::string m_defaultCampaign;
  std::string m_phone;
  std::string m_role;
  std::map<std::string, CAgentCampaign> m_campaigns;
  std::map<std::string, std::set<std::string>> m_campaignsWithInteractionPermission;
  int m_totalOccupation;
  bool m_inBreak;
  bool m_inNoACD;
  bool m_inOnline;
  bool m_isOffline;
  double m_lastEventTimestamp;
  int m_lastEventIndex;
  // The texts of the events applied at m_lastEventTimestamp: the next cycle
  // reads the timeline again from that time on and must not apply them twice.
  std::set<std::string> m_lastEventKeys;
  double m_lastLoginTimestamp;
  double m_lastStateChangeTimestamp;
  double m_lastLogoutTimestamp;
  std::shared_ptr<const InteractionTypes> m_channelLimits;
  std::map<std::string, std::set<std::string>> m_accountTypesForAgentByCampaign;
  std::map<std::string, int> m_skills;
  std::map<std::string, std::map<std::string, bool>> m_campaignsWithPermissions;
  JSONObject m_brevantIntegration;
  std::shared_ptr<InteractionMap> m_allAgentInteractions;
  std::shared_ptr<InteractionMap> m_allAgentReserves;
  std::vector<std::string> m_kickouts;
  JSONObject m_geolocation;
  JSONObject m_monitoringStatus;
  JSONObject m_addresses;
};

// A VCC's agents by id.
typedef CRecordMap<CAgent> AgentMap;

}  // namespace NTessaview
