// One presence of an agent (on a campaign, account or attention level): the
// interactions and reserves it holds, its capacity per channel and its state.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include <lua.hpp>

#include "JSONObject.h"
#include "interaction_types.h"
#include "schedule.h"

namespace NTessaview {

class CAgentEntity {
public:
  // One interaction assigned to or reserved for the agent.
  class CInteraction {
  public:
    CInteraction(const std::string& id, const std::string& type, const std::string& initiative,
                 const std::string& campaign, const std::string& account,
                 const std::string& attentionLevel, double assignedSince, double wrapupSince);

    const std::string& GetID() const { return m_id; }
    const std::string& GetType() const { return m_type; }
    const std::string& GetCampaign() const { return m_campaign; }
    const std::string& GetAccount() const { return m_account; }
    const std::string& GetState() const { return m_state; }
    double GetAssignedSince() const { return m_assignedSince; }
    // The wrap-up time while in "Wrapup", otherwise the assignment time.
    double GetStateTime() const;
    // A positive time also moves the assignment ("Taken") or wrap-up ("Wrapup") time.
    void SetState(const std::string& state, double timestamp);
    // Passes when `state` is empty or equal, and the interaction has been at
    // least `time` seconds in its state at `nowOnUTC` (when `time` > 0).
    bool StateFilter(const std::string& state, double time, double nowOnUTC) const;
    JSONObject GetAgentServiceStatus() const;
    // One Lua table; times are shown in the campaign's zone.
    void PushOnStack(lua_State* L, const CTimeZone& campaignTZ) const;

  private:
    std::string m_id;
    std::string m_type;
    std::string m_initiative;
    std::string m_state;  // "Taken", "Wrapup" or empty
    std::string m_campaign;
    std::string m_account;
    std::string m_attentionLevel;
    double m_assignedSince;
    double m_wrapupSince;
  };

  // Capacity for one channel; a limit or availability of -1 means unlimited.
  class InteractionCapability {
  public:
    InteractionCapability() = default;
    InteractionCapability(int limit, int used, int available)
        : m_limit(limit), m_used(used), m_available(available) {}

    int GetAvailable() const { return m_available; }
    int GetLimit() const { return m_limit; }
    int GetUsed() const { return m_used; }
    void PushOnStack(lua_State* L) const;  // "maximum", "used", "available"

  private:
    int m_limit = 0;
    int m_used = 0;
    int m_available = 0;
  };

  // type -> interaction id -> interaction; a type may stay with no interaction.
  typedef std::map<std::string, std::map<std::string, CInteraction>> InteractionMap;

  CAgentEntity();  // holds a place in a map only
  CAgentEntity(const std::string& agent, const std::string& vcc, double logTimestamp,
               std::shared_ptr<const InteractionTypes> channelLimits,
               std::shared_ptr<InteractionMap> allAgentInteractions,
               std::shared_ptr<InteractionMap> allAgentReserves,
               const std::set<std::string>& accountTypesForAgent, std::string campaign);

  // Interactions and reserves; each is also kept in the agent-wide map.
  void AddInteraction(const CInteraction& interaction);
  void RemoveInteraction(const std::string& id, const std::string& type);
  void ChangeInteractionState(const std::string& id, const std::string& type,
                              const std::string& state, double timestamp);
  void AddNotResumableInteraction(const std::string& intType, int count);
  void AddReserve(const CInteraction& reserve);
  void CleanReserves();  // this presence only; the agent empties its own map
  bool HasInteractionsInThisCampaign() const;
  bool HasInteractions() const;
  bool HasReservesInThisCampaign() const;
  bool HasReserves() const;
  const InteractionMap& GetInteractions() const { return m_interactions; }
  const std::map<std::string, int>& GetNotResumableInteractions() const {
    return m_notResumableInt;
  }
  const std::map<std::string, InteractionCapability>& GetCapabilities() const {
    return m_capabilities;
  }
  const std::string& GetVCC() const { return m_vcc; }
  std::map<std::string, double> GetOldestAssigned() const;
  bool InteractionsStateFilter(const std::string& state, double time, double nowOnUTC) const;
  // Latest (`last`) or earliest time over the interactions; 0 without any.
  double InteractionsStateTime(bool last) const;
  double InteractionsAssignedTime(bool last) const;
  void CalculateCapabilities();

  // State, derived from the flags and from what the presence holds.
  void CalculateState(double timestamp);
  bool CalculateBusyState();
  bool IsBusy() const { return m_isBusy; }
  void SetInOnline(bool inOnline, double timestamp);
  void SetOffline(bool isOffline, double timestamp);
  void SetInNoACD(bool inNoACD, double timestamp);
  void SetInBreak(bool inBreak, double timestamp, const std::string& state);
  void SetOccupation(int occupation, double timestamp);
  // With `filterBreaks` the break's own name stands in for "NOT AVAILABLE".
  const std::string& GetState(bool filterBreaks) const;
  double GetLastStateChange() const { return m_stateTimestamp; }
  double GetBreakStateTime() const { return m_breakStateTime; }
  double GetLogTimestamp() const { return m_logTimestamp; }
  int GetOccupation() const { return m_occupation; }
  double GetSessionOccupiedTime(double now) const;
  double GetSessionUnavailableTime(double now) const;

  // Points the presence at its agent's maps; used when an agent is copied.
  void ShareAgentMaps(const std::shared_ptr<InteractionMap>& allAgentInteractions,
                      const std::shared_ptr<InteractionMap>& allAgentReserves);

protected:
  std::string m_agent;
  std::string m_campaign;
  std::string m_vcc;
  double m_logTimestamp;
  std::string m_state;
  std::string m_breakState;
  std::string m_stateWithBreaks;
  double m_stateTimestamp;
  int m_occupation;
  bool m_inBreak;
  bool m_inNoACD;
  bool m_inOnline;
  bool m_isOffline;
  bool m_isBusy;
  double m_occupiedTime;
  double m_unavailableTime;
  double m_breakStateTime;
  InteractionMap m_interactions;
  InteractionMap m_reserves;
  std::map<std::string, int> m_notResumableInt;
  std::map<std::string, InteractionCapability> m_capabilities;
  std::shared_ptr<const InteractionTypes> m_channelLimits;
  std::shared_ptr<InteractionMap> m_allAgentInteractions;
  std::shared_ptr<InteractionMap> m_allAgentReserves;
  std::set<std::string> m_accountTypesForAgent;
  std::map<std::string, std::map<double, int>> m_assignmentTimes;
};

}  // namespace NTessaview
