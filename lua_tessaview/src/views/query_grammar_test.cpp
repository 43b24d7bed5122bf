/*
 * Pins the rules of the query grammar with tables of small cases, many written as JSON text and
 * parsed just before use. The tests take the steps of a search in turn: a filter value is
 * converted to the column's type, tested against a row, combined with the other fields, and the
 * rows are then ordered and cut into pages. Conversion and testing are checked apart, so the
 * tables for the tests hold filter values as they stand after conversion. The tests share no
 * state, only a helper that parses JSON and one that takes a page of numbered rows.
 */
#include "query_grammar.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

namespace {

using namespace NTessaview::QueryGrammar;

// The argument must be JSON, so a text value needs its own quotes: J("\"Ann\"") gives the same
// value as JSONObject("Ann").
JSONObject J(const std::string& text) { return JSONObject::StaticParse(text); }

TEST(QueryGrammarTest, ConvertsFilterValuesByColumnTypeAndValueKind) {
  struct Case {
    const char* type;
    const char* value;  // JSON
    const char* expected;  // JSON
  };
  // Values of an unfitting kind do not throw but fall back to false, 0 or the empty text. Reals
  // are cut toward zero on an integer column, so -2.9 gives -2 and not -3. A boolean gives 0 on a
  // number column even when it is true, yet "1" or "0" on a text column.
  const Case cases[] = {
      // boolean: only true, the integer 1 and the text "1" are true
      {"boolean", "null", "false"},       {"boolean", "true", "true"},
      {"boolean", "false", "false"},      {"boolean", "1", "true"},
      {"boolean", "2", "false"},          {"boolean", "1.0", "false"},
      {"boolean", "\"1\"", "true"},       {"boolean", "\"true\"", "false"},
      {"boolean", "[1]", "false"},        {"boolean", "{}", "false"},
      // integer
      {"integer", "null", "0"},           {"integer", "true", "0"},
      {"integer", "7", "7"},              {"integer", "2.9", "2"},
      {"integer", "-2.9", "-2"},          {"integer", "\"42\"", "42"},
      {"integer", "\"\"", "0"},           {"integer", "[3]", "0"},
      {"integer", "{}", "0"},
      // numeric keeps reals given as numbers
      {"numeric", "null", "0"},           {"numeric", "false", "0"},
      {"numeric", "7", "7"},              {"numeric", "2.5", "2.5"},
      {"numeric", "\"-3\"", "-3"},        {"numeric", "\"\"", "0"},
      {"numeric", "[1]", "0"},
      // string
      {"string", "null", "\"\""},         {"string", "true", "\"1\""},
      {"string", "false", "\"0\""},       {"string", "12", "\"12\""},
      {"string", "\"Ann\"", "\"Ann\""},   {"string", "[\"a\"]", "[\"a\"]"},
      {"string", "{\"a\": 1}", "\"\""},
      // array: unchanged
      {"array", "\"es\"", "\"es\""},      {"array", "[\"es\"]", "[\"es\"]"},
      {"array", "null", "null"},          {"array", "3", "3"},
  };
  // Lists are kept here, as the agent view does, which is why ["a"] on a "string" column is
  // expected back unchanged.
  for (const Case& c : cases)
    EXPECT_EQ(GetFieldValueToFilter(c.type, J(c.value), true), J(c.expected))
        << c.type << " <- " << c.value;

  // Reals on text columns are written with 17 significant digits.
  EXPECT_EQ(GetFieldValueToFilter("string", JSONObject(0.1), true).toString(),
            boost::lexical_cast<std::string>(0.1));
  // 2.5 has an exact binary form, so 17 digits print it as it is; 0.1 has none, hence the
  // comparison with lexical_cast above instead of a literal.
  EXPECT_EQ(GetFieldValueToFilter("string", JSONObject(2.5), true).toString(), "2.5");
  // The campaign view drops lists on text columns.
  EXPECT_EQ(GetFieldValueToFilter("string", J("[\"a\"]"), false), JSONObject(""));
}

TEST(QueryGrammarTest, TextsThatAreNoDecimalIntegerAreRefusedOnNumberColumns) {
  // A text must be a whole decimal integer even on a "numeric" column: the text "2.5" throws there
  // while the number 2.5 is kept. Leading blanks and trailing letters are not skipped. The empty
  // text is the exception and converts to 0, as the table above shows.
  for (const char* type : {"integer", "numeric"})
    for (const char* text : {"abc", "2.5", " 3", "3x"})
      EXPECT_THROW(GetFieldValueToFilter(type, JSONObject(text), true), boost::bad_lexical_cast)
          << type << " <- " << text;
}

TEST(QueryGrammarTest, EachCriteriaTestsEachTypeAsTheTableSays) {
  struct Case {
    const char* type;
    const char* criteria;
    // The row's value is raw, because the tests read it by the column's type themselves: 2.9 on an
    // "integer" column counts as 2 and equals the filter 2.
    const char* row;     // JSON
    const char* filter;  // JSON, already converted
    bool expected;
  };
  // Criteria that a type does not know fall back to equality, so "contains" with 12 and 1 on
  // integers is false. A list filter behaves differently from a single text: "equal" asks for
  // membership and the other criteria tried here for its absence, so "not_equal" does negate
  // there. In the byte-wise case the row begins with byte 195 and the upper-cased filter is 'Z',
  // 90; read as signed the first would be -61 and sort below.
  const Case cases[] = {
      // booleans only test equality, "distinct" inequality
      {"boolean", "less", "true", "true", true},
      {"boolean", "greater", "false", "true", false},
      {"boolean", "not_equal", "true", "true", true},
      {"boolean", "distinct", "true", "false", true},
      {"boolean", "distinct", "true", "true", false},
      {"boolean", "contains", "false", "false", true},
      // integers, reals read truncated
      {"integer", "less", "1", "2", true},
      {"integer", "less", "2", "2", false},
      {"integer", "less_equal", "2", "2", true},
      {"integer", "greater", "3", "2", true},
      {"integer", "greater_equal", "2", "3", false},
      {"integer", "contains", "12", "1", false},
      {"integer", "not_equal", "5", "5", true},
      {"integer", "not_equal", "5", "6", false},
      {"integer", "distinct", "5", "6", true},
      {"integer", "equal", "2.9", "2", true},
      {"integer", "whatever", "4", "4", true},
      // numeric
      {"numeric", "less", "2.2", "2.7", true},
      {"numeric", "greater_equal", "2.7", "2.7", true},
      {"numeric", "equal", "2.5", "2", false},
      {"numeric", "not_equal", "1.5", "1.5", true},
      {"numeric", "distinct", "\"x\"", "1", true},
      {"numeric", "equal", "\"x\"", "1", false},
      {"numeric", "less", "{}", "1", false},
      // texts, upper-cased, byte-wise
      {"string", "contains", "\"Annabel\"", "\"NAB\"", true},
      {"string", "contains", "\"Ann\"", "\"\"", true},
      {"string", "contains", "\"Ann\"", "\"bob\"", false},
      {"string", "equal", "\"ann\"", "\"ANN\"", true},
      {"string", "not_equal", "\"ann\"", "\"ANN\"", true},
      {"string", "distinct", "\"ann\"", "\"ANN\"", false},
      {"string", "less", "\"ab\"", "\"abc\"", true},
      {"string", "less", "\"abc\"", "\"ab\"", false},
      {"string", "greater", "\"\xc3\xa9\"", "\"z\"", true},  // bytes compare unsigned
      {"string", "less_equal", "\"b\"", "\"B\"", true},
      {"string", "greater_equal", "\"a\"", "\"b\"", false},
      {"string", "equal", "null", "\"\"", true},
      {"string", "equal", "false", "\"0\"", false},  // a boolean row reads "false"
      // a list filter on a text column
      {"string", "equal", "\"wg1\"", "[\"WG2\", \"Wg1\"]", true},
      {"string", "equal", "\"wg3\"", "[\"WG2\", \"Wg1\"]", false},
      {"string", "not_equal", "\"wg3\"", "[\"WG2\", \"Wg1\"]", true},
      {"string", "not_equal", "\"wg1\"", "[\"wg1\"]", false},
      {"string", "contains", "\"wg9\"", "[\"wg1\"]", true},
      {"string", "equal", "\"wg9\"", "[]", false},
      // list membership on the array column; names keep their case
      {"array", "equal", "[{\"name\": \"es\"}, {\"name\": \"en\"}]", "[\"fr\", \"en\"]", true},
      {"array", "equal", "[{\"name\": \"es\"}]", "[\"ES\"]", false},
      {"array", "not_equal", "[{\"name\": \"es\"}]", "[\"fr\"]", true},
      {"array", "not_equal", "[{\"name\": \"es\"}]", "[\"es\"]", false},
      {"array", "contains", "[{\"name\": \"es\"}]", "\"es\"", true},
      {"array", "equal", "[]", "[\"es\"]", false},
  };
  // Array support is on, so that "array" rows reach the test on lists of names; the next test
  // turns it off.
  for (const Case& c : cases)
    EXPECT_EQ(FilterByType(c.type, J(c.row), J(c.filter), c.criteria, true), c.expected)
        << c.type << " " << c.criteria << " row " << c.row << " filter " << c.filter;
}

TEST(QueryGrammarTest, ArrayColumnsTestAsTextsWithoutArraySupport) {
  // Without array support the row is compared as its JSON text, which is the whole list and not
  // the name es, so a filter that would match by membership fails.
  EXPECT_FALSE(FilterByType("array", J("[{\"name\": \"es\"}]"), J("[\"es\"]"), "equal", false));
}

TEST(QueryGrammarTest, CombinesOrdinaryFieldsByOperatorAndRequiredFieldsAlways) {
  // Each field: [matched, required]; the query's member order is the map's.
  struct Case {
    const char* query;
    bool andOperator;
    bool expected;
  };
  // With no ordinary field the row passes even under "or", where the running match starts as
  // false: that is why {} and the queries of required fields alone expect true. A matching
  // required field does not help an "or" either: with "a" failing and "r" matching, only "a"
  // enters the combination and the row is dropped.
  const Case cases[] = {
      {"{}", false, true},
      {"{\"a\": [true, false], \"b\": [false, false]}", false, true},
      {"{\"a\": [true, false], \"b\": [false, false]}", true, false},
      {"{\"a\": [true, false], \"b\": [true, false]}", true, true},
      {"{\"a\": [false, false], \"b\": [false, false]}", false, false},
      // a required field that fails drops the row under either operator
      {"{\"a\": [true, false], \"r\": [false, true]}", false, false},
      {"{\"a\": [true, false], \"r\": [false, true]}", true, false},
      // required fields alone: the row passes when they all match
      {"{\"r\": [true, true], \"s\": [true, true]}", false, true},
      {"{\"r\": [true, true], \"s\": [true, true]}", true, true},
      // a matching required field and a failing ordinary field under "or"
      {"{\"a\": [false, false], \"r\": [true, true]}", false, false},
      {"{\"a\": [true, false], \"r\": [true, true]}", true, true},
  };
  for (const Case& c : cases) {
    const bool passed = CombineQueryFields(
        J(c.query), c.andOperator, [](const std::string&, const JSONObject& v, bool& required) {
          // Each pair dictates what the evaluation reports, so no real filter takes part and only
          // the combination is under test.
          required = v[1].toBool();
          return v[0].toBool();
        });
    EXPECT_EQ(passed, c.expected) << c.query << (c.andOperator ? " and" : " or");
  }
}

// The early return matters because evaluating a field may be costly, and a second call here would
// show up as a count of 2. Both queries rely on "a" being walked before "b".
TEST(QueryGrammarTest, StopsAtTheFirstFailingRequiredFieldOrFalseAnd) {
  int evaluated = 0;
  auto count = [&evaluated](const std::string&, const JSONObject& v, bool& required) {
    ++evaluated;
    required = v[1].toBool();
    return v[0].toBool();
  };
  // "a" is required and fails, which ends the walk under "or" as well, although "b" would have
  // matched.
  CombineQueryFields(J("{\"a\": [false, true], \"b\": [true, false]}"), false, count);
  EXPECT_EQ(evaluated, 1);
  // The lambda holds the counter by reference, so without this reset the second check would read
  // 2.
  evaluated = 0;
  CombineQueryFields(J("{\"a\": [false, false], \"b\": [true, false]}"), true, count);
  EXPECT_EQ(evaluated, 1);
}

TEST(QueryGrammarTest, DropsNullAndEmptyTextQueryFieldsOnly) {
  // 0, false, [] and {} are values to filter by and must survive. Only the member itself is looked
  // at: "g" stays although its inner "value" is the empty text.
  const JSONObject query = QueryFieldsWithoutEmpty(
      J("{\"query\": {\"a\": null, \"b\": \"\", \"c\": 0, \"d\": false, \"e\": [], \"f\": {},"
        " \"g\": {\"criteria\": \"contains\", \"value\": \"\"}}}"));
  EXPECT_EQ(query, J("{\"c\": 0, \"d\": false, \"e\": [], \"f\": {},"
                     " \"g\": {\"criteria\": \"contains\", \"value\": \"\"}}"));
  // The result is an empty object and not null, so it can be walked like any other query and lets
  // each row pass.
  EXPECT_EQ(QueryFieldsWithoutEmpty(J("{}")), JSONObject::MakeObject());
  EXPECT_EQ(QueryFieldsWithoutEmpty(J("{\"query\": \"x\"}")), JSONObject::MakeObject());
}

TEST(QueryGrammarTest, ReadsTheObjectFormOfAField) {
  // A plain value has no criteria of its own, so it takes the root one, and ownCriteria tells the
  // caller that it did.
  FieldFilter scalar = ReadFieldFilter(JSONObject("ann"), "contains");
  EXPECT_EQ(scalar.criteria, "contains");
  EXPECT_EQ(scalar.value, JSONObject("ann"));
  EXPECT_FALSE(scalar.ownCriteria);

  FieldFilter object = ReadFieldFilter(
      J("{\"criteria\": \"equal\", \"value\": [\"a\"], \"slice\": \"Last15\"}"), "contains");
  EXPECT_EQ(object.criteria, "equal");
  EXPECT_TRUE(object.ownCriteria);
  EXPECT_EQ(object.value, J("[\"a\"]"));  // a list value stays one value
  EXPECT_EQ(object.slice, "Last15");

  // Without "value" the object itself is compared.
  FieldFilter bare = ReadFieldFilter(J("{\"criteria\": \"less\"}"), "contains");
  // On a "string" column such an object then converts to the empty text, as any object does.
  EXPECT_EQ(bare.value, J("{\"criteria\": \"less\"}"));
}

TEST(QueryGrammarTest, SortKeysOrderByTypeWithNaNFirst) {
  EXPECT_LT(CompareByBooleanField(JSONObject(false), JSONObject(true)), 0);
  EXPECT_GT(CompareByIntegerField(JSONObject(2.9), JSONObject(1)), 0);
  // Integer keys are cut before they are compared, so 2.9 and 2 tie, while on a numeric column 2.2
  // and 2.7 stay apart.
  EXPECT_EQ(CompareByIntegerField(JSONObject(2.9), JSONObject(2)), 0);
  EXPECT_LT(CompareByNumericField(JSONObject(2.2), JSONObject(2.7)), 0);
  // A text on a numeric column counts as not a number and must come before even a huge negative
  // value.
  EXPECT_LT(CompareByNumericField(JSONObject("x"), JSONObject(-1e300)), 0);
  // Two such values must tie. Plain comparisons with NaN are all false, which would make it
  // equivalent to every number and break the strict weak ordering that sorting needs.
  EXPECT_EQ(CompareByNumericField(JSONObject("x"), JSONObject("y")), 0);
  EXPECT_EQ(CompareByStringField(JSONObject("abc"), JSONObject("ABC")), 0);
  EXPECT_EQ(CompareByStringField(JSONObject("ab"), JSONObject("abc")), -1);
  EXPECT_EQ(CompareByStringField(JSONObject("b"), JSONObject("a")), 1);
  // Shows that upper-casing comes before comparing: '_' is 95, above 'A' at 65 but below 'a' at
  // 97, so the raw texts would order the other way.
  EXPECT_EQ(CompareByStringField(JSONObject("_"), JSONObject("a")), 1);  // '_' after 'A'
}

TEST(QueryGrammarTest, ReadsSortFieldsWithTheShortNameDefault) {
  // Absent, empty and null all mean that no order was asked for.
  for (const char* filterData : {"{}", "{\"sortBy\": []}", "{\"sortBy\": null}"}) {
    const std::vector<SortField> fields = ReadSortFields(J(filterData));
    ASSERT_EQ(fields.size(), 1u) << filterData;
    EXPECT_EQ(fields[0].column, "ShortName");
    EXPECT_FALSE(fields[0].desc);
  }
  // The listed order is kept, a missing "desc" means ascending, and the size of 2 shows that
  // ShortName is not added to an explicit list.
  const std::vector<SortField> fields = ReadSortFields(
      J("{\"sortBy\": [{\"column\": \"LogTime\", \"desc\": true}, {\"column\": \"Id\"}]}"));
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].column, "LogTime");
  EXPECT_TRUE(fields[0].desc);
  EXPECT_EQ(fields[1].column, "Id");
  EXPECT_FALSE(fields[1].desc);
}

// The ids of the rows a page takes from `rowCount` rows named r0, r1, ...
std::vector<std::string> Page(const std::string& filterData, size_t rowCount) {
  const Paging paging = ReadPaging(J(filterData));
  std::vector<std::string> ids;
  // Row i is named after its index, so the expected ids can be computed from a first index and a
  // count.
  for (size_t i = 0; i < rowCount; ++i) ids.push_back("r" + std::to_string(i));
  std::vector<std::string> taken;
  // The first callback is asked for ids only while a "last" cursor is still being looked for; the
  // second gets the index of each row taken.
  WalkPage(
      paging, rowCount, [&](size_t i) -> const std::string& { return ids[i]; },
      [&](size_t i) { taken.push_back(ids[i]); });
  return taken;
}

TEST(QueryGrammarTest, PagesByLimitNumberPageAndLastCursor) {
  struct Case {
    const char* filterData;
    size_t first;  // index of the first row taken
    size_t count;
  };
  // Each case pages 45 rows. Page 3 of 20 starts at (3 - 1) * 20 = 40 and has 5 rows left; page 4
  // would start at 60. With limit 0 each page starts at 0, whereas limit -3 on page 2 gives the
  // start -3, which counts as beyond the rows. For limit 2^32 and page 2^32 + 1 the product is
  // 2^64, which would wrap to 0 in 64 bits and wrongly yield the first page.
  const Case cases[] = {
      {"{}", 0, 20},
      {"{\"numberPage\": 0}", 0, 20},
      {"{\"numberPage\": 1}", 0, 20},
      {"{\"numberPage\": 2}", 20, 20},
      {"{\"numberPage\": 3}", 40, 5},
      {"{\"numberPage\": 4}", 0, 0},
      {"{\"numberPage\": -5}", 0, 20},
      {"{\"limit\": 0}", 0, 45},
      {"{\"limit\": 0, \"numberPage\": 9}", 0, 45},
      {"{\"limit\": -3}", 0, 45},
      {"{\"limit\": -3, \"numberPage\": 2}", 0, 0},
      {"{\"limit\": 7, \"numberPage\": 3}", 14, 7},
      {"{\"limit\": \"7\", \"numberPage\": \"3\"}", 14, 7},
      // values far beyond 32 bits neither wrap nor overflow
      {"{\"limit\": 3000000000}", 0, 45},
      {"{\"limit\": 9223372036854775807, \"numberPage\": 2}", 0, 0},
      {"{\"limit\": 18446744073709551615, \"numberPage\": 2}", 0, 0},
      {"{\"limit\": 2, \"numberPage\": 9223372036854775807}", 0, 0},
      {"{\"limit\": 4294967296, \"numberPage\": 4294967297}", 0, 0},
      {"{\"limit\": 1e300, \"numberPage\": 1e300}", 0, 0},
      {"{\"limit\": 1e300}", 0, 45},
      {"{\"limit\": 2147483648, \"numberPage\": 2}", 0, 0},
      // the cursor: rows after the one whose id equals it exactly
      {"{\"last\": \"r9\", \"limit\": 3}", 10, 3},
      {"{\"last\": \"r43\"}", 44, 1},
      {"{\"last\": \"r44\"}", 0, 0},
      {"{\"last\": \"R9\"}", 0, 0},
      {"{\"last\": \"nope\"}", 0, 0},
      // the cursor is looked for from the page's start on
      {"{\"last\": \"r2\", \"limit\": 5, \"numberPage\": 2}", 0, 0},
      {"{\"last\": \"r6\", \"limit\": 5, \"numberPage\": 2}", 7, 5},
  };
  for (const Case& c : cases) {
    // A count of 0 leaves this list empty, whatever the first index says.
    std::vector<std::string> expected;
    for (size_t i = c.first; i < c.first + c.count; ++i) expected.push_back("r" + std::to_string(i));
    EXPECT_EQ(Page(c.filterData, 45), expected) << c.filterData;
  }
}

TEST(QueryGrammarTest, RowsNeededCoverThePageOnly) {
  // The default numberPage of 0 counts as the first page, so 20 rows are needed and not none.
  EXPECT_EQ(RowsNeeded(ReadPaging(J("{}")), 1000), 20u);
  // Rows are counted from the very first one, so page 3 needs 3 * 20 = 60 sorted rows, capped
  // below by the 50 that exist.
  EXPECT_EQ(RowsNeeded(ReadPaging(J("{\"numberPage\": 3}")), 1000), 60u);
  EXPECT_EQ(RowsNeeded(ReadPaging(J("{\"numberPage\": 3}")), 50), 50u);
  EXPECT_EQ(RowsNeeded(ReadPaging(J("{\"limit\": 0}")), 1000), 1000u);
  // The cursor's row may stand anywhere in the order, so the limit of 20 cannot shorten the sort.
  EXPECT_EQ(RowsNeeded(ReadPaging(J("{\"last\": \"x\"}")), 1000), 1000u);
  EXPECT_EQ(RowsNeeded(ReadPaging(J("{\"limit\": 9223372036854775807}")), 1000), 1000u);
  // The page number is clamped to the largest 64-bit value; five times that would overflow, yet
  // the answer must still be the row count.
  EXPECT_EQ(RowsNeeded(ReadPaging(J("{\"limit\": 5, \"numberPage\": 1e300}")), 1000), 1000u);
}

}  // namespace
