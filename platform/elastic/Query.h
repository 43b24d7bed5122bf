// One search request body: the condition, the sort order, the page of hits
// and optional members handed through as they are.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Conditions.h"
#include "JSONObject.h"

namespace CppElastic {

// {field: {"order": "asc"}} or "desc".
class SortTerm {
public:
  typedef std::shared_ptr<SortTerm> Ptr;
  static Ptr Create(const std::string& field, bool ascending);
  SortTerm(const std::string& field, bool ascending);

  JSONObject ToJson() const;

private:
  std::string m_field;
  bool m_ascending;
};

class Query {
public:
  // `from` and `size` choose the page of hits. `source`, `aggregations` and
  // `searchAfter` go into the body as "_source", "aggs" and "search_after"
  // unless they are null. An empty condition matches every document.
  Query(const Condition::Ptr& condition, const std::vector<SortTerm::Ptr>& sortTerms, int from,
        int size, const JSONObject& source, const JSONObject& aggregations,
        const JSONObject& searchAfter);

  void SetSortTerms(const std::vector<SortTerm::Ptr>& sortTerms);
  // The request body.
  JSONObject ToJson() const;

private:
  Condition::Ptr m_condition;
  std::vector<SortTerm::Ptr> m_sortTerms;
  int m_from;
  int m_size;
  JSONObject m_source;
  JSONObject m_aggregations;
  JSONObject m_searchAfter;
};

}  // namespace CppElastic
