/*
 * Holds JSONText::Check against JSONObject::StaticParse on the same texts. For refused texts, the
 * message and offset thrown by StaticParse serve as the expectation, so a change in just one of
 * the two readers fails. For accepted texts, the kept text, the root type and the value from Parse
 * are compared.
 */
#include "JSONText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The check stands in for a parse wherever a value is handed on as text, so
// it must refuse exactly what StaticParse refuses, in the same words.
TEST(JSONTextTest, RefusesWhatStaticParseRefusesWithTheSameErrorAndOffset) {
  const std::string texts[] = {
      "",
      "   ",
      "{\"a\": 1,}",
      "[1, 2",
      "{\"a\": 1} x",
      "1e999",
      "-1e400",
      std::string(513, '[') + std::string(513, ']'),
      std::string("[1, 2]\0[3]", 10),
      std::string("\"a\0b\"", 5),
      "{\"a\": \"\\ud800\"}",
      "nul",
      "\"\x01\"",
  };
  for (const std::string& text : texts) {
    // Cut to 40 characters, so the rows with hundreds of brackets do not flood the failure output.
    SCOPED_TRACE(text.substr(0, 40));
    std::string expected;
    size_t position = 0;
    try {
      JSONObject::StaticParse(text);
      // FAIL leaves the whole test, as there is nothing to compare Check with; ADD_FAILURE below
      // goes on to the next text.
      FAIL() << "StaticParse accepted it";
    } catch (const JSONObject::ParseError& error) {
      expected = error.what();
      position = error.Position();
    }
    try {
      JSONText::Check(text);
      ADD_FAILURE() << "Check accepted it";
    } catch (const JSONObject::ParseError& error) {
      EXPECT_EQ(expected, error.what());
      EXPECT_EQ(position, error.Position());
    }
  }
}

TEST(JSONTextTest, KeepsTheTextOfAValidValueAndKnowsItsType) {
  const struct {
    std::string text;
    JSONObject::JSONType type;
  } cases[] = {
      {" {\"a\": [1, {\"b\": null}], \"c\\u0000d\": \"\xff\"} ", JSONObject::JST_OBJ},
      {"[{\"a\": 1}]", JSONObject::JST_ARRAY},
      {"\"text\"", JSONObject::JST_STRING},
      {"-12.5e3", JSONObject::JST_INT},
      {"18446744073709551615", JSONObject::JST_INT},
      {"false", JSONObject::JST_BOOL},
      {"null", JSONObject::JST_NULL},
      {std::string(512, '[') + std::string(512, ']'), JSONObject::JST_ARRAY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const JSONText checked = JSONText::Check(c.text);
    // The spaces around the first row's object must survive: the text is kept untrimmed.
    EXPECT_EQ(c.text, checked.Text());
    EXPECT_EQ(c.type, checked.RootType());
    EXPECT_EQ(JSONObject::StaticParse(c.text), checked.Parse());
  }
  EXPECT_TRUE(JSONText().Parse().IsNull());
}

}  // namespace
