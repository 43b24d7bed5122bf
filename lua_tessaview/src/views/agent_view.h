// The agent view: the JSON agent requests of "DataFilter" (search, single
// agent, summaries and login history) over one published VCC snapshot. The
// snapshot is held by the caller for the whole request and never changes, so
// the view reads its agents in place and keeps pointers to them.
#pragma once

#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "JSONObject.h"
#include "agent.h"
#include "agent_search_index.h"
#include "caseless_map.h"
#include "query_grammar.h"
#include "vcc_data.h"

namespace NTessaview {

// Campaign id with VCC ("c1@v1") -> workgroups admitted there (empty: all).
// An empty scope admits every agent.
typedef std::map<std::string, std::set<std::string>> CampaignsScope;

// The store's agent-state records, as far as the agent columns read them.
class IAgentStates {
public:
  virtual ~IAgentStates() = default;
  virtual bool IsSystemState(const std::string& stateId) const = 0;
  virtual std::string GetAgentStateDescription(const std::string& stateId) const = 0;
};

class CAgentView {
public:
  explicit CAgentView(const IAgentStates& states) : m_states(states) {}

  // `time` is the request's UTC time; every value of the request, the two
  // clock columns included, is computed at that one time. With the copy's
  // `index`, request-free orders are read from it; the reply is the same.
  JSONObject SearchAgents(double time, const AgentMap& agents,
                          const JSONObject& filterData, const std::string& vcc,
                          CAgentSearchIndex* index = nullptr) const;
  JSONObject GetAgent(double time, const AgentMap& agents, const std::string& agentId,
                      const JSONObject::JSONArray& columns) const;
  JSONObject SummaryAgents(double time, const AgentMap& agents,
                           const JSONObject& filterData, const std::string& vcc) const;
  JSONObject SummaryAgentsHistory(double time, const vccsnapshot_ptr& vccData,
                                  const JSONObject& filterData, const std::string& vcc) const;

  JSONObject GetAgentValue(double time, const CAgent& agent, const std::string& name,
                           const CampaignsScope& scope) const;
  static const std::string& GetAgentValueType(const std::string& name);

  CampaignsScope GetAgentCampaignsScope(const JSONObject& filterData,
                                        const std::string& vcc) const;
  std::vector<const CAgent*> FilterAgents(double time, const AgentMap& agents,
                                          const JSONObject& filterData, const std::string& vcc,
                                          const CampaignsScope& scope) const;
  // Sorts, then returns the rows of the page and the id of the last one.
  JSONObject::JSONArray SortAndMapAgents(double time, std::vector<const CAgent*>& agents,
                                         const JSONObject& filterData,
                                         const CampaignsScope& scope, std::string& last) const;
  JSONObject MapAgent(double time, const CAgent& agent, const JSONObject::JSONArray& columns,
                      const CampaignsScope& scope) const;

private:
  struct QueryTerm;

  static std::set<std::string> GetFilterValues(const JSONObject& value, const std::string& vcc);
  static std::string GetFilterValue(const JSONObject& value, const std::string& vcc);
  static bool FilterAgentByScope(const CAgent& agent, const CampaignsScope& scope);
  static bool FilterAgentByCampaignScope(const CAgent& agent, const std::string& campaign,
                                         const std::set<std::string>& workgroups);
  static bool IsAgentFilterRequired(const std::string& name);
  static JSONObject::JSONArray DefaultAgentColumns();

  // Each query field is read and converted once per request.
  static QueryTerm CompileQueryField(const std::string& name, const JSONObject& value,
                                     const std::string& rootCriteria, const std::string& vcc);
  struct CompiledQuery;
  CompiledQuery CompileQuery(const JSONObject& filterData, const std::string& vcc) const;
  // The positions of the agents of the index that pass, of `candidates`.
  std::vector<uint32_t> FilterIndexed(double time, CAgentSearchIndex& index,
                                           const std::vector<uint32_t>& candidates,
                                           const JSONObject& filterData,
                                           const std::string& vcc,
                                           const CampaignsScope& scope) const;
  // `upperNameTexts`: the agent's from an index, or null to read them.
  bool FilterAgent(double time, const CAgent& agent, const CompiledQuery& query,
                   const CampaignsScope& scope,
                   const CAgentSearchIndex::NameTexts* upperNameTexts) const;
  bool FilterAgentByField(double time, const CAgent& agent, const QueryTerm& term,
                          const CampaignsScope& scope,
                          const CAgentSearchIndex::NameTexts* upperNameTexts,
                          bool& required) const;
  // Positions of the agents that may pass the campaign scope, ascending.
  static std::vector<uint32_t> Candidates(CAgentSearchIndex& index, const CampaignsScope& scope);
  // The text test of the term on a row's text.
  static bool TestText(const std::string& rowText, const QueryTerm& term);
  static bool TestSomeName(const CAgentSearchIndex::NameTexts& texts, const QueryTerm& term);
  // The same on texts already upper-cased, which the text tests read alike.
  static bool TestUpperSomeName(const CAgentSearchIndex::NameTexts& upperTexts,
                                const QueryTerm& term);
  // The typed test of one column against the term's converted filter value.
  bool TestAgentColumn(double time, const CAgent& agent, const std::string& column,
                       const QueryTerm& term, const CampaignsScope& scope) const;
  // The orders of the sort fields in `index`, or none when some field's
  // order depends on the request.
  static std::vector<const CAgentSearchIndex::Order*> IndexedOrders(
      CAgentSearchIndex& index, const std::vector<QueryGrammar::SortField>& sortFields);
  // Sorts positions of `all`.
  static void SortByRanks(std::vector<uint32_t>& positions, const std::vector<const CAgent*>& all,
                          const std::vector<QueryGrammar::SortField>& sortFields,
                          const std::vector<const CAgentSearchIndex::Order*>& orders,
                          size_t rowsNeeded);
  // The rows of the page of sorted `agents` and the id of the last one.
  JSONObject::JSONArray MapPage(double time, const std::vector<const CAgent*>& agents,
                                const JSONObject& filterData, const QueryGrammar::Paging& paging,
                                const CampaignsScope& scope, std::string& last) const;
  void SortAgents(double time, std::vector<const CAgent*>& agents,
                  const std::vector<QueryGrammar::SortField>& sortFields,
                  const CampaignsScope& scope, size_t rowsNeeded) const;

  // Summaries.
  JSONObject ReduceUsers(double time, const std::vector<const CAgent*>& selected,
                         const JSONObject& filterData, const CampaignsScope& scope) const;
  JSONObject ReduceUsersIndicator(const std::string& column, double time,
                                  const std::vector<const CAgent*>& selected,
                                  const CampaignsScope& scope) const;
  JSONObject GetUserSummaryIndicator(const std::string& column, double time, const CAgent& agent,
                                     const CampaignsScope& scope) const;
  static JSONObject AppendUserSummaryIndicator(const JSONObject& total, const JSONObject& value);
  static JSONObject::JSONArray DefaultUserSummaryColumns();
  static JSONObject::JSONArray DefaultAgentSummaryHistoryColumns();
  JSONObject::JSONArray SummaryAgentsHistoryBySlices(
      const CVCCData& vccData, const JSONObject::JSONArray& columns,
      const std::vector<std::vector<std::string>>& slices,
      const std::vector<std::string>& labels) const;
  static int GetLoggedUsersSummaryHistoryBySlice(const CVCCData& vccData,
                                                 const std::vector<std::string>& hourKeys);

  const IAgentStates& m_states;
};

}  // namespace NTessaview
