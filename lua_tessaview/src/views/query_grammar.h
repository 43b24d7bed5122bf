// The query language of the JSON views: the "filterData" of a search selects,
// orders and pages the rows of one VCC snapshot. The agent and the campaign
// views share these pieces; each supplies its own value function, value
// types, required fields and special fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "JSONObject.h"

namespace NTessaview {
namespace QueryGrammar {

// Value types of the columns; a column that no view table names is "string".
extern const char* const kBoolean;
extern const char* const kInteger;
extern const char* const kNumeric;
extern const char* const kString;
extern const char* const kArray;

// Null and the empty text do not filter.
bool IsEmptyQueryField(const JSONObject& value);
// "query" of filterData (absent or not an object: no fields) without its
// members that are null or the empty text.
JSONObject QueryFieldsWithoutEmpty(const JSONObject& filterData);

// The text of a value as filters and sorts see it: texts as they are, null as
// the empty text, every other value as compact JSON.
std::string ValueText(const JSONObject& value);
// A list member read as a list: its elements, nothing for null, a lone scalar
// or object as a list of one.
JSONObject::JSONArray ReadList(const JSONObject& value);

// Converts a filter value to the column's type. `keepLists`: a list given to
// a "string" column stays a list (agent view) instead of the empty text.
// boost::bad_lexical_cast for a text that is no decimal integer on an
// "integer" or "numeric" column.
JSONObject GetFieldValueToFilter(const std::string& type, const JSONObject& value, bool keepLists);

// The tests by column type; `filterValue` is already converted.
bool FilterByBooleanField(const JSONObject& rowValue, const JSONObject& filterValue,
                          const std::string& criteria);
bool FilterByIntegerField(const JSONObject& rowValue, const JSONObject& filterValue,
                          const std::string& criteria);
bool FilterByNumericField(const JSONObject& rowValue, const JSONObject& filterValue,
                          const std::string& criteria);
bool FilterByStringField(const JSONObject& rowValue, const JSONObject& filterValue,
                         const std::string& criteria);
// Rows hold a list of {"name": ...}; the filter is a list of names.
bool FilterByArrayField(const JSONObject& rowValue, const JSONObject& filterValue,
                        const std::string& criteria);
// The test chosen by type; "array" only when `withArrays`, else as "string".
bool FilterByType(const std::string& type, const JSONObject& rowValue,
                  const JSONObject& filterValue, const std::string& criteria, bool withArrays);

// A sort key computed once per row and sort field, so that one sort sees one
// value per row: the comparisons stay a strict weak ordering even for values
// that change with the clock.
struct SortKey {
  enum Kind { BOOLEAN, INTEGER, NUMERIC, TEXT } kind = TEXT;
  int64_t integer = 0;  // booleans as 0 and 1
  double real = 0;
  std::string text;  // upper-cased
};
SortKey MakeSortKey(const std::string& type, const JSONObject& value);
// Negative, zero or positive. Reals that are no number sort first.
int CompareSortKeys(const SortKey& a, const SortKey& b);

// The comparators by type on plain values.
int CompareByBooleanField(const JSONObject& a, const JSONObject& b);
int CompareByIntegerField(const JSONObject& a, const JSONObject& b);
int CompareByNumericField(const JSONObject& a, const JSONObject& b);
int CompareByStringField(const JSONObject& a, const JSONObject& b);

struct SortField {
  std::string column;
  bool desc = false;
  std::string slice;  // campaign view only
};
// "sortBy"; missing or empty: ShortName ascending.
std::vector<SortField> ReadSortFields(const JSONObject& filterData);

// "limit", "numberPage" and "last", read in 64 bits. Values beyond the 64-bit
// range are clamped, so no page arithmetic overflows.
struct Paging {
  int64_t limit = 20;       // 0 or less: no bound
  int64_t numberPage = 0;   // from 1; below 1 the first page
  std::string last;         // the page begins after the row with this id

  // Index of the first row walked; `rowCount` when the page lies beyond the
  // rows or a negative limit makes it negative.
  size_t Start(size_t rowCount) const;
};
Paging ReadPaging(const JSONObject& filterData);

// Walks rows [Start, end) in order: with a "last" cursor the rows up to and
// including the one whose id equals it exactly are skipped; `take(i)` is
// called for each taken row until `limit` rows are taken.
template <typename IdOf, typename Take>
void WalkPage(const Paging& paging, size_t rowCount, IdOf idOf, Take take) {
  bool taking = paging.last.empty();
  int64_t taken = 0;
  for (size_t i = paging.Start(rowCount); i < rowCount; ++i) {
    if (!taking) {
      taking = idOf(i) == paging.last;
      continue;
    }
    take(i);
    if (paging.limit > 0 && ++taken >= paging.limit) break;
  }
}

// How many sorted rows a page can need, counted from the first; rowCount when
// a "last" cursor or an unbounded limit needs them all.
size_t RowsNeeded(const Paging& paging, size_t rowCount);

// Every unknown criteria text tests equality, "not_equal" included.
enum Criteria { LESS, LESS_EQUAL, GREATER, GREATER_EQUAL, CONTAINS, DISTINCT, EQUAL };
Criteria ParseCriteria(const std::string& criteria);

// The text test on a row's text against a filter text that is already
// upper-cased (a list of them for the list test); the row's text is
// upper-cased as it is compared, without copies.
bool FilterByUpperText(const std::string& rowText, const std::string& upperFilter,
                       Criteria criteria);
bool FilterByUpperTexts(const std::string& rowText, const std::vector<std::string>& upperFilters,
                        const std::string& criteria);

// The and/or combination of the query fields for one row. `evaluate(field,
// required)` tests one field and says whether it is required: a required
// field must match whatever the operator and takes no part in the
// combination. The row passes when no ordinary field was tested or the
// combination holds.
template <typename Fields, typename Evaluate>
bool CombineFields(const Fields& fields, bool andOperator, Evaluate evaluate) {
  bool match = andOperator;
  bool hasFilters = false;
  for (const auto& field : fields) {
    bool required = false;
    const bool matched = evaluate(field, required);
    if (required) {
      if (!matched) return false;
      continue;
    }
    hasFilters = true;
    if (andOperator) {
      match = match && matched;
      if (!match) return false;
    } else {
      match = match || matched;
    }
  }
  return !hasFilters || match;
}

// The same over the members of a query object: `evaluate(name, value, required)`.
template <typename Evaluate>
bool CombineQueryFields(const JSONObject& query, bool andOperator, Evaluate evaluate) {
  return CombineFields(query, andOperator,
                       [&evaluate](const JSONObject::Member& member, bool& required) {
                         return evaluate(member.first, *member.second, required);
                       });
}

// Criteria of a field: the object form's own "criteria", else the root one;
// the compared value: the object's "value", else the object itself.
struct FieldFilter {
  std::string criteria;
  JSONObject value;
  bool ownCriteria = false;
  std::string slice;  // campaign view only
};
FieldFilter ReadFieldFilter(const JSONObject& fieldValue, const std::string& rootCriteria);

}  // namespace QueryGrammar
}  // namespace NTessaview
