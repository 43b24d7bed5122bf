// The campaign view: the JSON campaign requests of "DataFilter" (search,
// summary, single campaign) over one published VCC snapshot. A view serves one
// request: its value cache starts empty and dies with it, so no value outlives
// the snapshot it was computed from.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "JSONObject.h"
#include "agent.h"
#include "campaign.h"
#include "caseless_map.h"
#include "query_grammar.h"

namespace NTessaview {

// The public request methods pass the same now, vcc, scope and agent map down through their
// helpers, and column values come together in GetCampaignValue. Its cache is described as keyed by
// campaign, column and narrowing, with neither time nor snapshot in the key, so use a new view for
// another request. The members are changed without a lock; do not share one view between threads.
class CCampaignView {
 public:
  // The pointers own nothing. They point at campaigns inside the CampaignMap given to the request,
  // which must stay alive and unchanged while the list is in use.
  typedef std::vector<const CCampaign*> CampaignList;

  // filterData carries the whole request: "scope", "columns", "onlyCampaigns", the paging, and the
  // options PrepareScope folds into the scope. The reply holds "rows", "result", the two totals
  // and "last", the id of the page's final row.
  JSONObject SearchCampaigns(double now, const CampaignMap& allCampaigns,
                             const AgentMap& allAgents, const JSONObject& filterData,
                             const std::string& vcc);
  // The reply's "summary" has one key per requested column, holding a single total over the
  // campaigns that pass the filter. Without "columns" the defaults of
  // DefaultCampaignSummaryColumns are used.
  JSONObject SummaryCampaigns(double now, const CampaignMap& allCampaigns,
                              const AgentMap& allAgents, const JSONObject& filterData,
                              const std::string& vcc);
  // Takes the columns as an argument, not from the request object. Nested rows are included unless
  // campaignScope sets "onlyCampaigns" to true.
  JSONObject GetCampaign(double now, const CampaignMap& allCampaigns,
                         const AgentMap& allAgents, const std::string& rawCampaignId,
                         const std::string& vcc, const JSONObject::JSONArray& columns,
                         const JSONObject& campaignScope);

  // Filtering and sorting: pointers into the snapshot, in the map's order.
  CampaignList FilterCampaigns(double now, const CampaignMap& allCampaigns,
                               const JSONObject& filterData, const std::string& vcc,
                               const JSONObject& scope, const AgentMap& allAgents);
  // Reorders the list in place, moving pointers and not campaigns. It runs on the filtered list,
  // before a page is cut from it; sorting after paging would order the wrong rows.
  void SortCampaigns(double now, CampaignList& campaigns, const JSONObject& filterData,
                     const std::string& vcc, const JSONObject& scope,
                     const AgentMap& allAgents);

  // One column of one campaign, narrowed by the campaign's scope entry and
  // cached for the rest of the request.
  JSONObject GetCampaignValue(double now, const CCampaign& campaign, const std::string& fieldName,
                              const std::string& vcc, const JSONObject& scope,
                              const AgentMap& allAgents);
  // A derived indicator; -1 when the name is none.
  double GetSpecialCampaignValue(double now, const CCampaign& campaign,
                                 const std::string& fieldName, const std::string& vcc,
                                 const JSONObject& scope, const AgentMap& allAgents);

  // Returns a reference, so the string behind it must outlive the call; a version that builds its
  // result in a local variable would leave the caller with a dangling reference.
  static const std::string& GetCampaignValueType(const std::string& fieldName);
  static bool IsInteractionField(const std::string& fieldName);
  // MapCampaign relies on this when the scope names slices: a column for which it returns true
  // moves from the flat row into the object of each slice. Changing the answer for a field
  // therefore changes where clients find it in the reply.
  static bool IsSliceField(const std::string& fieldName);
  static bool IsCampaignSliceIndicatorBothDirections(const std::string& fieldName);
  // Also returns a reference, with the same demand on the lifetime of the string.
  static const std::string& GetCampaignSliceIndicatorId(const std::string& fieldName);
  static double roundToTwoDecimals(double number);

 private:
  // A std::set drops repeated names and iterates in sorted order, so two requests naming the same
  // workgroups in a different order give equal sets.
  typedef std::set<std::string> Workgroups;
  // A pointer to a member function has to be called on a view, as in (this->*fn)(...). There is no
  // field name among the parameters, so a function stored this way has to know which columns it
  // reads.
  typedef double (CCampaignView::*SpecialFn)(double now, const CCampaign& campaign,
                                             const std::string& vcc, const JSONObject& scope,
                                             const AgentMap& allAgents);
  // Neither member has a default, so both must be given when an entry is created; left out of a
  // plain local variable they would be indeterminate.
  struct SpecialEntry {
    bool enabled;
    SpecialFn fn;
  };
  // Declared here and defined elsewhere. Being nested, it may use the private members of the view,
  // and its full definition has to be visible wherever an object of it is created.
  class CampaignsSorter;

  // Filtering.
  bool FilterCampaign(double now, const CCampaign& campaign, const JSONObject& query,
                      const std::string& rootCriteria, bool andOperator, const std::string& vcc,
                      const JSONObject& scope, const AgentMap& allAgents);
  // Gives two answers: the returned bool and the required flag, which is written through the
  // reference. The caller has to supply a variable for it and read it after the call.
  bool FilterCampaignByField(double now, const CCampaign& campaign, const std::string& fieldName,
                             const JSONObject& fieldValue, const std::string& rootCriteria,
                             const std::string& vcc, const JSONObject& scope,
                             const AgentMap& allAgents, bool& required);
  static bool IsCampaignFilterRequired(const std::string& fieldName);
  static std::string GetCampaignFilterCriteria(const std::string& fieldName,
                                               const std::string& criteria);

  // Rows.
  static JSONObject PrepareScope(const JSONObject& source);
  // Expects a list that is already filtered and sorted, since the page is chosen by position. last
  // is purely an output and is emptied at the start.
  JSONObject::JSONArray MapCampaigns(double now, const CampaignList& campaigns,
                                     const JSONObject& filterData, const std::string& vcc,
                                     const JSONObject& scope, const AgentMap& allAgents,
                                     std::string& last);
  // onlyCampaigns true gives the number of accounts and levels; false lists them, grouped as the
  // scope's "groupBy" says.
  JSONObject MapCampaign(double now, const CCampaign& campaign,
                         const JSONObject::JSONArray& columns, const std::string& vcc,
                         const JSONObject& scope, const AgentMap& allAgents,
                         bool onlyCampaigns);
  // The column vectors are written out in full here because the short name Columns exists only
  // inside the source file.
  void MapCampaignRoot(double now, const CCampaign& campaign,
                       const std::vector<std::string>& columns, const std::string& vcc,
                       const JSONObject& scope, const AgentMap& allAgents,
                       JSONObject& row);
  // columns and sliceColumns are the two separate lists made by MapCampaign. They are handed down
  // unchanged, so a column keeps its kind at every depth of the reply.
  void MapCampaignAccounts(double now, const CCampaign& campaign,
                           const std::vector<std::string>& columns,
                           const std::vector<std::string>& sliceColumns, const std::string& vcc,
                           const JSONObject& scope, const AgentMap& allAgents,
                           JSONObject& row);
  // row is the parent that receives the account and must already hold an "Accounts" object.
  // onlyAccount true stops the nesting at this account.
  void MapCampaignAccount(double now, const CCampaign& campaign,
                          const std::vector<std::string>& columns,
                          const std::vector<std::string>& sliceColumns, const std::string& vcc,
                          const JSONObject& scope, const AgentMap& allAgents,
                          const std::string& accountId, const CCampaign::CAccount& account,
                          JSONObject& row, bool onlyAccount);
  // Here accountRow is the row being filled, not its parent, in contrast to MapCampaignAccount.
  void MapCampaignAccountRoot(double now, const CCampaign& campaign,
                              const std::vector<std::string>& columns, const std::string& vcc,
                              const JSONObject& scope, const AgentMap& allAgents,
                              const std::string& accountId, JSONObject& accountRow);
  // Reached when grouping by account. It needs the account itself for its levels and the id to
  // narrow their values.
  void MapCampaignAttLevels(double now, const CCampaign& campaign,
                            const std::vector<std::string>& columns,
                            const std::vector<std::string>& sliceColumns, const std::string& vcc,
                            const JSONObject& scope, const AgentMap& allAgents,
                            const std::string& accountId, const CCampaign::CAccount& account,
                            JSONObject& accountRow);
  // The counterpart of MapCampaignAccounts for the other grouping; MapCampaign calls one of the
  // two, not both, for a row.
  void MapCampaignAttLevelsAll(double now, const CCampaign& campaign,
                               const std::vector<std::string>& columns,
                               const std::vector<std::string>& sliceColumns, const std::string& vcc,
                               const JSONObject& scope, const AgentMap& allAgents,
                               JSONObject& row);
  // An empty accountId asks for the level's figures across accounts, a filled one for the level
  // within that account. returnRow must already hold an "AttentionLevels" object.
  void MapCampaignAttLevel(double now, const CCampaign& campaign,
                           const std::vector<std::string>& columns,
                           const std::vector<std::string>& sliceColumns, const std::string& vcc,
                           const JSONObject& scope, const AgentMap& allAgents,
                           const std::string& accountId, const std::string& alId,
                           JSONObject& returnRow);
  static JSONObject::JSONArray DefaultCampaignColumns();
  static JSONObject::JSONArray DefaultCampaignSummaryColumns();
  // Add a field here when it describes the campaign alone, so that account and level rows do not
  // repeat it.
  static bool IsCampaignUniqueField(const std::string& fieldName);

  // Summaries.
  JSONObject ReduceCampaigns(double now, const CampaignList& campaigns,
                             const JSONObject& filterData, const std::string& vcc,
                             const JSONObject& scope, const AgentMap& allAgents);
  // Works on one column at a time, which means the campaigns are gone through once per requested
  // column; the value cache keeps repeated lookups of the same column from being computed again.
  JSONObject ReduceCampaignsIndicator(double now, const CampaignList& campaigns,
                                      const std::string& column, const std::string& vcc,
                                      const JSONObject& scope,
                                      const AgentMap& allAgents);
  // listColumn must name a column whose value is an array of ids. Campaigns that return something
  // else add nothing to the count.
  int64_t ReduceCampaignsUsersCount(double now, const CampaignList& campaigns,
                                    const std::string& listColumn, const std::string& vcc,
                                    const JSONObject& scope, const AgentMap& allAgents);
  // Gives one campaign's share of a total. Its result goes straight into
  // AppendCampaignSummaryIndicator, so its JSON type matters: a value that is neither integer nor
  // double turns the total null.
  JSONObject GetCampaignSummaryIndicator(double now, const CCampaign& campaign,
                                         const std::string& column, const std::string& vcc,
                                         const JSONObject& scope,
                                         const AgentMap& allAgents);
  // Static and free of side effects: both arguments are left as they are, and the caller must
  // store the returned total for the next step.
  static JSONObject AppendCampaignSummaryIndicator(const JSONObject& total,
                                                   const JSONObject& value);

  // Values.
  JSONObject FetchCampaignValue(double now, const CCampaign& campaign, const std::string& fieldName,
                                const std::string& vcc, const JSONObject& scope,
                                const std::string& proxyType, const std::string& slice,
                                const std::string& accountId, const std::string& alId,
                                const Workgroups& workgroups,
                                const AgentMap& allAgents);
  // Has no account or level parameter, so these values concern the campaign as a whole.
  JSONObject GetCampaignRootValue(double now, const CCampaign& campaign,
                                  const std::string& fieldName, const Workgroups& workgroups,
                                  const std::string& proxyType, const std::string& slice,
                                  const std::string& vcc, const AgentMap& allAgents);
  // The entity's type is deduced from the argument. As a template, its body must be visible in
  // each source file that instantiates it.
  template <typename Entity>
  JSONObject GetCampaignEntityValue(double now, const CCampaign& campaign, const Entity& entity,
                                    const std::string& fieldName, const Workgroups& workgroups,
                                    const std::string& proxyType, const std::string& slice,
                                    const std::string& vcc, const AgentMap& allAgents);
  // Takes a level but no account, which fits the empty account id that MapCampaignAttLevelsAll
  // passes for a level's own row.
  JSONObject GetCampaignAttLevelTotal(double now, const CCampaign& campaign,
                                      const std::string& fieldName, const std::string& alId,
                                      const Workgroups& workgroups, const std::string& proxyType,
                                      const std::string& slice, const std::string& vcc,
                                      const AgentMap& allAgents);
  // Static, like the next one: the result can depend on the arguments alone, not on the request's
  // cache.
  static JSONObject GetCampaignInteractionsValue(const std::string& fieldName,
                                                 const Workgroups& workgroups,
                                                 const CCampaign::CInteractions& interactions);
  static JSONObject GetCampaignSliceValue(const std::string& fieldName,
                                          const CCampaign::CRealtimeSet& indicators);

  // Derived indicators.
  static const std::unordered_map<std::string, SpecialEntry>& SpecialMap();
  // Returns a double, which represents integers exactly up to 2 to the power of 53; a larger count
  // may be rounded.
  double ReadNumber(double now, const CCampaign& campaign, const char* fieldName,
                    const std::string& vcc, const JSONObject& scope,
                    const AgentMap& allAgents);
  double SumCampaignValues(double now, const CCampaign& campaign, const char* key1,
                           const char* key2, const std::string& vcc, const JSONObject& scope,
                           const AgentMap& allAgents);
  // The three key names are parameters, so this does not fit SpecialFn. GetAverageInboundTime and
  // GetAverageOutboundTime have the plain signature and can be stored in an entry.
  double GetAverageInboundOrOutboundTime(double now, const CCampaign& campaign,
                                         const std::string& vcc, const JSONObject& scope,
                                         const AgentMap& allAgents,
                                         const char* durationSumKey, const char* closedKey,
                                         const char* reopenedClosedKey);
  // From here to GetInboundOldestWaitingTime the methods share the exact parameter list of
  // SpecialFn. Changing it in one of them means that its address no longer converts to that type.
  double GetAbandonedCount(double now, const CCampaign& campaign, const std::string& vcc,
                           const JSONObject& scope, const AgentMap& allAgents);
  double GetAttendedCount(double now, const CCampaign& campaign, const std::string& vcc,
                          const JSONObject& scope, const AgentMap& allAgents);
  double GetCanceledCount(double now, const CCampaign& campaign, const std::string& vcc,
                          const JSONObject& scope, const AgentMap& allAgents);
  double GetCreatedCount(double now, const CCampaign& campaign, const std::string& vcc,
                         const JSONObject& scope, const AgentMap& allAgents);
  double GetGhostCount(double now, const CCampaign& campaign, const std::string& vcc,
                       const JSONObject& scope, const AgentMap& allAgents);
  double GetOutOfHoursCount(double now, const CCampaign& campaign, const std::string& vcc,
                            const JSONObject& scope, const AgentMap& allAgents);
  double GetPureBotCount(double now, const CCampaign& campaign, const std::string& vcc,
                         const JSONObject& scope, const AgentMap& allAgents);
  double GetInteractionsCount(double now, const CCampaign& campaign, const std::string& vcc,
                              const JSONObject& scope, const AgentMap& allAgents);
  // Covers one campaign. A summary's "UsersCount" is not the sum of such counts, because someone
  // on two campaigns would be counted twice; ReduceCampaignsUsersCount merges the id lists
  // instead.
  double GetUsersCount(double now, const CCampaign& campaign, const std::string& vcc,
                       const JSONObject& scope, const AgentMap& allAgents);
  double GetServiceLevel(double now, const CCampaign& campaign, const std::string& vcc,
                         const JSONObject& scope, const AgentMap& allAgents);
  double GetAbandonedPercentageSlice(double now, const CCampaign& campaign, const std::string& vcc,
                                     const JSONObject& scope,
                                     const AgentMap& allAgents);
  double GetAverageAbandonedTime(double now, const CCampaign& campaign, const std::string& vcc,
                                 const JSONObject& scope, const AgentMap& allAgents);
  double GetAverageAttentionTime(double now, const CCampaign& campaign, const std::string& vcc,
                                 const JSONObject& scope, const AgentMap& allAgents);
  double GetAverageWaitingTime(double now, const CCampaign& campaign, const std::string& vcc,
                               const JSONObject& scope, const AgentMap& allAgents);
  double GetAverageWrapUpTime(double now, const CCampaign& campaign, const std::string& vcc,
                              const JSONObject& scope, const AgentMap& allAgents);
  double GetAverageBotTime(double now, const CCampaign& campaign, const std::string& vcc,
                           const JSONObject& scope, const AgentMap& allAgents);
  double GetAverageInboundTime(double now, const CCampaign& campaign, const std::string& vcc,
                               const JSONObject& scope, const AgentMap& allAgents);
  double GetAverageOutboundTime(double now, const CCampaign& campaign, const std::string& vcc,
                                const JSONObject& scope, const AgentMap& allAgents);
  double GetInboundOldestWaitingTime(double now, const CCampaign& campaign, const std::string& vcc,
                                     const JSONObject& scope,
                                     const AgentMap& allAgents);

  // The agents with permissions on each campaign ("<id>@<vcc>"), in the order
  // of the VCC's agent map; built at the first "UsersList" of the request.
  const std::vector<const CAgent*>& UsersOf(const std::string& campaignAtVcc,
                                            const AgentMap& allAgents);

  // Values resolved during this request, by campaign, column and narrowing.
  std::unordered_map<std::string, JSONObject> m_indicatorsCache;
  // Null until an index exists. It holds the address of a map that the view does not own, so it
  // can tell which map was used but not whether its contents have changed since.
  const AgentMap* m_usersIndexedFrom = nullptr;
  // The agents belong to the AgentMap, so these pointers are valid no longer than it is. UsersOf
  // returns a reference to a vector; adding further keys to an unordered_map leaves such
  // references valid, but clearing the index or erasing the entry does not.
  std::unordered_map<std::string, std::vector<const CAgent*>> m_usersByCampaign;
};

}  // namespace NTessaview
