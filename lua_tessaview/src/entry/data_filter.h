// The Lua class "DataFilter": the one door of Lua scripts to the supervisor
// store. It holds nothing itself; Initialize creates or updates the store and
// every query reads one VCC's published copy, held for the whole call.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "caseless_map.h"
#include "data.h"
#include "lgRawObjectWithProperties.h"
#include "listed_agents.h"

namespace NTessaview {

class CDataFilter : public LuaGate::RawObjectWithProperties<CDataFilter> {
public:
  enum AgentOrder : int32_t {
    AO_NONE = 0,
    AO_ID = 1,
    AO_NAME = 2,
    AO_TIMESTAMP = 3,
    AO_STATE = 4,
    AO_STATE_AND_NAME = 5,
    AO_STATE_TIME = 6,
    AO_INTERACTIONS_STATE_TIME = 7,
    AO_INTERACTIONS_ASSIGNED_TIME = 8
  };

  // One filter row of FilterView or GetAgentsCountByState.
  struct FilterRow {
    int32_t m_agentPage = 0;  // 0 no agent list, >0 that page, <0 every agent
    uint32_t m_rowsPerPage = 0;
    bool m_showOfflineAgents = false;
    bool m_showKickouts = false;
    bool m_showInteractionDetails = false;
    std::string m_agent;
    std::set<std::string> m_workgroups;
    std::string m_state;
    AgentOrder m_order = AO_NONE;
    bool m_orderDesc = false;
    std::string m_realtimeWindow = "Last15Minutes";
    std::string m_account;
    std::string m_attentionLevel;
    std::string m_interactionsState;
    double m_stateTime = 0;
    double m_interactionsStateTime = 0;
  };

  // Agents counted by state, keys compared byte-wise.
  class Summary : public std::map<std::string, int32_t> {
  public:
    void AddElement(const std::string& state, int32_t increment) { (*this)[state] += increment; }
  };

  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  explicit CDataFilter(lua_State* L) {}

  int Initialize(lua_State* L);
  int FilterView(lua_State* L);
  int GetAgentsCountByState(lua_State* L);
  int GetAnalyticsCampaignIndicators(lua_State* L);
  int GetAnalyticsCampaignRealtimeAgentIndicators(lua_State* L);
  int GetAnalyticsVccRealtimeAgentIndicators(lua_State* L);
  int SearchAgents(lua_State* L);
  int SummaryAgents(lua_State* L);
  int SummaryAgentsHistory(lua_State* L);
  int GetAgent(lua_State* L);
  int SearchCampaigns(lua_State* L);
  int SummaryCampaigns(lua_State* L);
  int GetCampaign(lua_State* L);

  // Reads the filter keys of the value on top of the stack into `row`; the
  // stack is left as it was. A key of the wrong type throws the argument
  // error of a value at index -1. Must run under a protected call: a
  // metamethod or a non-table value may raise a Lua error.
  static bool BuildFilterRow(lua_State* L, FilterRow& row);

  // Per-scope results: each pushes one table, the scope's result.
  static void GetCampaignFilteredData(lua_State* L, const std::string& vcc,
                                      const CCampaign& campaign, const FilterRow& row,
                                      const CListedAgentsSource& agents, double now,
                                      bool interactionTimes);
  static void GetCampaignEntityFilteredData(lua_State* L, const std::string& vcc,
                                            const CCampaign& campaign,
                                            const CCampaign::CCampaignEntity& entity,
                                            const FilterRow& row, double now,
                                            const CListedAgentsSource& agents,
                                            bool interactionTimes);
  static void GetCampaignFilteredAgentsStatesData(lua_State* L, const std::string& vcc,
                                                  const CCampaign& campaign, const FilterRow& row,
                                                  const CListedAgentsSource& agents, double now,
                                                  bool interactionTimes);
  static void GetCampaignEntityFilteredAgentsStatesData(
      lua_State* L, const std::string& vcc, const CCampaign& campaign,
      const CCampaign::CCampaignEntity& entity, const FilterRow& row,
      const CListedAgentsSource& agents, double now, bool interactionTimes);

  // Walks the agents listed on the scope; pushes the page table only when the
  // row asks for a page and `pushPageOnStack` is set.
  static void FilterAgents(lua_State* L, const CCampaign& campaign, const FilterRow& row,
                           uint32_t& agentsInQuery, const CListedAgentsSource& agents,
                           caseless_map<double>& maxStateTimes, Summary& stateSummary,
                           double& liveOccupation, double& filteredLiveOccupation, double now,
                           bool pushPageOnStack);
  static void FilterAgentsCampaignEntity(lua_State* L, const CCampaign& campaign,
                                         const CCampaign::CCampaignEntity& entity,
                                         const FilterRow& row, uint32_t& agentsInQuery,
                                         const CListedAgentsSource& agents,
                                         caseless_map<double>& maxStateTimes,
                                         Summary& stateSummary, double& liveOccupation,
                                         double& filteredLiveOccupation, double now,
                                         bool pushPageOnStack);
};

}  // namespace NTessaview
