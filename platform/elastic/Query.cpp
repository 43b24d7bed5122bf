/*
 * Holds the parts of a search request and writes them as its JSON body. The constructor and
 * SetSortTerms refuse bad input, so ToJson can use each sort term unchecked; it builds the body
 * anew at each call and leaves out optional parts that are unset.
 */
#include "Query.h"

#include <stdexcept>

namespace CppElastic {

SortTerm::Ptr SortTerm::Create(const std::string& field, bool ascending) {
  return std::make_shared<SortTerm>(field, ascending);
}

SortTerm::SortTerm(const std::string& field, bool ascending)
    : m_field(field), m_ascending(ascending) {}

JSONObject SortTerm::ToJson() const {
  JSONObject json = JSONObject::MakeObject();
  json[m_field]["order"] = m_ascending ? "asc" : "desc";
  return json;
}

Query::Query(const Condition::Ptr& condition, const std::vector<SortTerm::Ptr>& sortTerms,
             int from, int size, const JSONObject& source, const JSONObject& aggregations,
             const JSONObject& searchAfter)
    : m_condition(condition),
      m_from(from),
      m_size(size),
      m_source(source),
      m_aggregations(aggregations),
      m_searchAfter(searchAfter) {
  if (from < 0 || size < 0) {
    throw std::invalid_argument("CppElastic::Query: negative page");
  }
  SetSortTerms(sortTerms);
}

void Query::SetSortTerms(const std::vector<SortTerm::Ptr>& sortTerms) {
  // All terms are checked before the assignment, so a null one throws and the earlier terms stay.
  for (const auto& term : sortTerms) {
    if (!term) {
      throw std::invalid_argument("CppElastic::Query: empty sort term");
    }
  }
  m_sortTerms = sortTerms;
}

JSONObject Query::ToJson() const {
  JSONObject json = JSONObject::MakeObject();
  // No condition is allowed and means every document.
  if (m_condition) {
    json["query"] = m_condition->ToJson();
  } else {
    json["query"]["match_all"] = JSONObject::MakeObject();
  }
  // "from" counts hits, not pages: the third page of 10 has from 20 and size 10.
  json["from"] = m_from;
  json["size"] = m_size;
  if (!m_sortTerms.empty()) {
    JSONObject sort = JSONObject::MakeArray();
    for (const auto& term : m_sortTerms) {
      sort.Append(term->ToJson());
    }
    json["sort"] = sort;
  }
  // Null means not given, so the member is omitted and the server's default applies.
  if (!m_source.IsNull()) {
    json["_source"] = m_source;
  }
  if (!m_aggregations.IsNull()) {
    json["aggs"] = m_aggregations;
  }
  if (!m_searchAfter.IsNull()) {
    json["search_after"] = m_searchAfter;
  }
  return json;
}

}  // namespace CppElastic
