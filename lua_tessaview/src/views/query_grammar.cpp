/*
 * Reads the filter, sort and paging members of a JSON request and compares row values by them.
 * ReadFieldFilter, ReadSortFields and ReadPaging turn the request into plain records, and
 * GetFieldValueToFilter converts a filter value to its column's type. FilterByType then picks the
 * comparison for that type, with text as the fallback. Sorting goes through MakeSortKey and
 * CompareSortKeys, so a caller can build a row's key once and compare it many times. The functions
 * keep no state between calls.
 */
#include "query_grammar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <boost/lexical_cast.hpp>

#include "helpers.h"

namespace NTessaview {
namespace QueryGrammar {

// The column types that get their own treatment; the functions below handle a type with any other
// name as text.
const char* const kBoolean = "boolean";
const char* const kInteger = "integer";
const char* const kNumeric = "numeric";
const char* const kString = "string";
const char* const kArray = "array";

namespace {

template <typename T>
bool Ordered(Criteria criteria, const T& a, const T& b) {
  switch (criteria) {
    case LESS: return a < b;
    case LESS_EQUAL: return a <= b;
    case GREATER: return a > b;
    case GREATER_EQUAL: return a >= b;
    // Written as a negated equality so that it holds when either side is NaN.
    case DISTINCT: return !(a == b);
    // CONTAINS ends here too: on anything but text it means equality.
    default: return a == b;
  }
}

// A real reading that never throws: what is no number reads as NaN, so that
// only "distinct" holds for it.
double NumericReading(const JSONObject& value) {
  switch (value.GetType()) {
    case JSONObject::JST_NULL:
    case JSONObject::JST_INT:
    case JSONObject::JST_DOUBLE: return value.toDouble();
    case JSONObject::JST_STRING:
      try {
        return value.toDouble();
      } catch (const JSONObject::TypeError&) {
        return std::numeric_limits<double>::quiet_NaN();
      }
    // Booleans, lists and objects are not numbers here, not even true.
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

// Booleans that are not JSON booleans read as false instead of throwing.
bool BooleanReading(const JSONObject& value) {
  // The integer 1 and the text "1" read as false here; they count as true only after
  // GetFieldValueToFilter has converted them.
  return value.GetType() == JSONObject::JST_BOOL && value.toBool();
}

int Sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

template <typename T>
int Compare3(const T& a, const T& b) {
  // NaN would come out equal to everything here, so CompareSortKeys deals with it before calling.
  return a < b ? -1 : b < a ? 1 : 0;
}

// Clamped 64-bit reading of a paging member; texts go through the library.
int64_t ReadInt64(const JSONObject& value) {
  switch (value.GetType()) {
    case JSONObject::JST_INT:
      return value.IsUnsigned() ? std::numeric_limits<int64_t>::max() : value.toInt64();
    case JSONObject::JST_DOUBLE: {
      const double d = value.toDouble();
      // Casting a double outside the 64-bit range is undefined, so the bounds lie just inside it:
      // 9.21e18 would still fit but already reads as the maximum. Between them the cast cuts
      // towards zero, 2.9 to 2.
      if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
      if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(d);
    }
    default: return value.toInt64();
  }
}

}  // namespace

// Any text not named here, the empty one included, means equality. The list filters read "equal"
// and "not_equal" from the raw text instead.
Criteria ParseCriteria(const std::string& criteria) {
  if (criteria == "less") return LESS;
  if (criteria == "less_equal") return LESS_EQUAL;
  if (criteria == "greater") return GREATER;
  if (criteria == "greater_equal") return GREATER_EQUAL;
  if (criteria == "contains") return CONTAINS;
  if (criteria == "distinct") return DISTINCT;
  return EQUAL;
}

// Zero, false and an empty list are values, not empty fields, and stay in the query.
bool IsEmptyQueryField(const JSONObject& value) {
  return value.IsNull() ||
         (value.GetType() == JSONObject::JST_STRING && value.GetText().empty());
}

// Looks at the top level only: a field given as an object stays even when its "value" is empty.
JSONObject QueryFieldsWithoutEmpty(const JSONObject& filterData) {
  JSONObject query = JSONObject::MakeObject();
  for (const auto& member : filterData["query"])
    if (!IsEmptyQueryField(*member.second)) query[member.first] = *member.second;
  return query;
}

// Null and the empty text give the same result, so comparisons by text do not tell them apart.
std::string ValueText(const JSONObject& value) {
  switch (value.GetType()) {
    case JSONObject::JST_STRING: return value.GetText();
    case JSONObject::JST_NULL: return std::string();
    default: return value.Stringify();
  }
}

// Lets a request give one value in place of a list: a single "sortBy" object reads like a list
// holding just that object. Null is the empty list, but an empty text is a list of one.
JSONObject::JSONArray ReadList(const JSONObject& value) {
  switch (value.GetType()) {
    case JSONObject::JST_ARRAY: return value.toArray();
    case JSONObject::JST_NULL: return JSONObject::JSONArray();
    default: return JSONObject::JSONArray(1, value);
  }
}

JSONObject GetFieldValueToFilter(const std::string& type, const JSONObject& value,
                                 bool keepLists) {
  const JSONObject::JSONType kind = value.GetType();
  if (type == kArray) return value;
  // Only true, the integer 1 and the text "1" are true; 2, 1.0 and "true" all become false.
  if (type == kBoolean) {
    switch (kind) {
      case JSONObject::JST_BOOL: return value;
      case JSONObject::JST_INT: return JSONObject(!value.IsUnsigned() && value.toInt64() == 1);
      case JSONObject::JST_STRING: return JSONObject(value.GetText() == "1");
      default: return JSONObject(false);
    }
  }
  if (type == kInteger || type == kNumeric) {
    switch (kind) {
      case JSONObject::JST_INT: return value;
      case JSONObject::JST_DOUBLE: return type == kInteger ? JSONObject(IntValue(value)) : value;
      case JSONObject::JST_STRING: return JSONObject(CastString<int>(value.GetText()));
      // Null, booleans, lists and objects become zero, so the filter then compares with 0 instead
      // of being skipped.
      default: return JSONObject(0);
    }
  }
  switch (kind) {
    case JSONObject::JST_NULL: return JSONObject("");
    case JSONObject::JST_BOOL: return JSONObject(value.toBool() ? "1" : "0");
    case JSONObject::JST_INT: return JSONObject(value.Stringify());
    case JSONObject::JST_DOUBLE:
      // lexical_cast writes enough digits to read the same double back, so 0.1 may come out as
      // 0.10000000000000001.
      return JSONObject(boost::lexical_cast<std::string>(value.toDouble()));
    case JSONObject::JST_STRING: return value;
    // A kept list makes FilterByStringField test membership; otherwise it is reduced to the empty
    // text.
    case JSONObject::JST_ARRAY: return keepLists ? value : JSONObject("");
    default: return JSONObject("");
  }
}

bool FilterByBooleanField(const JSONObject& rowValue, const JSONObject& filterValue,
                          const std::string& criteria) {
  const bool a = BooleanReading(rowValue);
  const bool b = BooleanReading(filterValue);
  // Two booleans have no order here, so "less" or "contains" tests equality as well.
  return ParseCriteria(criteria) == DISTINCT ? a != b : a == b;
}

bool FilterByIntegerField(const JSONObject& rowValue, const JSONObject& filterValue,
                          const std::string& criteria) {
  return Ordered(ParseCriteria(criteria), IntValue(rowValue), IntValue(filterValue));
}

bool FilterByNumericField(const JSONObject& rowValue, const JSONObject& filterValue,
                          const std::string& criteria) {
  // Two readings that are both NaN are not equal either, so a row text "abc" does not match the
  // filter "abc" on a numeric column.
  return Ordered(ParseCriteria(criteria), NumericReading(rowValue), NumericReading(filterValue));
}

namespace {

unsigned char Upper(char c) {
  // std::toupper is undefined for negative values other than EOF, which a plain char above 127 can
  // be, hence the inner cast.
  return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
}

// Byte-wise comparison of upper(a) with b.
int CompareUpper(const std::string& a, const std::string& b) {
  // `b` must be in upper case already: "ab" against "ab" would compare 'A' with 'a' and differ.
  // When the common part is equal the shorter text comes first, so "Ab" is less than "ABC".
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = Upper(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool ContainsUpper(const std::string& a, const std::string& b) {
  if (b.size() > a.size()) return false;
  // Tries each start that leaves room for all of `b`: "Lunch" with "NCH" matches at start 2, the
  // last one possible. An empty `b` matches at once, even in an empty text.
  for (size_t start = 0; start + b.size() <= a.size(); ++start) {
    size_t i = 0;
    while (i < b.size() && Upper(a[start + i]) == static_cast<unsigned char>(b[i])) ++i;
    if (i == b.size()) return true;
  }
  return false;
}

// The text of a value without a copy when it is a text.
const std::string& TextOf(const JSONObject& value, std::string& scratch) {
  // The result refers either to `value` or to `scratch`, so both must outlive it.
  if (value.GetType() == JSONObject::JST_STRING) return value.GetText();
  scratch = ValueText(value);
  return scratch;
}

}  // namespace

bool FilterByUpperText(const std::string& rowText, const std::string& upperFilter,
                       Criteria c) {
  // Has to come before Ordered, which would take CONTAINS for equality. The other criteria compare
  // the three-way result with 0, so "less" holds when it is -1.
  if (c == CONTAINS) return ContainsUpper(rowText, upperFilter);
  return Ordered(c, CompareUpper(rowText, upperFilter), 0);
}

bool FilterByUpperTexts(const std::string& rowText, const std::vector<std::string>& upperFilters,
                        const std::string& criteria) {
  bool found = false;
  for (const std::string& element : upperFilters)
    if (CompareUpper(rowText, element) == 0) {
      found = true;
      break;
    }
  if (criteria == "equal") return found;
  if (criteria == "not_equal") return !found;
  // Criteria other than these two let the row pass whatever the list holds. With an empty list
  // "equal" passes no row and "not_equal" passes all.
  return true;
}

bool FilterByStringField(const JSONObject& rowValue, const JSONObject& filterValue,
                         const std::string& criteria) {
  std::string scratch;
  const std::string& a = TextOf(rowValue, scratch);
  if (filterValue.GetType() == JSONObject::JST_ARRAY) {
    std::vector<std::string> upperFilters;
    for (const JSONObject& element : filterValue.toArray())
      upperFilters.push_back(toupper(ValueText(element)));
    return FilterByUpperTexts(a, upperFilters, criteria);
  }
  return FilterByUpperText(a, toupper(ValueText(filterValue)), ParseCriteria(criteria));
}

// Criteria other than "not_equal" test membership, "contains" included.
bool FilterByArrayField(const JSONObject& rowValue, const JSONObject& filterValue,
                        const std::string& criteria) {
  const JSONObject::JSONArray wanted = ReadList(filterValue);
  bool found = false;
  if (rowValue.GetType() == JSONObject::JST_ARRAY) {
    for (const JSONObject& item : rowValue.toArray()) {
      // Names are compared exactly, case included, unlike the text filters. A row value that is no
      // list has no names, so it passes "not_equal" alone.
      const std::string name = ValueText(item["name"]);
      for (const JSONObject& element : wanted)
        if (ValueText(element) == name) {
          found = true;
          break;
        }
      if (found) break;
    }
  }
  return criteria == "not_equal" ? !found : found;
}

bool FilterByType(const std::string& type, const JSONObject& rowValue,
                  const JSONObject& filterValue, const std::string& criteria, bool withArrays) {
  if (type == kBoolean) return FilterByBooleanField(rowValue, filterValue, criteria);
  if (type == kInteger) return FilterByIntegerField(rowValue, filterValue, criteria);
  if (type == kNumeric) return FilterByNumericField(rowValue, filterValue, criteria);
  // Without `withArrays` an array column is compared as text, by the form ValueText gives the
  // list.
  if (type == kArray && withArrays) return FilterByArrayField(rowValue, filterValue, criteria);
  return FilterByStringField(rowValue, filterValue, criteria);
}

// `kind` tells CompareSortKeys which member to read. Text is put in upper case here, once per key,
// so "bob" and "BOB" tie.
SortKey MakeSortKey(const std::string& type, const JSONObject& value) {
  SortKey key;
  if (type == kBoolean) {
    key.kind = SortKey::BOOLEAN;
    key.integer = BooleanReading(value) ? 1 : 0;
  } else if (type == kInteger) {
    key.kind = SortKey::INTEGER;
    key.integer = IntValue(value);
  } else if (type == kNumeric) {
    key.kind = SortKey::NUMERIC;
    key.real = NumericReading(value);
  } else {
    key.kind = SortKey::TEXT;
    key.text = ValueText(value);
    for (char& c : key.text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

// Both keys must be made for the same type, since only the kind of `a` is looked at.
int CompareSortKeys(const SortKey& a, const SortKey& b) {
  switch (a.kind) {
    case SortKey::BOOLEAN:
    case SortKey::INTEGER: return Compare3(a.integer, b.integer);
    case SortKey::NUMERIC: {
      const bool aNaN = std::isnan(a.real), bNaN = std::isnan(b.real);
      // NaN sorts before every number and ties with NaN: for a NaN `a` and b = 5 this compares
      // false with true and gives -1. Without it NaN would tie with all numbers, and a sort would
      // lack the consistent order it needs.
      if (aNaN || bNaN) return Compare3(!aNaN, !bNaN);
      return Compare3(a.real, b.real);
    }
    default: return Sign(a.text.compare(b.text));
  }
}

int CompareByBooleanField(const JSONObject& a, const JSONObject& b) {
  return CompareSortKeys(MakeSortKey(kBoolean, a), MakeSortKey(kBoolean, b));
}
int CompareByIntegerField(const JSONObject& a, const JSONObject& b) {
  return CompareSortKeys(MakeSortKey(kInteger, a), MakeSortKey(kInteger, b));
}
int CompareByNumericField(const JSONObject& a, const JSONObject& b) {
  return CompareSortKeys(MakeSortKey(kNumeric, a), MakeSortKey(kNumeric, b));
}
int CompareByStringField(const JSONObject& a, const JSONObject& b) {
  return CompareSortKeys(MakeSortKey(kString, a), MakeSortKey(kString, b));
}

std::vector<SortField> ReadSortFields(const JSONObject& filterData) {
  std::vector<SortField> fields;
  for (const JSONObject& spec : ReadList(filterData["sortBy"])) {
    SortField field;
    field.column = ValueText(spec["column"]);
    field.desc = spec.Exists("desc") && spec["desc"].toBool();
    field.slice = ValueText(spec["slice"]);
    fields.push_back(field);
  }
  // There is always at least one field to sort by, even when the request's list is empty.
  if (fields.empty()) {
    SortField byShortName;
    byShortName.column = "ShortName";
    fields.push_back(byShortName);
  }
  return fields;
}

// The index of the page's first row, never above `rowCount`. A negative limit means one page with
// all rows, so any later page starts at the end.
size_t Paging::Start(size_t rowCount) const {
  if (numberPage < 1) return 0;
  if (limit < 0 && numberPage > 1) return rowCount;
  const uint64_t pagesBefore = static_cast<uint64_t>(numberPage) - 1;
  const uint64_t perPage = limit < 0 ? 0 : static_cast<uint64_t>(limit);
  // Dividing first keeps the product below from overflowing on a huge page number. With 25 rows
  // and 10 per page, page 4 has 3 pages before it, more than 25 / 10 = 2, and starts at 25; page 3
  // goes on to start at 20.
  if (perPage != 0 && pagesBefore > rowCount / perPage) return rowCount;
  const uint64_t start = pagesBefore * perPage;
  return start > rowCount ? rowCount : static_cast<size_t>(start);
}

// How many leading rows reach to the end of the requested page: with a limit of 10, page 3 needs
// 30 of 100 rows, but all 25 of 25. A set `last` or a limit of zero or less needs them all.
size_t RowsNeeded(const Paging& paging, size_t rowCount) {
  if (!paging.last.empty() || paging.limit <= 0) return rowCount;
  const size_t start = paging.Start(rowCount);
  const uint64_t left = rowCount - start;
  // Compares with the rows left instead of adding first, because the limit can be as large as the
  // 64-bit maximum and the sum could overflow.
  return static_cast<uint64_t>(paging.limit) >= left ? rowCount
                                                     : start + static_cast<size_t>(paging.limit);
}

// Members that the request lacks keep the defaults of Paging.
Paging ReadPaging(const JSONObject& filterData) {
  Paging paging;
  if (filterData.Exists("limit")) paging.limit = ReadInt64(filterData["limit"]);
  if (filterData.Exists("numberPage")) paging.numberPage = ReadInt64(filterData["numberPage"]);
  if (filterData.Exists("last")) paging.last = ValueText(filterData["last"]);
  return paging;
}

// Accepts a bare value or an object: 5 is compared by `rootCriteria`, while {"criteria": "less",
// "value": 5} brings its own, which `ownCriteria` records. An object without "value" is itself the
// value.
FieldFilter ReadFieldFilter(const JSONObject& fieldValue, const std::string& rootCriteria) {
  FieldFilter filter;
  filter.criteria = rootCriteria;
  filter.value = fieldValue;
  if (fieldValue.GetType() == JSONObject::JST_OBJ) {
    if (fieldValue.Exists("criteria")) {
      filter.criteria = ValueText(fieldValue["criteria"]);
      filter.ownCriteria = true;
    }
    if (fieldValue.Exists("value")) filter.value = fieldValue["value"];
    filter.slice = ValueText(fieldValue["slice"]);
  }
  return filter;
}

}  // namespace QueryGrammar
}  // namespace NTessaview
