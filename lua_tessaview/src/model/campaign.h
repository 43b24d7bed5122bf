// A campaign of a VCC: its configuration (zone, validity window, schedule,
// channel capacities, accounts with their attention levels and skills) and its
// live figures (agents per state, interaction counters, realtime indicators).
#pragma once

#include <cstdint>
#include <list>
#include <lua.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "record_map.h"
#include "schedule.h"

namespace NTessaview {

class CCampaign {
public:
  // One realtime indicator, over the whole record and per workgroup.
  class CRealtimeIndicator {
  public:
    CRealtimeIndicator() : total(0) {}
    bool operator==(const CRealtimeIndicator& other) const {
      return total == other.total && byWorkgroup == other.byWorkgroup;
    }

    double total;
    std::map<std::string, double> byWorkgroup;
  };
  // indicator name -> value
  typedef std::map<std::string, CRealtimeIndicator> CRealtimeSet;

  // Queue and assignment counters of one interaction type.
  class CInteractions {
  public:
    // Counters of one direction; oldest times are UTC seconds, 0 for none.
    class CByWay {
    public:
      CByWay() = default;
      CByWay(int assigned, int waiting, int queued, int processFlow, double oldestAssigned,
             double oldestWaiting, double oldestQueued, double oldestProcessFlow);

      // A negative `assignedOnWorkgroup` and a 0 oldest time leave the
      // workgroup keys out.
      void PushOnStack(lua_State* L, const CTimeZone& campaignTZ, int assignedOnWorkgroup,
                       double oldestAssignedOnWorkgroup) const;

      int GetAssigned() const { return m_assigned; }
      int GetWaiting() const { return m_waiting; }
      int GetQueued() const { return m_queued; }
      int GetProcessFlow() const { return m_processFlow; }
      double GetOldestWaiting() const { return m_oldestWaiting; }
      bool operator==(const CByWay& other) const;

    private:
      int32_t m_assigned = 0;
      int32_t m_waiting = 0;
      int32_t m_queued = 0;
      int32_t m_processFlow = 0;
      double m_oldestAssigned = 0;
      double m_oldestWaiting = 0;
      double m_oldestQueued = 0;
      double m_oldestProcessFlow = 0;
    };

    // Interactions assigned to the agents of one workgroup.
    class CByWayOnWorkgroup {
    public:
      CByWayOnWorkgroup(int assigned = 0, double oldestAssigned = 0)
          : m_assigned(assigned), m_oldestAssigned(oldestAssigned) {}
      int GetAssigned() const { return m_assigned; }
      double GetOldestAssigned() const { return m_oldestAssigned; }
      bool operator==(const CByWayOnWorkgroup& other) const {
        return m_assigned == other.m_assigned && m_oldestAssigned == other.m_oldestAssigned;
      }

    private:
      int32_t m_assigned;
      double m_oldestAssigned;
    };

    CInteractions() = default;
    CInteractions(const std::vector<std::string>& accounts, const CByWay& inbound,
                  const CByWay& outbound);

    void SetInbound(const CByWay& inbound) { m_inbound = inbound; }
    void SetOutbound(const CByWay& outbound) { m_outbound = outbound; }
    void SetInboundOnWorkgroup(const std::string& workgroup, const CByWayOnWorkgroup& counters) {
      m_inboundByWorkgroup[workgroup] = counters;
    }
    void SetOutboundOnWorkgroup(const std::string& workgroup, const CByWayOnWorkgroup& counters) {
      m_outboundByWorkgroup[workgroup] = counters;
    }

    // An empty `workgroups` set shows no workgroup figures at all.
    void PushOnStack(lua_State* L, const CTimeZone& campaignTZ,
                     const std::set<std::string>& workgroups) const;

    const CByWay& GetInbound() const { return m_inbound; }
    const CByWay& GetOutbound() const { return m_outbound; }
    const std::map<std::string, CByWayOnWorkgroup>& GetInboundByWorkgroup() const {
      return m_inboundByWorkgroup;
    }
    const std::map<std::string, CByWayOnWorkgroup>& GetOutboundByWorkgroup() const {
      return m_outboundByWorkgroup;
    }
    bool operator==(const CInteractions& other) const;

  private:
    std::vector<std::string> m_accounts;
    CByWay m_inbound;
    CByWay m_outbound;
    std::map<std::string, CByWayOnWorkgroup> m_inboundByWorkgroup;
    std::map<std::string, CByWayOnWorkgroup> m_outboundByWorkgroup;
  };

  // The common part of an account and an attention level.
  class CCampaignEntity {
  public:
    CCampaignEntity() = default;
    CCampaignEntity(const std::string& id, const std::string& accountType);

    // The agent counts once, as "OFFLINE".
    void AddAgent(const std::string& agent);
    void SetInteractions(const CInteractions& interactions) { m_interactions = interactions; }
    // An empty old state adds an agent, an empty new state removes one.
    void ChangeStateOfAgent(const std::string& oldState, const std::string& newState);
    void ChangeAssignedInteractions(int assignedInteractions) {
      m_assignedInteractions = assignedInteractions;
    }
    void SetRealtimeIndicator(const std::string& lapseSize, const std::string& indicator,
                              const CRealtimeIndicator& values);

    const std::string& GetId() const { return m_id; }
    const std::string& GetName() const { return m_name; }  // never set: an account has its own
    const std::string& GetType() const { return m_accountType; }
    const std::vector<std::string>& GetAgents() const { return m_agents; }
    const std::map<std::string, uint32_t>& GetAgentsPerState() const { return m_agentsPerState; }
    int GetLoggedAgents() const { return m_loggedAgents; }
    int GetAssignedInteractions() const { return m_assignedInteractions; }
    CInteractions& GetInteractions() { return m_interactions; }
    const CInteractions& GetInteractions() const { return m_interactions; }
    std::map<std::string, CRealtimeSet>& GetRealtime() { return m_realtime; }
    const std::map<std::string, CRealtimeSet>& GetRealtime() const { return m_realtime; }

    void PushOnStack(lua_State* L, double nowOnUTC, const std::string& lapseSize,
                     const std::set<std::string>& workgroups, const CTimeZone& campaignTZ,
                     bool onlyAgentsPerState) const;

  protected:
    std::string m_id;
    std::string m_name;
    std::string m_accountType;
    int32_t m_loggedAgents = 0;
    int32_t m_assignedInteractions = 0;
    std::map<std::string, uint32_t> m_agentsPerState;
    std::map<std::string, CRealtimeSet> m_realtime;  // lapse -> indicators of its own type
    std::vector<std::string> m_agents;
    CInteractions m_interactions;
  };

  class CAttentionLevel : public CCampaignEntity {
  public:
    CAttentionLevel() = default;
    CAttentionLevel(const std::string& id, const std::string& accountType);
  };

  class CAccount : public CCampaignEntity {
  public:
    CAccount() = default;
    CAccount(const std::string& id, const std::string& accountType);

    void SetRequiredSkills(const std::set<std::string>& skills) { m_reqSkills = skills; }
    void SetAttentionLevels(const std::map<std::string, CAttentionLevel>& attentionLevels) {
      m_attentionLevels = attentionLevels;
    }
    void SetAccountName(const std::string& name) { m_name = name; }
    // The account, then each of the agent's attention levels that it holds.
    void AddAgent(const std::string& agent, std::set<std::string> attentionLevels);
    const std::string& GetName() const { return m_name; }
    std::set<std::string>& GetRequiredSkills() { return m_reqSkills; }
    const std::set<std::string>& GetRequiredSkills() const { return m_reqSkills; }
    std::map<std::string, CAttentionLevel>& GetAttentionLevels() { return m_attentionLevels; }
    const std::map<std::string, CAttentionLevel>& GetAttentionLevels() const {
      return m_attentionLevels;
    }

  private:
    std::string m_name;
    std::set<std::string> m_reqSkills;
    std::map<std::string, CAttentionLevel> m_attentionLevels;
  };

  CCampaign();
  CCampaign(const std::string& id, const std::string& name, const std::string& timezoneID,
            const CTimeZone& timezone, bool alwaysValid, double startTime, double endTime,
            const CSchedule& schedule,
            const std::map<std::string, int>& interactionCapacityPerType);

  // Puts the agent on every account and on its attention levels there; it
  // counts as "OFFLINE" everywhere.
  void AddAgent(const std::string& agent, std::set<std::string> attentionLevels);
  void AddWorkgroup(const std::string& workgroup, const std::string& agent);
  void SetInteractions(const std::map<std::string, CInteractions>& interactions) {
    m_interactions = interactions;
  }
  void SetConfiguredAccountsTypes(const std::set<std::string>& types) { m_accountsTypes = types; }
  void SetConfiguredAccounts(const std::map<std::string, CAccount>& accounts) {
    m_accounts = accounts;
  }
  void ChangeStateOfAgent(const std::string& oldState, const std::string& newState);
  // `delta` is the new number minus the old one; an entry that falls to 0 or
  // below goes away.
  void ChangeAssignedInteractions(const std::string& interactionType, int delta);
  void SetRealtimeIndicator(const std::string& lapseSize, const std::string& interactionType,
                            const std::string& indicator, const CRealtimeIndicator& values);
  void AddAttentionLevels(const std::string& al, const std::string& attentionLevelAccount);

  const std::string& GetId() const { return m_id; }
  const std::string& GetName() const { return m_name; }
  std::string GetIdAtVCC(const std::string& vcc) const { return m_id + "@" + vcc; }
  const std::vector<std::string>& GetAgents() const { return m_agents; }
  const std::map<std::string, std::list<std::string>>& GetWorkgroups() const {
    return m_workgroups;
  }
  const CTimeZone& GetTimeZone() const { return m_timezone; }
  uint32_t GetLoggedAgents() const { return m_loggedAgents; }
  const std::map<std::string, uint32_t>& GetAgentsPerState() const { return m_agentsPerState; }
  const std::map<std::string, std::list<std::string>>& GetAttentionLevels() const {
    return m_attentionLevelsAccounts;
  }
  const std::map<std::string, int32_t>& GetAssignedInteractionsPerType() const {
    return m_assignedInteractionsPerType;
  }
  std::map<std::string, CInteractions>& GetInteractions() { return m_interactions; }
  const std::map<std::string, CInteractions>& GetInteractions() const { return m_interactions; }
  std::set<std::string>& GetAccountConfiguredTypes() { return m_accountsTypes; }
  const std::set<std::string>& GetAccountConfiguredTypes() const { return m_accountsTypes; }
  std::map<std::string, CAccount>& GetConfiguredAccounts() { return m_accounts; }
  const std::map<std::string, CAccount>& GetConfiguredAccounts() const { return m_accounts; }
  std::map<std::string, std::map<std::string, CRealtimeSet>>& GetRealtimeRef() {
    return m_realtime;
  }
  const std::map<std::string, std::map<std::string, CRealtimeSet>>& GetRealtimeRef() const {
    return m_realtime;
  }
  std::map<std::string, std::map<std::string, CRealtimeSet>> GetRealtime() const {
    return m_realtime;
  }

  // Always valid, or inside the validity window and open by the schedule, at
  // the campaign-local time of `nowOnUTC`.
  bool IsOnSchedule(double nowOnUTC) const;

  void PushOnStack(lua_State* L, double nowOnUTC, const std::string& lapseSize,
                   const std::set<std::string>& workgroups, bool onlyAgentsPerState) const;

private:
  std::string m_id;
  std::string m_name;
  std::string m_timezoneID;
  CTimeZone m_timezone;
  bool m_alwaysValid;
  double m_startTime;  // campaign-local seconds; 0 = no start
  double m_endTime;    // 0 = no end
  CSchedule m_schedule;
  uint32_t m_loggedAgents = 0;
  std::map<std::string, uint32_t> m_agentsPerState;  // entries stay at 0
  std::map<std::string, CInteractions> m_interactions;
  std::set<std::string> m_accountsTypes;
  // lapse -> interaction type -> indicators
  std::map<std::string, std::map<std::string, CRealtimeSet>> m_realtime;
  std::vector<std::string> m_agents;
  std::map<std::string, std::list<std::string>> m_workgroups;
  std::map<std::string, int32_t> m_assignedInteractionsPerType;
  std::map<std::string, int> m_interactionCapacityPerType;
  std::map<std::string, CAccount> m_accounts;
  std::map<std::string, std::list<std::string>> m_attentionLevelsAccounts;
};

// A VCC's campaigns by id.
typedef CRecordMap<CCampaign> CampaignMap;

// Stores under `indicator` of the table at `typeTableIdx` (absolute) a table
// with "total" and, when `indicatorOfWorkgroups` holds the numerator,
// "ofWorkgroups"; an empty `denominator` takes the numerator as it is.
void AddRealtimeToLuaTable(lua_State* L, int typeTableIdx, const char* indicator,
                           const char* numerator, const char* denominator,
                           const std::map<std::string, double>& indicatorTotals,
                           const std::map<std::string, double>& indicatorOfWorkgroups);

}  // namespace NTessaview
