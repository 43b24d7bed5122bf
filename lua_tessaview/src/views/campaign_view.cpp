// Campaign search, summary and single campaign: the scope of the request, the
// campaign rows with their nested account and attention-level rows, and the
// totals over the selected campaigns.
#include "campaign_view.h"

#include <cstdint>
#include <unordered_set>

#include "helpers.h"
#include "logging.h"

namespace NTessaview {

using namespace QueryGrammar;

namespace {

// Same type as the std::vector<std::string> spelled out in the header, so the definitions below
// match their declarations.
typedef std::vector<std::string> Columns;

// Order and duplicates are kept. A column listed twice is looked up twice and written to the same
// key of the row.
Columns ColumnNames(const JSONObject::JSONArray& columns) {
  Columns names;
  names.reserve(columns.size());
  for (const JSONObject& column : columns) names.push_back(column.toString());
  return names;
}

// The default applies when the key is absent; a key that is present goes by its toBool, so an
// explicit false overrides a default of true.
bool ReadFlag(const JSONObject& source, const char* name, bool byDefault) {
  return source.Exists(name) ? source[name].toBool() : byDefault;
}

// The campaign's entry of the scope, or an empty object.
JSONObject EntryOf(const JSONObject& scope, const std::string& campaignId) {
  // An entry that is not an object is replaced by an empty one, so that callers can set "account"
  // or "attentionLevel" on the result whatever the request sent.
  const JSONObject& entry = scope[campaignId];
  return entry.GetType() == JSONObject::JST_OBJ ? entry : JSONObject::MakeObject();
}

// The result holds one campaign's entry and nothing else. Request options such as "slices" or
// "groupBy" are not carried over, so GetCampaignValue sees just the narrowing placed in the entry.
JSONObject ScopeOf(const std::string& campaignId, JSONObject entry) {
  JSONObject scope = JSONObject::MakeObject();
  scope[campaignId] = std::move(entry);
  return scope;
}

}  // namespace

// Gathers what the row methods need into one object: the entries by campaign id from
// source["scope"] and, beside them, the request's options. A key of the same name already in the
// scope is overwritten. "slices" is not copied from the source, so it has to come inside
// source["scope"].
JSONObject CCampaignView::PrepareScope(const JSONObject& source) {
  JSONObject scope =
      source["scope"].GetType() == JSONObject::JST_OBJ ? source["scope"] : JSONObject::MakeObject();
  scope["onlyAccounts"] = ReadFlag(source, "onlyAccounts", false);
  scope["onlyAttentionLevels"] = ReadFlag(source, "onlyAttentionLevels", false);
  // Empty strings mean no restriction later on: an empty accountId maps all the configured
  // accounts, an empty attentionLevelId all the levels, and an empty groupBy groups by account.
  scope["accountId"] = source["accountId"].toString();
  scope["attentionLevelId"] = source["attentionLevelId"].toString();
  scope["groupBy"] = source["groupBy"].toString();
  return scope;
}

// Filters, sorts, then maps one page. The order matters: the page is cut by position in the sorted
// list, and total_rows needs the filtered list before it is cut.
JSONObject CCampaignView::SearchCampaigns(double now, const CampaignMap& allCampaigns,
                                          const AgentMap& allAgents,
                                          const JSONObject& filterData, const std::string& vcc) {
  // The check comes first because Stringify would otherwise build the whole text even with
  // profiling off.
  if (g_logger->IsProfileEnabled())
    g_logger->Profile("[CCampaignView::SearchCampaigns] -> filterData: %s ",
                      filterData.Stringify(true).c_str());
  JSONObject scope = PrepareScope(filterData);
  const JSONObject::JSONArray slices = scope["slices"].toArray();
  if (!slices.empty()) {
    // Filtering and sorting need one value per campaign, while a request may name several slices,
    // so the first one stands for them. With slices "a" and "b", every campaign's entry gets slice
    // "a". This has to be done before FilterCampaigns and SortCampaigns receive the scope; other
    // keys already in an entry stay.
    const std::string firstSlice = slices.front().toString();
    for (const auto& campaign : allCampaigns) scope[campaign.second.GetId()]["slice"] = firstSlice;
  }

  CampaignList selected = FilterCampaigns(now, allCampaigns, filterData, vcc, scope, allAgents);
  SortCampaigns(now, selected, filterData, vcc, scope, allAgents);
  std::string last;
  JSONObject reply = JSONObject::MakeObject();
  // MapCampaigns also fills last, so this call must precede the line that copies last into the
  // reply.
  reply["rows"] = JSONObject(MapCampaigns(now, selected, filterData, vcc, scope, allAgents, last));
  reply["result"] = "OK";
  // Counts the campaigns that passed the filter, not the rows returned. With 40 campaigns, 12
  // passing and a page of 5, the reply has 5 rows, total_rows 12 and total_unfiltered_rows 40.
  reply["total_rows"] = static_cast<int64_t>(selected.size());
  reply["total_unfiltered_rows"] = static_cast<int64_t>(allCampaigns.size());
  reply["last"] = last;
  if (g_logger->IsProfileEnabled())
    g_logger->Profile("[CCampaignView::SearchCampaigns] -> result: %s",
                      reply.Stringify(true).c_str());
  return reply;
}

// Builds rows for the positions WalkPage visits and no others, so values for the returned columns
// are not computed for campaigns outside the page.
JSONObject::JSONArray CCampaignView::MapCampaigns(double now, const CampaignList& campaigns,
                                                  const JSONObject& filterData,
                                                  const std::string& vcc, const JSONObject& scope,
                                                  const AgentMap& allAgents,
                                                  std::string& last) {
  const JSONObject::JSONArray columns =
      filterData.Exists("columns") ? filterData["columns"].toArray() : DefaultCampaignColumns();
  // A search defaults to campaign rows with bare counts, whereas GetCampaign defaults to false and
  // nests the accounts or levels.
  const bool onlyCampaigns = ReadFlag(filterData, "onlyCampaigns", true);
  JSONObject::JSONArray rows;
  // Cleared first, so a page without rows leaves an empty id and not whatever the caller's string
  // held.
  last.clear();
  // WalkPage gets the size and two callbacks: the first gives the id at a position, the second
  // adds that position's row. Both capture by reference, which is fine because they are used
  // within this call.
  WalkPage(
      ReadPaging(filterData), campaigns.size(),
      [&](size_t i) -> const std::string& { return campaigns[i]->GetId(); },
      [&](size_t i) {
        rows.push_back(
            MapCampaign(now, *campaigns[i], columns, vcc, scope, allAgents, onlyCampaigns));
        // Overwritten at each row, so after the walk it holds the id of the page's final row.
        last = campaigns[i]->GetId();
      });
  return rows;
}

// Looks up one campaign and maps it with the caller's columns; no default columns are filled in
// here. An unknown id gives "NOT_FOUND" with a reason and no "data" key.
JSONObject CCampaignView::GetCampaign(double now, const CampaignMap& allCampaigns,
                                      const AgentMap& allAgents,
                                      const std::string& rawCampaignId, const std::string& vcc,
                                      const JSONObject::JSONArray& columns,
                                      const JSONObject& campaignScope) {
  g_logger->Debug("[CCampaignView::GetCampaign] -> CampaignId: %s - campaignScope: %s",
                  rawCampaignId.c_str(), campaignScope.Stringify(true).c_str());
  JSONObject reply = JSONObject::MakeObject();
  // The map is searched with the id that GetValueWithoutVcc returns, not with the raw one, so log
  // lines may show a different text from the key used.
  auto found = allCampaigns.find(GetValueWithoutVcc(rawCampaignId));
  if (found == allCampaigns.end()) {
    reply["result"] = "NOT_FOUND";
    reply["reason"] = "campaign not found";
    return reply;
  }
  // campaignScope is read like a request, not like a finished scope: the entries by campaign id
  // belong under its "scope" key and the options beside that key.
  const JSONObject scope = PrepareScope(campaignScope);
  const bool onlyCampaigns = ReadFlag(campaignScope, "onlyCampaigns", false);
  reply["result"] = "OK";
  reply["data"] = MapCampaign(now, found->second, columns, vcc, scope, allAgents, onlyCampaigns);
  return reply;
}

// The row starts with the plain columns, then takes one nested object per slice under the slice's
// name, and ends with either the two counts or the nested accounts or attention levels.
// GetCampaign and MapCampaigns both build their rows here.
JSONObject CCampaignView::MapCampaign(double now, const CCampaign& campaign,
                                      const JSONObject::JSONArray& columnList,
                                      const std::string& vcc, const JSONObject& scope,
                                      const AgentMap& allAgents, bool onlyCampaigns) {
  JSONObject row = JSONObject::MakeObject();
  // Both counts start at zero because the later branches do not set both. Grouping by account
  // fills AccountsCount alone, grouping by level AttentionLevelsCount alone, and
  // MapCampaignAccounts returns early when there are no accounts.
  row["AccountsCount"] = 0;
  row["AttentionLevelsCount"] = 0;
  if (g_logger->IsProfileEnabled())
    g_logger->Profile(
        "[CCampaignView::MapCampaign] -> CampaignId: %s - onlyCampaigns: %s - scope: %s",
        campaign.GetId().c_str(), onlyCampaigns ? "1" : "0", scope.Stringify(true).c_str());
  const std::string groupBy = scope["groupBy"].toString();
  const Columns columns = ColumnNames(columnList);

  Columns plainColumns, sliceColumns;
  // Without "slices" the slice columns are treated as plain ones and sliceColumns stays empty.
  // With it, each column goes to exactly one of the two lists, so no value is written both flat
  // and per slice.
  if (!scope.Exists("slices")) {
    plainColumns = columns;
    MapCampaignRoot(now, campaign, plainColumns, vcc, scope, allAgents, row);
  } else {
    for (const std::string& column : columns)
      (IsSliceField(column) ? sliceColumns : plainColumns).push_back(column);
    MapCampaignRoot(now, campaign, plainColumns, vcc, scope, allAgents, row);
    // Slices "a" and "b" give row["a"] and row["b"], each holding the slice columns. The scope
    // built for them has just the slice in the campaign's entry; other keys of the request's entry
    // are not part of it.
    for (const JSONObject& lapse : scope["slices"].toArray()) {
      const std::string slice = lapse.toString();
      JSONObject entry = JSONObject::MakeObject();
      entry["slice"] = slice;
      JSONObject sliceRow = JSONObject::MakeObject();
      MapCampaignRoot(now, campaign, sliceColumns, vcc, ScopeOf(campaign.GetId(), entry), allAgents,
                      sliceRow);
      // The object is stored even when there are no slice columns, so a reader finds an empty
      // object under the slice's name.
      row[slice] = std::move(sliceRow);
    }
  }

  if (onlyCampaigns) {
    if (!campaign.GetConfiguredAccounts().empty())
      row["AccountsCount"] = static_cast<int64_t>(campaign.GetConfiguredAccounts().size());
    row["AttentionLevelsCount"] = static_cast<int64_t>(campaign.GetAttentionLevels().size());
  } else if (groupBy.empty() || groupBy == "account") {
    MapCampaignAccounts(now, campaign, plainColumns, sliceColumns, vcc, scope, allAgents, row);
  } else {
    MapCampaignAttLevelsAll(now, campaign, plainColumns, sliceColumns, vcc, scope, allAgents, row);
  }
  return row;
}

// Writes the values straight into the given row, which may be the campaign's row or the object of
// one slice; the scope passed in decides which figures they are.
void CCampaignView::MapCampaignRoot(double now, const CCampaign& campaign, const Columns& columns,
                                    const std::string& vcc, const JSONObject& scope,
                                    const AgentMap& allAgents, JSONObject& row) {
  for (const std::string& column : columns)
    row[column] = GetCampaignValue(now, campaign, column, vcc, scope, allAgents);
}

// Adds "Accounts", keyed by account id. A campaign without configured accounts gets no "Accounts"
// key at all and keeps the count the row already had.
void CCampaignView::MapCampaignAccounts(double now, const CCampaign& campaign,
                                        const Columns& columns, const Columns& sliceColumns,
                                        const std::string& vcc, const JSONObject& scope,
                                        const AgentMap& allAgents, JSONObject& row) {
  const auto& accounts = campaign.GetConfiguredAccounts();
  if (accounts.empty()) return;
  // This is the number of configured accounts even when accountId narrows the output: with 3
  // accounts and one requested, the count is 3 and "Accounts" has one row.
  row["AccountsCount"] = static_cast<int64_t>(accounts.size());
  // Created before the lookup, because MapCampaignAccount stores its row inside it. An accountId
  // the campaign lacks therefore yields an empty object.
  row["Accounts"] = JSONObject::MakeObject();
  const bool onlyAccounts = ReadFlag(scope, "onlyAccounts", false);
  const std::string accountId = scope["accountId"].toString();
  if (accountId.empty()) {
    for (const auto& account : accounts)
      MapCampaignAccount(now, campaign, columns, sliceColumns, vcc, scope, allAgents, account.first,
                         account.second, row, onlyAccounts);
    return;
  }
  auto account = accounts.find(accountId);
  if (account != accounts.end())
    MapCampaignAccount(now, campaign, columns, sliceColumns, vcc, scope, allAgents, account->first,
                       account->second, row, onlyAccounts);
}

// Stores the finished row at row["Accounts"][accountId]. Here row is the parent: the campaign's
// row when grouping by account, or a level's row when grouping by attention level. Both callers
// create "Accounts" beforehand.
void CCampaignView::MapCampaignAccount(double now, const CCampaign& campaign,
                                       const Columns& columns, const Columns& sliceColumns,
                                       const std::string& vcc, const JSONObject& scope,
                                       const AgentMap& allAgents,
                                       const std::string& accountId,
                                       const CCampaign::CAccount& account, JSONObject& row,
                                       bool onlyAccount) {
  JSONObject accountRow = JSONObject::MakeObject();
  // Set before the columns are mapped, so a requested column with one of these names replaces the
  // value.
  accountRow["Name"] = account.GetName();
  accountRow["Id"] = accountId;
  accountRow["AlsCount"] = 0;
  MapCampaignAccountRoot(now, campaign, columns, vcc, scope, allAgents, accountId, accountRow);
  if (scope.Exists("slices")) {
    for (const JSONObject& lapse : scope["slices"].toArray()) {
      const std::string slice = lapse.toString();
      // Built anew for each slice with the slice and the account alone; the campaign's own entry
      // is not merged in, unlike in MapCampaignAccountRoot.
      JSONObject entry = JSONObject::MakeObject();
      entry["slice"] = slice;
      entry["account"] = accountId;
      const JSONObject lapseScope = ScopeOf(campaign.GetId(), entry);
      JSONObject sliceRow = JSONObject::MakeObject();
      for (const std::string& column : sliceColumns)
        sliceRow[column] = GetCampaignValue(now, campaign, column, vcc, lapseScope, allAgents);
      accountRow[slice] = std::move(sliceRow);
    }
  }
  // With onlyAccount the levels are counted but not listed. This also ends the nesting when the
  // account already sits below an attention level.
  if (onlyAccount) {
    if (!account.GetAttentionLevels().empty())
      accountRow["AlsCount"] = static_cast<int64_t>(account.GetAttentionLevels().size());
  } else {
    MapCampaignAttLevels(now, campaign, columns, sliceColumns, vcc, scope, allAgents, accountId,
                         account, accountRow);
  }
  // Comes last because the row is moved away; anything written to accountRow after this would not
  // reach the reply.
  row["Accounts"][accountId] = std::move(accountRow);
}

// Starts from the campaign's entry, so its other narrowing still applies, and replaces the account
// in it. Campaign id and name columns are left out, since the campaign's row already has its own
// place for them.
void CCampaignView::MapCampaignAccountRoot(double now, const CCampaign& campaign,
                                           const Columns& columns, const std::string& vcc,
                                           const JSONObject& scope,
                                           const AgentMap& allAgents,
                                           const std::string& accountId, JSONObject& accountRow) {
  JSONObject entry = EntryOf(scope, campaign.GetId());
  entry["account"] = accountId;
  const JSONObject accountScope = ScopeOf(campaign.GetId(), std::move(entry));
  for (const std::string& column : columns)
    if (!IsCampaignUniqueField(column))
      accountRow[column] = GetCampaignValue(now, campaign, column, vcc, accountScope, allAgents);
}

// Lists the levels of one account. The account id is passed on, so each level's figures are
// narrowed to both the account and the level. Without levels AlsCount stays 0 and no
// "AttentionLevels" key is added.
void CCampaignView::MapCampaignAttLevels(
    double now, const CCampaign& campaign, const Columns& columns, const Columns& sliceColumns,
    const std::string& vcc, const JSONObject& scope, const AgentMap& allAgents,
    const std::string& accountId, const CCampaign::CAccount& account, JSONObject& accountRow) {
  const auto& levels = account.GetAttentionLevels();
  if (levels.empty()) return;
  accountRow["AlsCount"] = static_cast<int64_t>(levels.size());
  accountRow["AttentionLevels"] = JSONObject::MakeObject();
  for (const auto& level : levels)
    MapCampaignAttLevel(now, campaign, columns, sliceColumns, vcc, scope, allAgents, accountId,
                        level.first, accountRow);
}

// Nests the other way round: attention levels first, with the accounts that hold each one below
// it.
void CCampaignView::MapCampaignAttLevelsAll(double now, const CCampaign& campaign,
                                            const Columns& columns, const Columns& sliceColumns,
                                            const std::string& vcc, const JSONObject& scope,
                                            const AgentMap& allAgents,
                                            JSONObject& row) {
  row["AttentionLevelsCount"] = 0;
  const auto& levels = campaign.GetAttentionLevels();
  if (levels.empty()) return;
  // Counted before the attentionLevelId filter, so it gives the campaign's total even when a
  // single level is listed.
  row["AttentionLevelsCount"] = static_cast<int64_t>(levels.size());
  row["AttentionLevels"] = JSONObject::MakeObject();
  const std::string alId = scope["attentionLevelId"].toString();
  const bool onlyAttentionLevels = ReadFlag(scope, "onlyAttentionLevels", false);
  const auto& accounts = campaign.GetConfiguredAccounts();
  for (const auto& level : levels) {
    if (!alId.empty() && level.first != alId) continue;
    // No account: the attention level's totals over the accounts that hold it.
    MapCampaignAttLevel(now, campaign, columns, sliceColumns, vcc, scope, allAgents, "",
                        level.first, row);
    if (onlyAttentionLevels) continue;
    // The reference is taken after MapCampaignAttLevel, which stores a complete new row under this
    // id; "Accounts" set earlier would be lost. It must also exist before MapCampaignAccount
    // writes into it.
    JSONObject& levelRow = row["AttentionLevels"][level.first];
    levelRow["Accounts"] = JSONObject::MakeObject();
    for (const std::string& accountId : level.second) {
      // The level stores account ids, not accounts, so each id is resolved here. One that is not
      // among the configured accounts is skipped.
      auto account = accounts.find(accountId);
      if (account != accounts.end())
        MapCampaignAccount(now, campaign, columns, sliceColumns, vcc, scope, allAgents, accountId,
                           account->second, levelRow, true);
    }
  }
}

// Stores the level's row in returnRow["AttentionLevels"], which the caller must have created.
// returnRow is an account's row or the campaign's row; in the latter case accountId is empty.
void CCampaignView::MapCampaignAttLevel(double now, const CCampaign& campaign,
                                        const Columns& columns, const Columns& sliceColumns,
                                        const std::string& vcc, const JSONObject& scope,
                                        const AgentMap& allAgents,
                                        const std::string& accountId, const std::string& alId,
                                        JSONObject& returnRow) {
  JSONObject levelRow = JSONObject::MakeObject();
  levelRow["Id"] = alId;
  JSONObject entry = EntryOf(scope, campaign.GetId());
  entry["account"] = accountId;
  entry["attentionLevel"] = alId;
  // Not const, because the loop over slices below rewrites the slice in this same scope.
  JSONObject levelScope = ScopeOf(campaign.GetId(), entry);
  // The plain columns must be read before that loop starts, or they would be computed with the
  // slice it last set.
  for (const std::string& column : columns)
    if (!IsCampaignUniqueField(column))
      levelRow[column] = GetCampaignValue(now, campaign, column, vcc, levelScope, allAgents);
  // Per lapse the entry's type and workgroups stay in force.
  const bool withSlices = scope.Exists("slices");
  const JSONObject::JSONArray slices =
      withSlices ? scope["slices"].toArray() : JSONObject::JSONArray();
  for (const std::string& column : sliceColumns) {
    if (IsCampaignUniqueField(column)) continue;
    if (!withSlices) {
      levelRow[column] = GetCampaignValue(now, campaign, column, vcc, levelScope, allAgents);
      continue;
    }
    // The slice in the entry is replaced at each turn, so one scope serves them all. For column X
    // and slices "a" and "b" this fills levelRow["a"][X], then levelRow["b"][X]. With no slice
    // columns the level gets no slice objects, unlike campaign and account rows.
    for (const JSONObject& lapse : slices) {
      const std::string slice = lapse.toString();
      levelScope[campaign.GetId()]["slice"] = slice;
      levelRow[slice][column] = GetCampaignValue(now, campaign, column, vcc, levelScope, allAgents);
    }
  }
  returnRow["AttentionLevels"][alId] = std::move(levelRow);
}

// Used by a search whose filter has no "columns" key; a key that is present but empty is taken as
// it is.
JSONObject::JSONArray CCampaignView::DefaultCampaignColumns() {
  return {JSONObject("Id"), JSONObject("Name")};
}

JSONObject::JSONArray CCampaignView::DefaultCampaignSummaryColumns() {
  return {JSONObject("ActiveCampaignsCount"), JSONObject("AgentsCount"),
          JSONObject("InteractionsCount")};
}

// Names the columns that account and attention-level rows skip because they identify the campaign
// itself.
bool CCampaignView::IsCampaignUniqueField(const std::string& fieldName) {
  return fieldName == "CampaignId" || fieldName == "CampaignName";
}

// Filters like a search, but neither sorts nor pages: the totals cover every campaign that passes.
// The scope is used as sent, without PrepareScope, since no nested rows are built.
JSONObject CCampaignView::SummaryCampaigns(double now, const CampaignMap& allCampaigns,
                                           const AgentMap& allAgents,
                                           const JSONObject& filterData, const std::string& vcc) {
  const JSONObject scope = filterData["scope"].GetType() == JSONObject::JST_OBJ
                               ? filterData["scope"]
                               : JSONObject::MakeObject();
  const CampaignList selected =
      FilterCampaigns(now, allCampaigns, filterData, vcc, scope, allAgents);
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = "OK";
  reply["summary"] = ReduceCampaigns(now, selected, filterData, vcc, scope, allAgents);
  return reply;
}

JSONObject CCampaignView::ReduceCampaigns(double now, const CampaignList& campaigns,
                                          const JSONObject& filterData, const std::string& vcc,
                                          const JSONObject& scope,
                                          const AgentMap& allAgents) {
  const Columns columns =
      ColumnNames(filterData.Exists("columns") ? filterData["columns"].toArray()
                                               : DefaultCampaignSummaryColumns());
  JSONObject summary = JSONObject::MakeObject();
  for (const std::string& column : columns)
    summary[column] = ReduceCampaignsIndicator(now, campaigns, column, vcc, scope, allAgents);
  return summary;
}

// Two columns count distinct people and need the id lists; the rest are folded one campaign at a
// time.
JSONObject CCampaignView::ReduceCampaignsIndicator(double now, const CampaignList& campaigns,
                                                   const std::string& column,
                                                   const std::string& vcc, const JSONObject& scope,
                                                   const AgentMap& allAgents) {
  if (column == "UsersCount")
    return JSONObject(
        ReduceCampaignsUsersCount(now, campaigns, "UsersList", vcc, scope, allAgents));
  if (column == "AgentsCount")
    return JSONObject(
        ReduceCampaignsUsersCount(now, campaigns, "AgentsList", vcc, scope, allAgents));
  // The integer zero is also the answer when no campaign is selected.
  JSONObject total(0);
  for (const CCampaign* campaign : campaigns)
    total = AppendCampaignSummaryIndicator(
        total, GetCampaignSummaryIndicator(now, *campaign, column, vcc, scope, allAgents));
  return total;
}

// An agent on several of the campaigns counts once.
int64_t CCampaignView::ReduceCampaignsUsersCount(double now, const CampaignList& campaigns,
                                                 const std::string& listColumn,
                                                 const std::string& vcc, const JSONObject& scope,
                                                 const AgentMap& allAgents) {
  // With agents 1 and 2 on one campaign and 2 and 3 on another the result is 3, where adding the
  // two counts would give 4.
  std::unordered_set<std::string> ids;
  for (const CCampaign* campaign : campaigns) {
    const JSONObject list = GetCampaignValue(now, *campaign, listColumn, vcc, scope, allAgents);
    if (list.GetType() != JSONObject::JST_ARRAY) continue;  // an account the campaign lacks
    for (size_t i = 0; i < list.Size(); ++i) ids.insert(list[static_cast<int>(i)].toString());
  }
  return static_cast<int64_t>(ids.size());
}

JSONObject CCampaignView::GetCampaignSummaryIndicator(double now, const CCampaign& campaign,
                                                      const std::string& column,
                                                      const std::string& vcc,
                                                      const JSONObject& scope,
                                                      const AgentMap& allAgents) {
  // This name is turned into 1 or 0 per campaign, so that the ordinary summing yields the number
  // of campaigns on schedule.
  if (column == "ActiveCampaignsCount") {
    const JSONObject onSchedule =
        GetCampaignValue(now, campaign, "IsOnSchedule", vcc, scope, allAgents);
    // Anything but a boolean true counts as 0. Passing a null on would make the whole total null.
    return JSONObject(onSchedule.GetType() == JSONObject::JST_BOOL && onSchedule.toBool() ? 1 : 0);
  }
  return GetCampaignValue(now, campaign, column, vcc, scope, allAgents);
}

// The value's kind decides the total's: a double adds as doubles, an integer
// as integers (a double total truncated, held to the 64-bit range), anything
// else makes the total null.
JSONObject CCampaignView::AppendCampaignSummaryIndicator(const JSONObject& total,
                                                         const JSONObject& value) {
  switch (value.GetType()) {
    case JSONObject::JST_DOUBLE:
      return JSONObject(total.toDouble() + value.toDouble());
    case JSONObject::JST_INT: {
      int64_t sum = 0;
      // Values 2.5 and then 3 give a total of 2.5 first, then 2 + 3 = 5, as an integer.
      if (total.GetType() == JSONObject::JST_DOUBLE) {
        const double real = total.toDouble();
        // A NaN fails the comparison with itself and becomes 0. The limits sit just inside the
        // 64-bit range, because converting a NaN or an out-of-range double to an integer is
        // undefined in C++.
        sum = !(real == real)   ? 0
              : real >= 9.2e18  ? INT64_MAX
              : real <= -9.2e18 ? INT64_MIN
                                : static_cast<int64_t>(real);
      } else {
        sum = total.toInt64();
      }
      int64_t result;
      // Addition overflows only when both operands have the same sign, so the sign of sum tells
      // which end was passed: INT64_MAX plus 1 stays INT64_MAX.
      if (__builtin_add_overflow(sum, value.toInt64(), &result))
        result = sum > 0 ? INT64_MAX : INT64_MIN;
      return JSONObject(result);
    }
    default:
      return JSONObject();
  }
}

}  // namespace NTessaview
