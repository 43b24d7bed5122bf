// Agent summaries: totals over the agents that match a query, and the logged
// users of the last seven days from the snapshot's hourly maxima.
#include <algorithm>

#include "agent_view.h"
#include "helpers.h"

namespace NTessaview {

using namespace QueryGrammar;

// Narrows the agents with FilterAgents, then totals each column over them. The same scope goes to
// both steps, so values are read in the scope that was used to select the agents.
JSONObject CAgentView::SummaryAgents(double time, const AgentMap& agents,
                                     const JSONObject& filterData, const std::string& vcc) const {
  const CampaignsScope scope = GetAgentCampaignsScope(filterData, vcc);
  const std::vector<const CAgent*> selected = FilterAgents(time, agents, filterData, vcc, scope);
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = "OK";
  reply["summary"] = ReduceUsers(time, selected, filterData, scope);
  return reply;
}

// Each requested column gets its own pass over the selected agents. Without a "columns" field the
// defaults apply; a name given twice yields one field, as the second result is written over the
// first.
JSONObject CAgentView::ReduceUsers(double time, const std::vector<const CAgent*>& selected,
                                   const JSONObject& filterData,
                                   const CampaignsScope& scope) const {
  const JSONObject::JSONArray columns = filterData.Exists("columns")
                                            ? ReadList(filterData["columns"])
                                            : DefaultUserSummaryColumns();
  JSONObject summary = JSONObject::MakeObject();
  for (const JSONObject& column : columns) {
    const std::string name = ValueText(column);
    summary[name] = ReduceUsersIndicator(name, time, selected, scope);
  }
  return summary;
}

// The total starts as integer 0, which is also the result when no agent was selected. For
// LoggedUsers over three agents who are logged in, out and in, it goes 0, 1, 1, 2.
JSONObject CAgentView::ReduceUsersIndicator(const std::string& column, double time,
                                            const std::vector<const CAgent*>& selected,
                                            const CampaignsScope& scope) const {
  JSONObject total(0);
  for (const CAgent* agent : selected)
    total = AppendUserSummaryIndicator(total, GetUserSummaryIndicator(column, time, *agent, scope));
  return total;
}

// The counting columns turn each agent into 1 or 0, so that adding them up gives a count.
JSONObject CAgentView::GetUserSummaryIndicator(const std::string& column, double time,
                                               const CAgent& agent,
                                               const CampaignsScope& scope) const {
  if (column == "TotalUsers") return JSONObject(1);
  if (column == "LoggedUsers") return JSONObject(agent.IsLoggedIn() ? 1 : 0);
  if (column == "LoggedAgents")
    return JSONObject(agent.IsLoggedIn() && GetAgentValue(time, agent, "IsAgent", scope).toBool()
                          ? 1
                          : 0);
  if (column == "TotalAgents")
    return JSONObject(GetAgentValue(time, agent, "IsAgent", scope).toBool() ? 1 : 0);
  // Any other column contributes the agent's own value, read at the same time and in the same
  // scope as the rest.
  return GetAgentValue(time, agent, column, scope);
}

// The new value's type decides; anything but a number makes the total null.
JSONObject CAgentView::AppendUserSummaryIndicator(const JSONObject& total,
                                                  const JSONObject& value) {
  // A column of doubles turns the starting integer 0 into a double at the first agent.
  switch (value.GetType()) {
    case JSONObject::JST_DOUBLE: return JSONObject(total.toDouble() + value.toDouble());
    case JSONObject::JST_INT: return JSONObject(total.toInt64() + value.toInt64());
    default: return JSONObject();
  }
}

JSONObject::JSONArray CAgentView::DefaultUserSummaryColumns() {
  return {JSONObject("TotalUsers"), JSONObject("LoggedUsers")};
}

// Kept apart from the summary defaults because TotalUsers has no history and would be null in each
// row.
JSONObject::JSONArray CAgentView::DefaultAgentSummaryHistoryColumns() {
  return {JSONObject("LoggedUsers")};
}

// Answers with the same columns cut two ways, by day and by hour. vccData must not be null, since
// it is dereferenced for both tables.
JSONObject CAgentView::SummaryAgentsHistory(double time, const vccsnapshot_ptr& vccData,
                                            const JSONObject& filterData,
                                            const std::string& /*vcc*/) const {
  const int offset = filterData.Exists("offsetMinutes") ? filterData["offsetMinutes"].toInt() : 0;
  const JSONObject::JSONArray columns = filterData.Exists("columns")
                                            ? ReadList(filterData["columns"])
                                            : DefaultAgentSummaryHistoryColumns();

  std::vector<std::vector<std::string>> daySlices;
  std::vector<std::string> dayLabels;
  MakeLastDaysHourSlices(time, 6, offset, daySlices, dayLabels);

  std::vector<std::string> hourKeys, hourLabels;
  std::string today;
  MakeDayHourSlices(time, 0, offset, hourKeys, hourLabels, today);
  std::vector<std::vector<std::string>> hourSlices;
  // Each hour becomes a slice with a single key, so one method can fill both tables: the maximum
  // over one key is that hour's own number.
  for (const std::string& key : hourKeys) hourSlices.push_back({key});

  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = "OK";
  reply["byDay"] =
      JSONObject(SummaryAgentsHistoryBySlices(*vccData, columns, daySlices, dayLabels));
  reply["byHour"] =
      JSONObject(SummaryAgentsHistoryBySlices(*vccData, columns, hourSlices, hourLabels));
  return reply;
}

// labels needs at least as many items as slices, since both are read with the same index. A column
// without a history still appears in its row, as null, so rows keep the requested columns.
JSONObject::JSONArray CAgentView::SummaryAgentsHistoryBySlices(
    const CVCCData& vccData, const JSONObject::JSONArray& columns,
    const std::vector<std::vector<std::string>>& slices,
    const std::vector<std::string>& labels) const {
  JSONObject::JSONArray rows;
  for (size_t i = 0; i < slices.size(); ++i) {
    JSONObject row = JSONObject::MakeObject();
    row["slice"] = labels[i];
    for (const JSONObject& column : columns) {
      const std::string name = ValueText(column);
      // Only the logged users have a history.
      row[name] = name == "LoggedUsers"
                      ? JSONObject(GetLoggedUsersSummaryHistoryBySlice(vccData, slices[i]))
                      : JSONObject();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Takes the largest hourly value and not the sum: hours at 3, 7 and 5 give 7, while adding them
// would count a user again for each hour spent logged in. A slice without keys gives 0.
int CAgentView::GetLoggedUsersSummaryHistoryBySlice(const CVCCData& vccData,
                                                    const std::vector<std::string>& hourKeys) {
  int largest = 0;
  for (const std::string& key : hourKeys)
    largest = std::max(largest, vccData.GetAgentHistoricalLogin(key));
  return largest;
}

}  // namespace NTessaview
