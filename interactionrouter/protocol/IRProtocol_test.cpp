/*
 * Pins down the exact greeting text and the command and reply envelopes. The greeting tests send
 * built text back through the reader and then feed it malformed input; the envelope tests compare
 * whole parsed objects, so an extra or missing field fails them as well as a wrong value.
 */
#include "IRProtocol.h"

#include <gtest/gtest.h>

using namespace IRProtocol;

TEST(GreetingTest, IsPlainConcatenationThatItsReaderReadsBack) {
  const std::string text = BuildGreeting("10.0.0.7", 8080, "CALL");
  EXPECT_EQ("{\"IP\":\"10.0.0.7\",\"port\":\"8080\",\"nodeType\":\"CALL\"}", text);
  Greeting read = ReadGreeting(text);
  EXPECT_EQ("10.0.0.7", read.ip);
  EXPECT_EQ("8080", read.port);
  EXPECT_EQ("CALL", read.nodeType);
}

TEST(GreetingTest, NothingIsEscapedSoAQuoteBreaksTheText) {
  // The quote inside the ip ends the JSON string after a, leaving b where a comma or brace must
  // follow, so the reader's parse throws.
  const std::string text = BuildGreeting("a\"b", 1, "IR");
  EXPECT_EQ("{\"IP\":\"a\"b\",\"port\":\"1\",\"nodeType\":\"IR\"}", text);
  EXPECT_THROW(ReadGreeting(text), std::exception);
}

TEST(GreetingTest, PortMayBeAnIntegerButNothingElse) {
  EXPECT_EQ("9000", ReadGreeting("{\"IP\":\"h\",\"port\":9000,\"nodeType\":\"IR\"}").port);
  // Port is the sole fault in these texts, because the absent nodeType reads as empty. The third
  // has no port at all, which fails with the same message as a wrong type.
  struct Case {
    const char* text;
  } bad[] = {{"{\"IP\":\"h\",\"port\":9.5}"}, {"{\"IP\":\"h\",\"port\":true}"},
             {"{\"IP\":\"h\"}"}, {"{\"IP\":\"h\",\"port\":[1]}"}};
  for (const Case& c : bad) {
    try {
      ReadGreeting(c.text);
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ("field 'port' must be a integer or a string", e.what()) << c.text;
    }
  }
  // The empty text fails in the parser, so just the base exception type is expected. The other two
  // parse: [1] is stopped by the object check, and the numeric IP by TextField before the valid
  // port is looked at.
  EXPECT_THROW(ReadGreeting(""), std::exception);
  EXPECT_THROW(ReadGreeting("[1]"), std::runtime_error);
  EXPECT_THROW(ReadGreeting("{\"IP\":5,\"port\":\"1\"}"), std::runtime_error);
}

TEST(EnvelopeTest, CommandCarriesTheCallersRequestIdOrNa) {
  JSONObject command = MakeCommand("Hold", "CALL");
  SetRequestId(command);
  EXPECT_EQ(JSONObject::StaticParse("{\"command\":\"Hold\",\"proxyType\":\"CALL\",\"RID\":\"n/a\"}"), command);
  // Setting the id again replaces the "n/a" stored by the first call.
  SetRequestId(command, "r-1");
  EXPECT_EQ("r-1", command["RID"].GetText());
}

TEST(EnvelopeTest, ResultsAndTheOkTest) {
  EXPECT_EQ(JSONObject::StaticParse("{\"result\":\"OK\"}"), MakeResult(kOK));
  EXPECT_EQ(JSONObject::StaticParse("{\"result\":\"FAIL\",\"reason\":\"Error running request\"}"),
            MakeResult(kFail));
  EXPECT_EQ("Error parsing json request", MakeResult(kInvalidRequest)["reason"].GetText());
  EXPECT_EQ("Connection timed out", MakeResult(kConnectionTimeout)["reason"].GetText());
  EXPECT_EQ(JSONObject::StaticParse(
                "{\"result\":\"INTERNAL_ERROR\",\"reason\":\"boom\",\"description\":\"Internal Error\"}"),
            MakeInternalError("boom"));

  // Extra fields do not matter, but the code must be the exact upper-case text. The last two rows
  // are replies that are not objects: null, which is what a failed send gives, and a bare "OK"
  // with no "result" to read.
  struct Case {
    const char* reply;
    bool ok;
  } cases[] = {{"{\"result\":\"OK\"}", true},     {"{\"result\":\"OK\",\"x\":1}", true},
               {"{\"result\":\"ok\"}", false},    {"{\"result\":\"FAIL\"}", false},
               {"{\"result\":[\"OK\"]}", false},  {"{}", false},
               {"null", false},                   {"\"OK\"", false}};
  for (const Case& c : cases) EXPECT_EQ(c.ok, IsOK(JSONObject::StaticParse(c.reply))) << c.reply;
}
