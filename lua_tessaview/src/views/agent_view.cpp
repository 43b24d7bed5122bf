// Agent search and single agent: the campaign scope, the agent view's special
// query fields, sorting and paging.
#include <algorithm>
#include <numeric>

#include "agent_view.h"
#include "helpers.h"
#include "logging.h"

namespace NTessaview {

using namespace QueryGrammar;

// Filters, sorts and pages the agents by one of three routes. Without an index it filters the map
// and sorts by computed keys. With one it filters positions, then sorts them by stored ranks, or
// by computed keys if a sort field depends on the request. A search with neither scope nor query
// fields, sorted by one stored order, skips filtering and sorting.
JSONObject CAgentView::SearchAgents(double time, const AgentMap& agents,
                                    const JSONObject& filterData, const std::string& vcc,
                                    CAgentSearchIndex* index) const {
  if (g_logger->IsProfileEnabled())
    g_logger->Profile("[CAgentView::SearchAgents] -> filterData: %s",
                      filterData.Stringify(true).c_str());
  const CampaignsScope scope = GetAgentCampaignsScope(filterData, vcc);
  std::string last;
  // `last` is captured by reference and filled by MapPage. That works because the rows argument is
  // computed before this body runs. The total may be read before or after the sort, since sorting
  // reorders the agents without changing their number.
  auto reply = [&agents, &last](JSONObject::JSONArray rows, size_t total) {
    JSONObject answer = JSONObject::MakeObject();
    answer["rows"] = JSONObject(std::move(rows));
    answer["result"] = "OK";
    answer["total_rows"] = static_cast<int64_t>(total);
    answer["total_unfiltered_rows"] = static_cast<int64_t>(agents.size());
    answer["last"] = last;
    return answer;
  };
  // An empty scope alone is not enough: a query such as {"Name": "bob"} has no scope and still
  // filters.
  if (index && scope.empty() && QueryFieldsWithoutEmpty(filterData).Size() == 0) {
    // Every agent: with one request-free order, the page is read off it.
    const Paging paging = ReadPaging(filterData);
    const std::vector<SortField> sortFields = ReadSortFields(filterData);
    const std::vector<const CAgentSearchIndex::Order*> orders = IndexedOrders(*index, sortFields);
    // No orders means that the page cannot be read from the index. Two or more would need ties in
    // the first field resolved by the next, which one stored list cannot give; those requests go
    // through the ranks below.
    if (orders.size() == 1) {
      // The two directions are separate lists because reading `ascending` backwards would also
      // reverse agents with equal values, while SortAgents keeps those in ascending id order under
      // "desc".
      const std::vector<const CAgent*>& sorted =
          sortFields[0].desc ? orders[0]->descending : orders[0]->ascending;
      return reply(MapPage(time, sorted, filterData, paging, scope, last), sorted.size());
    }
  }
  if (!index) {
    std::vector<const CAgent*> selected = FilterAgents(time, agents, filterData, vcc, scope);
    return reply(SortAndMapAgents(time, selected, filterData, scope, last), selected.size());
  }
  // These are positions in index->All(), not agents, so that the stored ranks can be looked up by
  // position.
  std::vector<uint32_t> positions =
      FilterIndexed(time, *index, Candidates(*index, scope), filterData, vcc, scope);
  const Paging paging = ReadPaging(filterData);
  const std::vector<SortField> sortFields = ReadSortFields(filterData);
  const std::vector<const CAgentSearchIndex::Order*> orders = IndexedOrders(*index, sortFields);
  // With no usable orders the positions stay in candidate order here, and SortAndMapAgents at the
  // end does the whole sort.
  if (!orders.empty())
    SortByRanks(positions, index->All(), sortFields, orders, RowsNeeded(paging, positions.size()));
  std::vector<const CAgent*> selected;
  selected.reserve(positions.size());
  for (uint32_t position : positions) selected.push_back(index->All()[position]);
  if (!orders.empty())
    return reply(MapPage(time, selected, filterData, paging, scope, last), selected.size());
  return reply(SortAndMapAgents(time, selected, filterData, scope, last), selected.size());
}

// Looks the agent up by its id without the VCC part and maps the columns asked for, with an empty
// scope, so no campaign narrows the values. An unknown id is reported through "result" and
// "reason", and the reply then has no "data".
JSONObject CAgentView::GetAgent(double time, const AgentMap& agents,
                                const std::string& agentId,
                                const JSONObject::JSONArray& columns) const {
  JSONObject reply = JSONObject::MakeObject();
  auto found = agents.find(GetValueWithoutVcc(agentId));
  if (found == agents.end()) {
    reply["result"] = "NOT_FOUND";
    reply["reason"] = "agent not found";
    return reply;
  }
  reply["result"] = "OK";
  reply["data"] = MapAgent(time, found->second, columns, CampaignsScope());
  return reply;
}

// Builds the scope from the CampaignId values of the query. For the VCC "v1", CampaignId "sales"
// with UserGroup "equal" ["wg1"] gives {"sales@v1": {"wg1"}}. Workgroups listed for the campaign
// under "scope" are used in place of the UserGroup values, cut down to those values if there are
// some.
CampaignsScope CAgentView::GetAgentCampaignsScope(const JSONObject& filterData,
                                                  const std::string& vcc) const {
  const JSONObject& query = filterData["query"];
  const JSONObject& scopeIn = filterData["scope"];
  const JSONObject& group = query["UserGroup"];

  std::set<std::string> userGroups;
  // Just an "equal" criterion set on the field itself counts here. A plain UserGroup text carries
  // no criterion and remains an ordinary test on the row.
  if (group.Exists("criteria") && ValueText(group["criteria"]) == "equal")
    for (const JSONObject& name : ReadList(group["value"])) userGroups.insert(ValueText(name));

  std::set<std::string> campaigns;
  if (query.Exists("CampaignId")) campaigns = GetFilterValues(query["CampaignId"], vcc);

  CampaignsScope scope;
  for (const std::string& campaign : campaigns) {
    // The request's "scope" is keyed by the bare campaign id, so "sales@v1" is looked up as
    // "sales".
    const JSONObject& entry = scopeIn[GetValueWithoutVcc(campaign)];
    const JSONObject::JSONArray workgroups = ReadList(entry["workgroups"]);
    // A campaign without workgroups of its own takes the UserGroup values. If those are empty too,
    // the empty set admits every workgroup of the campaign.
    if (workgroups.empty()) {
      scope[campaign] = userGroups;
      continue;
    }
    std::set<std::string> allowed;
    for (const JSONObject& workgroup : workgroups) {
      const std::string name = ValueText(workgroup);
      if (userGroups.empty() || userGroups.count(name)) allowed.insert(name);
    }
    if (!allowed.empty()) scope[campaign] = allowed;
  }
  return scope;
}

// Reads a text or a list; a single object falls through both branches and gives no values. So
// {"criteria": "equal", "value": "support"} sets up a scope when it stands in a list, but on its
// own it merely filters rows through its query term. The set also drops duplicates.
std::set<std::string> CAgentView::GetFilterValues(const JSONObject& value,
                                                  const std::string& vcc) {
  std::set<std::string> values;
  JSONObject::JSONArray elements;
  if (value.GetType() == JSONObject::JST_STRING)
    elements.push_back(value);
  else if (value.GetType() == JSONObject::JST_ARRAY)
    elements = value.toArray();
  for (const JSONObject& element : elements) {
    std::string text = GetFilterValue(element, vcc);
    if (!text.empty()) values.insert(std::move(text));
  }
  return values;
}

// Returns the value qualified with the request's VCC, or an empty text for an object that lacks a
// value or has a criterion other than "equal". GetFilterValues leaves the empty text out.
std::string CAgentView::GetFilterValue(const JSONObject& value, const std::string& vcc) {
  if (value.GetType() != JSONObject::JST_OBJ) return GetValueWithVcc(ValueText(value), vcc);
  if (value.Exists("value") && value.Exists("criteria") &&
      ValueText(value["criteria"]) == "equal")
    return GetValueWithVcc(ValueText(value["value"]), vcc);
  return std::string();
}

// One query field of a request, read and converted once: what the rows are
// tested against. A conversion that fails is raised when a row first needs
// the field, as it would be when the field is converted for that row.
struct CAgentView::QueryTerm {
  // Chooses the test in FilterAgentByField. COLUMN compares the column called `name`, and ALWAYS
  // passes without reading the agent.
  enum Kind { COLUMN, ALWAYS, CAMPAIGN, SOME_NAME, EXCLUDED, LIST } kind = COLUMN;
  std::string name;
  std::vector<QueryTerm> elements;  // LIST: each element as a value of the same field
  // Handed to CombineFields along with the result of the test. A required field has to pass even
  // when the operator is not "and".
  bool required = false;
  // The criterion is kept twice: the text serves typed columns and lists, the parsed kind serves
  // the comparison with a single text.
  std::string criteria;
  Criteria criteriaKind = CONTAINS;
  std::string type;
  JSONObject filterValue;                // converted to `type`
  bool listFilter = false;               // a list compared with a text column
  std::string upperText;                 // text columns: the filter text upper-cased
  std::vector<std::string> upperTexts;   // ... or its list
  std::string campaignKey;               // CAMPAIGN: "<id>@<vcc>"
  // Set when the filter value could not be converted. `filterValue` and the upper-cased texts are
  // then unset, so TestAgentColumn rethrows this before it reads them.
  std::exception_ptr conversionError;
};

// Turns one query field into a term, once per request, so that testing an agent needs no further
// parsing. A list becomes one term per element, compiled by recursion under the same name and root
// criteria.
CAgentView::QueryTerm CAgentView::CompileQueryField(const std::string& name,
                                                    const JSONObject& value,
                                                    const std::string& rootCriteria,
                                                    const std::string& vcc) {
  QueryTerm term;
  term.name = name;
  if (value.GetType() == JSONObject::JST_ARRAY) {
    term.kind = QueryTerm::LIST;
    for (const JSONObject& element : value.toArray())
      term.elements.push_back(CompileQueryField(name, element, rootCriteria, vcc));
    return term;
  }
  const FieldFilter filter = ReadFieldFilter(value, rootCriteria);
  term.criteria = filter.criteria;
  term.type = kString;
  if (name == "UserGroup" && filter.criteria == "equal") {
    // Its values act through the campaign scope only.
    term.kind = QueryTerm::ALWAYS;
    return term;
  }
  if (name == "CampaignId") {
    term.kind = QueryTerm::CAMPAIGN;
    // The criterion has no effect on a campaign: the value is qualified and compared as a whole
    // key. "contains" with "sal" looks for the campaign "sal@v1" and does not find "sales@v1".
    term.required = true;
    term.campaignKey =
        GetValueWithVcc(ValueText(GetFieldValueToFilter(kString, filter.value, true)), vcc);
    return term;
  }
  if (name == "SomeName") {
    term.kind = QueryTerm::SOME_NAME;
  } else if (name == "ExcludedUserId") {
    term.kind = QueryTerm::EXCLUDED;
    term.required = true;
    // Without a criterion of its own an exclusion means the exact id, not the root criterion,
    // whose default is "contains". Otherwise excluding "bob" would also drop "bob1" and "BOBA".
    if (!filter.ownCriteria) term.criteria = "equal";
  } else {
    term.type = GetAgentValueType(name);
    term.required = IsAgentFilterRequired(name);
  }
  term.criteriaKind = ParseCriteria(term.criteria);
  // A failed conversion is stored instead of thrown, because no row may ever reach this field, for
  // instance when the campaign scope rejects all agents.
  try {
    term.filterValue = GetFieldValueToFilter(term.type, filter.value, true);
  } catch (...) {
    term.conversionError = std::current_exception();
    return term;
  }
  // Text filters are upper-cased here once rather than for each agent. Other types compare through
  // `filterValue`.
  if (term.type == kString) {
    term.listFilter = term.filterValue.GetType() == JSONObject::JST_ARRAY;
    if (term.listFilter)
      for (const JSONObject& element : term.filterValue.toArray())
        term.upperTexts.push_back(toupper(ValueText(element)));
    else
      term.upperText = toupper(ValueText(term.filterValue));
  }
  return term;
}

struct CAgentView::CompiledQuery {
  std::vector<QueryTerm> terms;
  bool andOperator = false;
};

// Compiles the query fields that are not empty, so a null or empty text restricts nothing. An
// empty list is kept as a term and matches no agent.
CAgentView::CompiledQuery CAgentView::CompileQuery(const JSONObject& filterData,
                                                   const std::string& vcc) const {
  if (g_logger->IsProfileEnabled())
    g_logger->Profile("[CAgentView::FilterAgents] -> filterData: %s ",
                      filterData.Stringify(true).c_str());
  // A field without its own criterion uses this one.
  const std::string rootCriteria =
      filterData.Exists("criteria") ? ValueText(filterData["criteria"]) : "contains";
  CompiledQuery query;
  // An operator that is missing or is not "and" leaves this false.
  query.andOperator = filterData.Exists("operator") && ValueText(filterData["operator"]) == "and";
  for (const auto& field : QueryFieldsWithoutEmpty(filterData))
    query.terms.push_back(CompileQueryField(field.first, *field.second, rootCriteria, vcc));
  return query;
}

// Tests the agents in map order without an index. The result points into `agents`, so the map must
// outlive it and stay unchanged.
std::vector<const CAgent*> CAgentView::FilterAgents(double time,
                                                    const AgentMap& agents,
                                                    const JSONObject& filterData,
                                                    const std::string& vcc,
                                                    const CampaignsScope& scope) const {
  const CompiledQuery query = CompileQuery(filterData, vcc);
  std::vector<const CAgent*> selected;
  for (const auto& agent : agents)
    if (FilterAgent(time, agent.second, query, scope, nullptr)) selected.push_back(&agent.second);
  return selected;
}

// Does the same as FilterAgents for positions of the index, in the order of `candidates`. It
// passes on the stored upper-cased names, which spares reading them from the agent for SomeName.
std::vector<uint32_t> CAgentView::FilterIndexed(double time, CAgentSearchIndex& index,
                                                const std::vector<uint32_t>& candidates,
                                                const JSONObject& filterData,
                                                const std::string& vcc,
                                                const CampaignsScope& scope) const {
  const CompiledQuery query = CompileQuery(filterData, vcc);
  const std::vector<const CAgent*>& all = index.All();
  std::vector<uint32_t> selected;
  for (uint32_t position : candidates)
    if (FilterAgent(time, *all[position], query, scope, &index.UpperNameTexts(position)))
      selected.push_back(position);
  return selected;
}

// The scope is tested before the query terms. An agent outside it reaches no term, so a stored
// conversion error is not raised on its account.
bool CAgentView::FilterAgent(double time, const CAgent& agent, const CompiledQuery& query,
                             const CampaignsScope& scope,
                             const CAgentSearchIndex::NameTexts* upperNameTexts) const {
  if (!FilterAgentByScope(agent, scope)) return false;
  return CombineFields(query.terms, query.andOperator,
                       [&](const QueryTerm& term, bool& required) {
                         return FilterAgentByField(time, agent, term, scope, upperNameTexts,
                                                   required);
                       });
}

// One matching campaign is enough.
bool CAgentView::FilterAgentByScope(const CAgent& agent, const CampaignsScope& scope) {
  if (scope.empty()) return true;
  for (const auto& entry : scope)
    if (FilterAgentByCampaignScope(agent, entry.first, entry.second)) return true;
  return false;
}

// Campaign and workgroup must match within the same scope entry. Belonging to one campaign and
// having a workgroup admitted by another does not pass.
bool CAgentView::FilterAgentByCampaignScope(const CAgent& agent, const std::string& campaign,
                                            const std::set<std::string>& workgroups) {
  return agent.BelongsToCampaign(campaign) &&
         (workgroups.empty() || workgroups.count(agent.GetWorkgroup()) > 0);
}

// With CampaignId "sales" and IsAgent true, an agent must satisfy both although no "and" was
// given. Likewise UserGroup "wg3" with a Name that nobody has selects nobody.
bool CAgentView::IsAgentFilterRequired(const std::string& name) {
  return name == "CampaignId" || name == "IsAgent" || name == "IsSupervisor" ||
         name == "IsAgentOrSupervisor" || name == "UserGroup";
}

// Applies one term to one agent and reports through `required` whether the field is mandatory. For
// a list, `required` ends up as the flag of the last element tested.
bool CAgentView::FilterAgentByField(double time, const CAgent& agent, const QueryTerm& term,
                                    const CampaignsScope& scope,
                                    const CAgentSearchIndex::NameTexts* upperNameTexts,
                                    bool& required) const {
  if (term.kind == QueryTerm::LIST) {
    // An empty list is an ordinary field that never matches.
    required = false;
    // One passing element passes the list, and that holds for negated fields too. With
    // ExcludedUserId ["ann", "bob1"], the agent ann fails on the first element but passes the
    // second, not being bob1, and so stays selected.
    for (const QueryTerm& element : term.elements)
      if (FilterAgentByField(time, agent, element, scope, upperNameTexts, required)) return true;
    return false;
  }
  required = term.required;
  switch (term.kind) {
    case QueryTerm::ALWAYS: return true;
    case QueryTerm::CAMPAIGN: return agent.BelongsToCampaign(term.campaignKey);
    case QueryTerm::SOME_NAME:
      return upperNameTexts ? TestUpperSomeName(*upperNameTexts, term)
                            : TestSomeName(CAgentSearchIndex::ReadNameTexts(agent), term);
    case QueryTerm::EXCLUDED: {
      // The exclusion is tested on the Id column, since the term's own name, ExcludedUserId, names
      // the request field. The static text saves building it for each agent.
      static const std::string id = "Id";
      return !TestAgentColumn(time, agent, id, term, scope);
    }
    default: return TestAgentColumn(time, agent, term.name, term, scope);
  }
}

// Reads the column at the request's time and compares it by the type of the term. Typed columns go
// to FilterByType, text columns to TestText.
bool CAgentView::TestAgentColumn(double time, const CAgent& agent, const std::string& column,
                                 const QueryTerm& term, const CampaignsScope& scope) const {
  // Must come first, as the filter value was not set if its conversion failed. The exception
  // leaves the search from here.
  if (term.conversionError) std::rethrow_exception(term.conversionError);
  const JSONObject rowValue = GetAgentValue(time, agent, column, scope);
  if (term.type != kString)
    return FilterByType(term.type, rowValue, term.filterValue, term.criteria, true);
  // A text value is compared in place; other types are turned into text first.
  if (rowValue.GetType() == JSONObject::JST_STRING) return TestText(rowValue.GetText(), term);
  return TestText(ValueText(rowValue), term);
}

// The filter side is already upper-cased in both branches.
bool CAgentView::TestText(const std::string& rowText, const QueryTerm& term) {
  return term.listFilter ? FilterByUpperTexts(rowText, term.upperTexts, term.criteria)
                         : FilterByUpperText(rowText, term.upperText, term.criteriaKind);
}

// With "contains" and a single text, both sides are upper-cased already and a plain substring
// search decides. Lists and other criteria take the general test.
bool CAgentView::TestUpperSomeName(const CAgentSearchIndex::NameTexts& upperTexts,
                                   const QueryTerm& term) {
  if (term.listFilter || term.criteriaKind != CONTAINS)
    return TestSomeName(upperTexts, term);
  for (const std::string& text : upperTexts)
    if (text.find(term.upperText) != std::string::npos) return true;
  return false;
}

// Sorts row numbers over a flat table of keys and then rebuilds `agents` in that order. Just the
// first `rowsNeeded` agents are sure to be in order; the others are still present, so the size
// remains the total of the search.
void CAgentView::SortAgents(double time, std::vector<const CAgent*>& agents,
                            const std::vector<SortField>& sortFields, const CampaignsScope& scope,
                            size_t rowsNeeded) const {
  // One key per agent and sort field, computed before sorting.
  const size_t fieldCount = sortFields.size();
  // The key of field f for a row lies at row * fieldCount + f. With two sort fields, the second
  // key of row 3 is at 3 * 2 + 1 = 7.
  std::vector<SortKey> keys(agents.size() * fieldCount);
  for (size_t row = 0; row < agents.size(); ++row)
    for (size_t f = 0; f < fieldCount; ++f) {
      const std::string& column = sortFields[f].column;
      keys[row * fieldCount + f] =
          MakeSortKey(GetAgentValueType(column), GetAgentValue(time, *agents[row], column, scope));
    }
  std::vector<size_t> order(agents.size());
  std::iota(order.begin(), order.end(), 0);
  auto before = [&](size_t r1, size_t r2) {
    for (size_t f = 0; f < fieldCount; ++f) {
      int c = CompareSortKeys(keys[r1 * fieldCount + f], keys[r2 * fieldCount + f]);
      // Reverses this field alone. The id comparison below stays ascending in either direction.
      if (sortFields[f].desc) c = -c;
      if (c != 0) return c < 0;
    }
    // Neither std::sort nor std::partial_sort is stable, so without this tie-break agents with
    // equal keys could change places between pages.
    return agents[r1]->GetIdUpper() < agents[r2]->GetIdUpper();
  };
  // The test also keeps begin() + rowsNeeded within the range when the page asks for more rows
  // than there are.
  if (rowsNeeded < order.size())
    std::partial_sort(order.begin(), order.begin() + rowsNeeded, order.end(), before);
  else
    std::sort(order.begin(), order.end(), before);
  std::vector<const CAgent*> sorted;
  sorted.reserve(agents.size());
  for (size_t row : order) sorted.push_back(agents[row]);
  agents.swap(sorted);
}

std::vector<uint32_t> CAgentView::Candidates(CAgentSearchIndex& index,
                                             const CampaignsScope& scope) {
  // Only members of a campaign of the scope pass it.
  std::vector<uint32_t> positions;
  // No scope: each position from 0 to the last is a candidate.
  if (scope.empty()) {
    positions.resize(index.All().size());
    std::iota(positions.begin(), positions.end(), 0);
    return positions;
  }
  for (const auto& entry : scope) {
    const std::vector<uint32_t>& members = index.Members(entry.first);
    positions.insert(positions.end(), members.begin(), members.end());
  }
  // An agent can belong to several campaigns of the scope and would then appear once for each, in
  // the rows and in the total. std::unique removes neighbours only, hence the sort before it.
  if (scope.size() > 1) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  }
  return positions;
}

// Checks the fields in a loop of their own before asking for the first order, so no order is
// requested for a sort that cannot use them all. The result runs parallel to `sortFields`.
std::vector<const CAgentSearchIndex::Order*> CAgentView::IndexedOrders(
    CAgentSearchIndex& index, const std::vector<SortField>& sortFields) {
  std::vector<const CAgentSearchIndex::Order*> orders;
  for (const SortField& field : sortFields)
    if (!CAgentSearchIndex::IsRequestFree(field.column)) return {};
  for (const SortField& field : sortFields) orders.push_back(&index.GetOrder(field.column));
  return orders;
}

void CAgentView::SortByRanks(std::vector<uint32_t>& positions,
                             const std::vector<const CAgent*>& all,
                             const std::vector<SortField>& sortFields,
                             const std::vector<const CAgentSearchIndex::Order*>& orders,
                             size_t rowsNeeded) {
  // The ranks compare as the keys do: the same order as SortAgents.
  const size_t fieldCount = orders.size();
  struct Entry {
    uint32_t position;
    size_t first;  // of its ranks in `ranks`
  };
  // The ranks are copied row by row, so comparing two agents reads two short runs instead of
  // jumping through each order. With two fields, the ranks of row 3 start at 6.
  std::vector<uint32_t> ranks(positions.size() * fieldCount);
  std::vector<Entry> entries(positions.size());
  for (size_t row = 0; row < positions.size(); ++row) {
    entries[row] = Entry{positions[row], row * fieldCount};
    for (size_t f = 0; f < fieldCount; ++f)
      ranks[row * fieldCount + f] = orders[f]->rank[positions[row]];
  }
  auto before = [&](const Entry& a, const Entry& b) {
    for (size_t f = 0; f < fieldCount; ++f) {
      const uint32_t ra = ranks[a.first + f], rb = ranks[b.first + f];
      // Equal ranks fall through to the next field and finally to the id.
      if (ra != rb) return sortFields[f].desc ? ra > rb : ra < rb;
    }
    return all[a.position]->GetIdUpper() < all[b.position]->GetIdUpper();
  };
  if (rowsNeeded < entries.size())
    std::partial_sort(entries.begin(), entries.begin() + rowsNeeded, entries.end(), before);
  else
    std::sort(entries.begin(), entries.end(), before);
  for (size_t row = 0; row < entries.size(); ++row) positions[row] = entries[row].position;
}

// Leaves `agents` reordered for the caller. The same paging decides how far to sort and which rows
// to map, so the page cannot reach into the unsorted rest.
JSONObject::JSONArray CAgentView::SortAndMapAgents(double time,
                                                   std::vector<const CAgent*>& agents,
                                                   const JSONObject& filterData,
                                                   const CampaignsScope& scope,
                                                   std::string& last) const {
  const Paging paging = ReadPaging(filterData);
  SortAgents(time, agents, ReadSortFields(filterData), scope,
             RowsNeeded(paging, agents.size()));
  return MapPage(time, agents, filterData, paging, scope, last);
}

// Expects `agents` to be sorted at least as far as the page reaches. `last` is cleared first, so a
// page beyond the end returns no rows and an empty `last`.
JSONObject::JSONArray CAgentView::MapPage(double time, const std::vector<const CAgent*>& agents,
                                          const JSONObject& filterData, const Paging& paging,
                                          const CampaignsScope& scope, std::string& last) const {
  // A "columns" list that is present but empty is taken as it is and gives rows without values;
  // the defaults apply when the key is missing.
  const JSONObject::JSONArray columns =
      filterData.Exists("columns") ? ReadList(filterData["columns"]) : DefaultAgentColumns();
  JSONObject::JSONArray rows;
  last.clear();
  // The explicit return type matters: without it the lambda would return a copy of each id instead
  // of a reference.
  WalkPage(
      paging, agents.size(), [&](size_t i) -> const std::string& { return agents[i]->GetId(); },
      [&](size_t i) {
        rows.push_back(MapAgent(time, *agents[i], columns, scope));
        last = agents[i]->GetId();
      });
  return rows;
}

// The row is keyed by column name, so a column asked for twice appears once.
JSONObject CAgentView::MapAgent(double time, const CAgent& agent,
                                const JSONObject::JSONArray& columns,
                                const CampaignsScope& scope) const {
  JSONObject row = JSONObject::MakeObject();
  for (const JSONObject& column : columns) {
    const std::string name = ValueText(column);
    row[name] = GetAgentValue(time, agent, name, scope);
  }
  return row;
}

JSONObject::JSONArray CAgentView::DefaultAgentColumns() {
  return {JSONObject("Id"), JSONObject("Name"), JSONObject("FirstSurname"),
          JSONObject("UserGroup")};
}

}  // namespace NTessaview
