/*
 * Checks Diff in two ways. The table-driven test parses a pair of texts, compares the top state
 * with what operator== says, and then looks up the state at each listed path. The single test
 * after it checks the values held in the result and that an operand keeps its own state.
 */
#include "JSONObject.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef JSONObject J;

// Each row: base, other, the expected top state, and expected states of paths
// in the result ("" is the top, "a.b" a member, "a.1" an array position).
struct DiffRow {
  const char* name;
  const char* base;
  const char* other;
  std::vector<std::pair<std::string, J::JSONDiffState>> states;
};

const J& At(const J& value, const std::string& path) {
  const J* at = &value;
  size_t start = 0;
  // For "b.c.1" the steps are "b", "c" and "1", with start going 0, 2, 4 and then 5, the path's
  // size, which ends the loop. An empty path skips the loop and returns the top.
  while (start < path.size()) {
    size_t dot = path.find('.', start);
    std::string step = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // The container met decides how a step is read: a position in an array, otherwise a member
    // name. An absent name reads as Null, while a position out of range throws TypeError.
    at = at->GetType() == J::JST_ARRAY ? &(*at)[std::stoi(step)] : &(*at)[step];
    start = dot == std::string::npos ? path.size() : dot + 1;
  }
  return *at;
}

// A text without a first character stands for "no value" and never reaches the parser.
J Parse(const char* text) { return *text ? J::StaticParse(text) : J(); }

class JSONDiff : public ::testing::TestWithParam<DiffRow> {};

TEST_P(JSONDiff, StatesOnEveryValue) {
  const DiffRow& row = GetParam();
  J base = Parse(row.base);
  J other = Parse(row.other);
  J diff = base.Diff(other);
  // The expected top state comes from equality and not from the row, so Diff and operator== are
  // held to the same answer.
  EXPECT_EQ(base == other ? J::JSDS_NONE : J::JSDS_UPDATED, diff.GetDiffState());
  for (const auto& expected : row.states) {
    EXPECT_EQ(expected.second, At(diff, expected.first).GetDiffState()) << expected.first;
  }
}

// DeepScalarChanged shows a change travelling up: c goes from 1 to 2, so c, b and a are all
// UPDATED. ArrayShrinks shows that the result can be longer than other: 3 is kept at position 2 as
// DELETED.
INSTANTIATE_TEST_SUITE_P(
    Pairs, JSONDiff,
    ::testing::Values(
        DiffRow{"EqualObjects", R"({"a":1,"b":{"c":[1,2]}})", R"({"a":1,"b":{"c":[1,2]}})",
                {{"a", J::JSDS_NONE}, {"b.c.1", J::JSDS_NONE}}},
        DiffRow{"MemberAdded", R"({"a":1})", R"({"a":1,"n":{"x":true}})",
                {{"a", J::JSDS_NONE}, {"n", J::JSDS_ADDED}, {"n.x", J::JSDS_ADDED}}},
        DiffRow{"MemberDeleted", R"({"a":1,"g":[5]})", R"({"a":1})",
                {{"g", J::JSDS_DELETED}, {"g.0", J::JSDS_DELETED}}},
        DiffRow{"DeepScalarChanged", R"({"a":{"b":{"c":1}}})", R"({"a":{"b":{"c":2}}})",
                {{"a", J::JSDS_UPDATED}, {"a.b", J::JSDS_UPDATED}, {"a.b.c", J::JSDS_UPDATED}}},
        DiffRow{"IntAgainstReal", R"({"a":1})", R"({"a":1.0})", {{"a", J::JSDS_UPDATED}}},
        DiffRow{"ObjectBecomesScalar", R"({"a":{"b":1}})", R"({"a":"x"})",
                {{"a", J::JSDS_UPDATED}}},
        DiffRow{"ArrayGrows", "[1,2]", "[1,2,{\"k\":0}]",
                {{"0", J::JSDS_NONE}, {"2", J::JSDS_ADDED}, {"2.k", J::JSDS_ADDED}}},
        DiffRow{"ArrayShrinks", "[1,2,3]", "[1,5]",
                {{"1", J::JSDS_UPDATED}, {"2", J::JSDS_DELETED}}},
        DiffRow{"FromNothing", "", R"({"a":{"b":1}})", {{"a", J::JSDS_ADDED}, {"a.b", J::JSDS_ADDED}}},
        DiffRow{"ToNothing", R"({"a":1})", "", {{"a", J::JSDS_DELETED}}},
        DiffRow{"NothingToNothing", "", "", {}},
        DiffRow{"EmptyObjects", "{}", "{}", {}},
        DiffRow{"EmptyToEmptyArray", "{}", "[]", {}},
        DiffRow{"EqualStrings", "\"a\\u0000b\"", "\"a\\u0000b\"", {}},
        DiffRow{"StringsDifferAfterZero", "\"a\\u0000b\"", "\"a\\u0000c\"", {}}),
    [](const ::testing::TestParamInfo<DiffRow>& info) { return std::string(info.param.name); });

TEST(JSONDiffTest, ResultShowsNewValuesAndKeepsDeletedOnes) {
  J base = J::StaticParse(R"({"keep":1,"old":"x","set":{"v":1}})");
  J other = J::StaticParse(R"({"keep":1,"new":[true],"set":{"v":2}})");
  J diff = base.Diff(other);
  // diff is not const, so indexing a missing name would add a null member; the value checks still
  // catch that, since null reads as 0, an empty text or false.
  EXPECT_EQ(1, diff["keep"].toInt());
  EXPECT_EQ("x", diff["old"].toString());
  EXPECT_EQ(J::JSDS_DELETED, diff["old"].GetDiffState());
  EXPECT_TRUE(diff["new"][0].toBool());
  EXPECT_EQ(2, diff["set"]["v"].toInt());
  // keep, new and set come from other, and old is carried over from base.
  EXPECT_EQ(4u, diff.Size());
  // The operands keep their own states.
  EXPECT_EQ(J::JSDS_NONE, other["new"].GetDiffState());
}

}  // namespace
