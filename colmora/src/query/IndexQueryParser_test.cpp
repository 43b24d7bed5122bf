/*
 * Checks that an index query such as "age >= 18" becomes the column names, operators and value
 * bytes of a Cassandra index query, and that text outside the grammar is refused with
 * IndexQueryParserException. Accepted queries are rows of a table run through one parameterized
 * test, and refused ones are a list run through a loop. A last test looks at the split comparisons
 * while their values are still text.
 */
#include "IndexQueryParser.h"

#include <libcassandra/util.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Colmora::IndexQueryParser;
using Colmora::IndexQueryParserException;
using org::apache::cassandra::IndexOperator;
using libcassandra::serializeLong;

struct Expected {
  std::string column;
  IndexOperator::type op;
  std::string value;  // the bytes sent: text as is, integers as serializeLong
};

// The expressions stand in the order of the query's comparisons, because the test compares them
// index by index.
struct ParseCase {
  const char* query;
  std::vector<Expected> expressions;
};

class ParsesQuery : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsesQuery, IntoOneExpressionPerComparison) {
  const ParseCase& row = GetParam();
  auto query = IndexQueryParser::parse(row.query);
  const auto& expressions = query->getExpressions();
  // A wrong count ends the test here, so the loop below cannot index past the end of
  // row.expressions.
  ASSERT_EQ(row.expressions.size(), expressions.size()) << row.query;
  for (size_t i = 0; i < expressions.size(); ++i) {
    EXPECT_EQ(row.expressions[i].column, expressions[i].column_name) << row.query;
    EXPECT_EQ(row.expressions[i].op, expressions[i].op) << row.query;
    EXPECT_EQ(row.expressions[i].value, expressions[i].value) << row.query;
  }
}

// Quotes decide the type: n = '1' sends the single character 1, while a bare 1 goes through
// serializeLong. A bare value is read as decimal digits up to the first other character, so 12ab
// gives 12, 1.9 gives 1 and 007 gives 7.
INSTANTIATE_TEST_SUITE_P(
    Queries, ParsesQuery,
    ::testing::Values(
        ParseCase{"age >= 18", {{"age", IndexOperator::GTE, serializeLong(18)}}},
        ParseCase{"'home town' = 'St. Ives, Cornwall'", {{"home town", IndexOperator::EQ, "St. Ives, Cornwall"}}},
        ParseCase{"  a  <  1  ,  b  >  2  ",
                  {{"a", IndexOperator::LT, serializeLong(1)}, {"b", IndexOperator::GT, serializeLong(2)}}},
        ParseCase{"name == 'bob'", {{"name", IndexOperator::EQ, "bob"}}},
        ParseCase{"n = '1'", {{"n", IndexOperator::EQ, "1"}}},
        ParseCase{"n <= 12ab", {{"n", IndexOperator::LTE, serializeLong(12)}}},
        ParseCase{"n = 1.9", {{"n", IndexOperator::EQ, serializeLong(1)}}},
        ParseCase{"n = 007", {{"n", IndexOperator::EQ, serializeLong(7)}}},
        ParseCase{"n = 9223372036854775807", {{"n", IndexOperator::EQ, serializeLong(INT64_MAX)}}},
        ParseCase{"a@b/c&d#e.f:g;h_i='y'", {{"a@b/c&d#e.f:g;h_i", IndexOperator::EQ, "y"}}}));

TEST(IndexQueryParser, RefusesWhatTheGrammarOrTheIntegerReadRefuses) {
  const char* refused[] = {
      "",                        // empty
      "a = 1,",                  // trailing comma
      "a = 1 b = 2",             // two comparisons without a comma
      "a = 'open",               // unclosed quote
      "a = -1",                  // a minus sign is no term character
      "a ! 1",                   // no such operator
      "name == bob",             // a bare value must read as an integer
      "n = 9223372036854775808", // out of range
      "a | 1",                   // operators that compare nothing widen the result:
      "a |= 1",                  // refused rather than dropped
      "a ( 1, b = 2",
      "a ) 1",
  };
  for (const char* query : refused) {
    EXPECT_THROW(IndexQueryParser::parse(query), IndexQueryParserException) << query;
  }
  // EXPECT_STREQ compares the characters; EXPECT_EQ would compare two pointers.
  EXPECT_STREQ("Parser exception", IndexQueryParserException().what());
}

// The column comes back trimmed and without its quotes, but the value keeps them, since they are
// what tells text from an integer afterwards.
TEST(IndexQueryParser, SplitsAndCleans) {
  const auto comparisons = IndexQueryParser::get_expressions(" a = 1 , 'b, c' >= 'd' ");
  ASSERT_EQ(2u, comparisons.size());
  EXPECT_EQ("a", comparisons[0].column);
  EXPECT_EQ("=", comparisons[0].op);
  EXPECT_EQ("1", comparisons[0].value);
  EXPECT_EQ("b, c", comparisons[1].column);
  EXPECT_EQ(">=", comparisons[1].op);
  EXPECT_EQ("'d'", comparisons[1].value);
  // Quotes are dropped wherever they stand, not just as an outer pair.
  EXPECT_EQ("abc", IndexQueryParser::clean_quote("'a'b'c"));
}

}  // namespace
