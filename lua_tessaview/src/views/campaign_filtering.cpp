// Selecting and ordering the campaigns of a snapshot by the query grammar.
#include <algorithm>
#include <numeric>

#include "campaign_view.h"

namespace NTessaview {

using namespace QueryGrammar;

namespace {

// A scope that holds only the campaign's entry with "slice" set: the values
// of one campaign read nothing else of a scope.
JSONObject ScopeWithSlice(const JSONObject& entry, const std::string& campaignId,
                          const std::string& slice) {
  // A campaign absent from the scope, or the null entry that the sorter passes, is no object, so
  // it starts as an empty one and ends up holding just the slice.
  JSONObject sliced = entry.GetType() == JSONObject::JST_OBJ ? entry : JSONObject::MakeObject();
  sliced["slice"] = slice;
  JSONObject scope = JSONObject::MakeObject();
  // The entry goes under the campaign's id because GetCampaignValue looks it up as
  // scope[campaign.GetId()].
  scope[campaignId] = std::move(sliced);
  return scope;
}

}  // namespace

// Orders campaigns by the sort fields. One key per campaign and field is
// computed up front (through the view's cache), so every comparison of the
// sort sees the same values and stays cheap.
class CCampaignView::CampaignsSorter {
 public:
  // Every key is built here, before any comparison, so the view and the scope are no longer needed
  // once construction ends. The campaign list is kept by reference and must stay alive and in the
  // same order while rows are compared.
  CampaignsSorter(double now, std::vector<SortField> sortFields, const std::string& vcc,
                  const JSONObject& scope, const AgentMap& allAgents,
                  CCampaignView* view, const CampaignList& campaigns)
      : m_sortFields(std::move(sortFields)), m_campaigns(campaigns) {
    // The count comes from the member, since the parameter has already been moved from.
    const size_t fields = m_sortFields.size();
    // Keys lie flat, one row per campaign: with 2 fields, field 1 of campaign 3 is at 3 * 2 + 1 =
    // 7.
    m_keys.resize(campaigns.size() * fields);
    for (size_t row = 0; row < campaigns.size(); ++row) {
      const CCampaign& campaign = *campaigns[row];
      for (size_t f = 0; f < fields; ++f) {
        const SortField& field = m_sortFields[f];
        // A sliced sort field compares over that lapse only, without the
        // scope's type, account or workgroups.
        const JSONObject value =
            field.slice.empty()
                ? view->GetCampaignValue(now, campaign, field.column, vcc, scope, allAgents)
                : view->GetCampaignValue(
                      now, campaign, field.column, vcc,
                      ScopeWithSlice(JSONObject(), campaign.GetId(), field.slice), allAgents);
        m_keys[row * fields + f] = MakeSortKey(GetCampaignValueType(field.column), value);
      }
    }
  }

  // Rows by their index in the campaign list.
  bool operator()(size_t r1, size_t r2) const {
    // The first field that tells the two rows apart decides, and later fields count only on a tie.
    for (size_t f = 0; f < m_sortFields.size(); ++f) {
      const int c = CompareByField(r1, r2, f);
      if (c != 0) return c < 0;
    }
    // Full ties go by ascending id, whatever the direction of the fields. std::sort is not stable,
    // so without this the order of equal campaigns would be arbitrary. A row compared with itself
    // gives false, as a strict ordering requires.
    return m_campaigns[r1]->GetId() < m_campaigns[r2]->GetId();
  }

  // Descending order flips the sign only, so a tie stays 0 and passes on to the next field.
  int CompareByField(size_t r1, size_t r2, size_t field) const {
    const size_t fields = m_sortFields.size();
    const int c = CompareSortKeys(m_keys[r1 * fields + field], m_keys[r2 * fields + field]);
    return m_sortFields[field].desc ? -c : c;
  }

 private:
  std::vector<SortField> m_sortFields;
  const CampaignList& m_campaigns;
  std::vector<SortKey> m_keys;
};

// The result points into allCampaigns, which must outlive it, and follows that map's order until
// SortCampaigns is called.
CCampaignView::CampaignList CCampaignView::FilterCampaigns(
    double now, const CampaignMap& allCampaigns, const JSONObject& filterData,
    const std::string& vcc, const JSONObject& scope, const AgentMap& allAgents) {
  const JSONObject query = QueryFieldsWithoutEmpty(filterData);
  const std::string rootCriteria =
      filterData.Exists("criteria") ? filterData["criteria"].toString() : "contains";
  // Just the exact text "and" sets this; a missing operator or another text leaves it false.
  const bool andOperator =
      filterData.Exists("operator") && filterData["operator"].toString() == "and";
  CampaignList selected;
  for (const auto& campaign : allCampaigns)
    if (FilterCampaign(now, campaign.second, query, rootCriteria, andOperator, vcc, scope,
                       allAgents))
      selected.push_back(&campaign.second);
  return selected;
}

// The lambda captures by reference, so it is valid only during this call. It reports through
// "required" whether the field is a mandatory one.
bool CCampaignView::FilterCampaign(double now, const CCampaign& campaign, const JSONObject& query,
                                   const std::string& rootCriteria, bool andOperator,
                                   const std::string& vcc, const JSONObject& scope,
                                   const AgentMap& allAgents) {
  return CombineQueryFields(query, andOperator,
                            [&](const std::string& name, const JSONObject& value, bool& required) {
                              return FilterCampaignByField(now, campaign, name, value, rootCriteria,
                                                           vcc, scope, allAgents, required);
                            });
}

// An array matches when one of its elements does: each goes through this same method, nested
// arrays included, and the first match ends the search.
bool CCampaignView::FilterCampaignByField(double now, const CCampaign& campaign,
                                          const std::string& fieldName,
                                          const JSONObject& fieldValue,
                                          const std::string& rootCriteria, const std::string& vcc,
                                          const JSONObject& scope,
                                          const AgentMap& allAgents, bool& required) {
  if (fieldValue.GetType() == JSONObject::JST_ARRAY) {
    // Matters for an empty array, which matches nothing and is not required even for "CampaignId".
    // Otherwise the recursive calls overwrite it.
    required = false;
    for (const JSONObject& element : fieldValue.toArray())
      if (FilterCampaignByField(now, campaign, fieldName, element, rootCriteria, vcc, scope,
                                allAgents, required))
        return true;
    return false;
  }
  const FieldFilter filter = ReadFieldFilter(fieldValue, rootCriteria);
  required = IsCampaignFilterRequired(fieldName);
  const std::string criteria = GetCampaignFilterCriteria(fieldName, filter.criteria);
  const std::string& type = GetCampaignValueType(fieldName);
  const JSONObject filterValue = GetFieldValueToFilter(type, filter.value, false);
  // Unlike a sliced sort field, a sliced filter keeps the campaign's type, account and workgroups
  // and replaces only the lapse.
  const JSONObject rowValue =
      filter.slice.empty()
          ? GetCampaignValue(now, campaign, fieldName, vcc, scope, allAgents)
          : GetCampaignValue(
                now, campaign, fieldName, vcc,
                ScopeWithSlice(scope[campaign.GetId()], campaign.GetId(), filter.slice), allAgents);
  return FilterByType(type, rowValue, filterValue, criteria, false);
}

bool CCampaignView::IsCampaignFilterRequired(const std::string& fieldName) {
  return fieldName == "CampaignId";
}

// The id ignores the criteria of the query, so the "contains" default of FilterCampaigns does not
// apply to it.
std::string CCampaignView::GetCampaignFilterCriteria(const std::string& fieldName,
                                                     const std::string& criteria) {
  return fieldName == "CampaignId" ? "equal" : criteria;
}

void CCampaignView::SortCampaigns(double now, CampaignList& campaigns, const JSONObject& filterData,
                                  const std::string& vcc, const JSONObject& scope,
                                  const AgentMap& allAgents) {
  const CampaignsSorter sorter(now, ReadSortFields(filterData), vcc, scope, allAgents, this,
                               campaigns);
  // Row numbers are sorted instead of the pointers, because the sorter finds its keys by position
  // in the unsorted list.
  std::vector<size_t> order(campaigns.size());
  std::iota(order.begin(), order.end(), 0);
  // std::sort takes its comparator by value and may copy it further; the reference wrapper spares
  // copying all the keys.
  std::sort(order.begin(), order.end(), std::cref(sorter));
  CampaignList sorted;
  sorted.reserve(campaigns.size());
  for (size_t row : order) sorted.push_back(campaigns[row]);
  // Swapped in only after the last comparison, as the sorter still refers to this list. An order
  // of 2, 0, 1 puts the old third campaign first.
  campaigns.swap(sorted);
}

}  // namespace NTessaview
