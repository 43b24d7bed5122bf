/*
 * Checks how JSONObject values are read from text, written back, converted, compared, copied and
 * iterated. Larger sets of cases are tables whose rows run through StaticParse or a typed read,
 * with the row's text put into the failure message so that the failing row can be told apart.
 * Round trips compare exact bytes, so a change in the writer's format or in the member order shows
 * up here too. The tests build their own values, so none relies on another having run first.
 */
#include "JSONObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using std::string;

// Texts that must come back out of parse and stringify byte for byte.
struct RoundTrip {
  // Becomes the last part of the test's name through the lambda below, so it must be unique among
  // the rows and use only letters and digits, as GoogleTest demands.
  const char* name;
  string text;
  // JST_INT covers signed and unsigned 64-bit integers alike; only JST_DOUBLE marks a real.
  JSONObject::JSONType type;
};

class JSONRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(JSONRoundTrip, ParseThenStringifyGivesTheSameText) {
  const RoundTrip& row = GetParam();
  JSONObject value = JSONObject::StaticParse(row.text);
  EXPECT_EQ(row.type, value.GetType());
  EXPECT_EQ(row.text, value.Stringify());
  // Once the texts match, this reads the same text a second time, so it tests that two separately
  // built trees compare equal.
  EXPECT_EQ(value, JSONObject::StaticParse(value.Stringify()));
}

// A text can only stand here if it is already in the writer's compact form: no spaces, and object
// names in sorted order. "1e2" would fail, for example, as it comes back as "100.0".
INSTANTIATE_TEST_SUITE_P(
    Texts, JSONRoundTrip,
    ::testing::Values(
        RoundTrip{"ZeroByte", string("\"a\\u0000b\""), JSONObject::JST_STRING},
        RoundTrip{"LatinByteE9", string("\"caf\xE9\""), JSONObject::JST_STRING},
        RoundTrip{"InvalidUtf8", string("\"\xFF\xC3(\x80\""), JSONObject::JST_STRING},
        RoundTrip{"ControlEscapes", string("\"\\n\\t\\u0001\\\"\\\\\""), JSONObject::JST_STRING},
        RoundTrip{"Int64Max", "9223372036854775807", JSONObject::JST_INT},
        RoundTrip{"Int64Min", "-9223372036854775808", JSONObject::JST_INT},
        RoundTrip{"UInt64Max", "18446744073709551615", JSONObject::JST_INT},
        RoundTrip{"NegativeZero", "-0.0", JSONObject::JST_DOUBLE},
        RoundTrip{"Real", "0.1", JSONObject::JST_DOUBLE},
        RoundTrip{"Nested", "{\"a\":[1,true,null,{\"b\":\"c\"}],\"d\":{}}", JSONObject::JST_OBJ},
        RoundTrip{"EmptyArray", "[]", JSONObject::JST_ARRAY}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return string(info.param.name); });

TEST(JSONObjectTest, ParsedStringsKeepEveryByte) {
  // The length 3 is needed: built from the bare literal, the expected string would end at the zero
  // byte and be just "a".
  EXPECT_EQ(string("a\0b", 3), JSONObject::StaticParse("\"a\\u0000b\"").toString());
  EXPECT_EQ(string("caf\xE9"), JSONObject::StaticParse("\"caf\xE9\"").toString());
  // Here the zero byte starts out raw in the value. Stringify has to escape it, because a raw zero
  // byte inside a string is refused on the way back in.
  JSONObject fromBytes(string("x\0\xE9y", 4));
  EXPECT_EQ(fromBytes, JSONObject::StaticParse(fromBytes.Stringify()));
}

TEST(JSONObjectTest, IntegerLimitsReadBackExactly) {
  EXPECT_EQ(std::numeric_limits<int64_t>::max(),
            JSONObject::StaticParse("9223372036854775807").toInt64());
  // The magnitude 9223372036854775808 is one more than an int64_t can hold as a positive number,
  // so negating after a signed conversion would not work for this value.
  EXPECT_EQ(std::numeric_limits<int64_t>::min(),
            JSONObject::StaticParse("-9223372036854775808").toInt64());
  JSONObject top = JSONObject::StaticParse("18446744073709551615");
  EXPECT_TRUE(top.IsUnsigned());
  EXPECT_EQ(std::numeric_limits<uint64_t>::max(), top.toUInt64());
  // The value is 2^64 - 1; a plain cast would turn it into -1, so the signed read has to throw.
  EXPECT_THROW(top.toInt64(), JSONObject::TypeError);
  EXPECT_EQ(JSONObject(std::numeric_limits<uint64_t>::max()), top);
  // Beyond 64 bits a number can only be a real.
  EXPECT_EQ(JSONObject::JST_DOUBLE, JSONObject::StaticParse("18446744073709551616").GetType());
  // The fraction matters: "-0" without it reads as the integer 0 and loses its sign. Since -0.0 ==
  // 0.0 holds, only signbit shows that the sign survived.
  double zero = JSONObject::StaticParse("-0.0").toDouble();
  EXPECT_TRUE(zero == 0.0 && std::signbit(zero));
}

TEST(JSONObjectTest, NumbersBeyondTheDoubleRangeAreParseErrors) {
  // The largest double is about 1.7976931348623157e308. A small exponent does not make a number
  // fit: 27e307 is 2.7e308. The rows inside an array or object check that a bad number ends the
  // whole read, not just its own element.
  const string tooBig[] = {
      "10e308", "5e308", "1.8e308", "2e308", "-2e308", "27e307", "[1, 1.79769313486232e308]",
      "28225222227778772222225500000000000022550000001111111000030399735800000000303997358668e307",
      "{\"limit\": 10e308}"};
  for (const string& text : tooBig) {
    try {
      JSONObject::StaticParse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const JSONObject::ParseError& error) {
      // The handler stops the reader by returning false, which RapidJSON would report as a
      // termination; the wording looked for here comes from the separate too-big flag passed to
      // DescribeFailure.
      EXPECT_NE(string::npos, string(error.what()).find("Number too big")) << text << ": " << error.what();
    }
  }
  // At the edges of the range numbers read as the nearest double.
  struct Row {
    string text;
    double value;
  };
  // Underflow is not an error, unlike overflow: 1e-400 becomes 0.0. The second row is the largest
  // double again, written as 17 digits times 10^292.
  const Row near[] = {
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"-17976931348623157e292", -std::numeric_limits<double>::max()},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"1e-400", 0.0},
      {"123456789012345678901234567890e-29", 1.2345678901234568},
      {"0.30000000000000004", 0.30000000000000004},
  };
  for (const Row& row : near) {
    // EXPECT_EQ on purpose: EXPECT_DOUBLE_EQ tolerates a few units in the last place and would let
    // a wrong rounding pass.
    EXPECT_EQ(row.value, JSONObject::StaticParse(row.text).toDouble()) << row.text;
  }
}

TEST(JSONObjectTest, NonFiniteRealsStringifyAsNull) {
  for (double real : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_EQ("null", JSONObject(real).Stringify());
    // The member stays in the object with null as its value, and the number is lost: reading the
    // text back gives a null, not a real.
    JSONObject holder;
    holder["x"] = real;
    EXPECT_EQ("{\"x\":null}", holder.Stringify());
  }
}

TEST(JSONObjectTest, NestingIsCappedWithAParseError) {
  // 512 is JSONReading::kMaxDepth, which is itself still allowed; 513 is the first depth refused.
  // These numbers must follow the constant if it changes.
  EXPECT_NO_THROW(JSONObject::StaticParse(string(512, '[') + string(512, ']')));
  try {
    JSONObject::StaticParse(string(513, '[') + string(513, ']'));
    FAIL() << "deep nesting accepted";
  } catch (const JSONObject::ParseError& error) {
    EXPECT_NE(string::npos, string(error.what()).find("nesting"));
  }
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_THROW(JSONObject::StaticParse(string(1000000, '{')), JSONObject::ParseError);
  // No closing brackets are needed, as the limit ends the read at the 513th bracket, long before
  // the text runs out.
  EXPECT_THROW(JSONObject::StaticParse(string(1000000, '[')), JSONObject::ParseError);
}

TEST(JSONObjectTest, MalformedTextsAreRefusedWithTheirOffset) {
  struct Row {
    string text;
    size_t position;
  };
  // Offsets count bytes from 0: in {"a" 1} the reader stops at the 1, which is byte 5. The rows
  // with a zero byte need their explicit lengths. For the seven bytes of "[1]\0[2]" the reader
  // itself succeeds at offset 3, and the refusal comes from 3 differing from 7.
  const Row rows[] = {
      {"", 0},           {"{", 1},         {"[1,]", 3},         {"{\"a\" 1}", 5},
      {"nul", 3},        {"\"abc", 4},     {"1 2", 2},          {"NaN", 0},
      {"[1]x", 3},       {"\"a\x01\"", 2}, {string("[1]\0[2]", 7), 3},
      {string("\"a\0b\"", 5), 2},
  };
  for (const Row& row : rows) {
    try {
      JSONObject::StaticParse(row.text);
      ADD_FAILURE() << "accepted: " << row.text;
    } catch (const JSONObject::ParseError& error) {
      EXPECT_EQ(row.position, error.Position()) << row.text << ": " << error.what();
      EXPECT_NE(string::npos, string(error.what()).find(std::to_string(row.position)));
    }
    // The overload for bytes and a length must refuse the same rows; only the refusal is checked
    // here, not the offset.
    EXPECT_THROW(JSONObject::StaticParse(row.text.data(), row.text.size()), std::exception);
  }
}

TEST(JSONObjectTest, ParseFromBytesStopsAtTheGivenLength) {
  const char text[] = "[1,2]garbage";
  // The first five bytes are "[1,2]"; going on to the 'g' at offset 5 would be a parse error.
  EXPECT_EQ(2u, JSONObject::StaticParse(text, 5).Size());
  JSONObject value(1);
  EXPECT_THROW(value.Parse("{"), JSONObject::ParseError);
  EXPECT_EQ(JSONObject(1), value);  // a failed Parse leaves the value alone
  value.Parse("{\"a\":1,\"a\":2}");
  EXPECT_EQ(2, value["a"].toInt());  // a repeated name keeps its last value
}

// Cross-type reads.
TEST(JSONObjectTest, TypedReadsConvertOnlyWhereTheValueFits) {
  // Reals are cut toward zero, so -3.9 gives -3, where rounding down would give -4.
  EXPECT_EQ(3, JSONObject(3.9).toInt());
  EXPECT_EQ(-3, JSONObject(-3.9).toInt());
  EXPECT_DOUBLE_EQ(7.0, JSONObject(7).toDouble());
  // Null is readable as the empty or zero value of these types and does not throw.
  EXPECT_EQ(0, JSONObject::Null.toInt());
  EXPECT_EQ(0.0, JSONObject::Null.toDouble());
  EXPECT_EQ("", JSONObject::Null.toString());
  EXPECT_FALSE(JSONObject::Null.toBool());
  EXPECT_TRUE(JSONObject::Null.toArray().empty());
  EXPECT_EQ(42, JSONObject("42").toInt());
  // Too large for 32 bits, so the text must not pass through an int on its way to int64_t.
  EXPECT_EQ(-5000000000LL, JSONObject("-5000000000").toInt64());
  EXPECT_DOUBLE_EQ(2.5, JSONObject("2.5").toDouble());

  // A string counts as a number only if the whole of it is one: trailing letters, a leading space
  // or no characters at all are refused. A bool is not taken for 0 or 1 either.
  const JSONObject refused[] = {JSONObject("42x"), JSONObject(" 42"), JSONObject(""),
                                JSONObject(true), JSONObject::MakeObject(), JSONObject::MakeArray()};
  for (const JSONObject& value : refused) {
    EXPECT_THROW(value.toInt(), JSONObject::TypeError) << value.Stringify();
    EXPECT_THROW(value.toDouble(), JSONObject::TypeError) << value.Stringify();
  }
  // The C library's strtod accepts "inf", so a conversion resting on it alone would let this
  // through.
  EXPECT_THROW(JSONObject("inf").toDouble(), JSONObject::TypeError);
  // The conversion goes one way: "42" reads as a number, but a number does not read as a string or
  // a bool.
  EXPECT_THROW(JSONObject(1).toString(), JSONObject::TypeError);
  EXPECT_THROW(JSONObject(1).toBool(), JSONObject::TypeError);
  EXPECT_THROW(JSONObject("true").toBool(), JSONObject::TypeError);
  EXPECT_THROW(JSONObject(1).toArray(), JSONObject::TypeError);
  // Out of range never reaches an undefined cast.
  EXPECT_THROW(JSONObject(int64_t(1) << 40).toInt(), JSONObject::TypeError);
  // 3e9 is above the int limit of 2147483647, though it would fit an int64_t.
  EXPECT_THROW(JSONObject(3e9).toInt(), JSONObject::TypeError);
  EXPECT_THROW(JSONObject(std::nan("")).toInt64(), JSONObject::TypeError);
  EXPECT_THROW(JSONObject(1e30).toInt64(), JSONObject::TypeError);
  EXPECT_THROW(JSONObject(-1).toUInt64(), JSONObject::TypeError);
}

TEST(JSONObjectTest, ReadOnlyLookupNeverInserts) {
  JSONObject object;
  object["present"] = 1;
  // The const reference selects the read-only index; object["absent"] would pick the writing one
  // and insert the name.
  const JSONObject& view = object;
  EXPECT_TRUE(view["absent"].IsNull());
  // Comparing addresses shows that a miss returns the shared Null itself, not a new value.
  EXPECT_EQ(&JSONObject::Null, &view["absent"]);
  EXPECT_FALSE(object.Exists("absent"));
  EXPECT_EQ(1u, object.Size());
  const JSONObject number(5);
  EXPECT_TRUE(number["x"].IsNull());
  // A missing name reads as null, but a position is an error on anything that is not an array, be
  // it an object or a number.
  EXPECT_THROW(view[3], JSONObject::TypeError);
  EXPECT_THROW(number[0], JSONObject::TypeError);

  object["created"];  // the writing index creates a null member
  EXPECT_TRUE(object.Exists("created"));
  EXPECT_TRUE(object.Remove("created"));
  EXPECT_FALSE(object.Remove("created"));
  JSONObject text("t");
  // Only a null turns into an object when written by name; a string is left as it is and the index
  // throws.
  EXPECT_THROW(text["x"] = 1, JSONObject::TypeError);
  EXPECT_THROW(text.Append(1), JSONObject::TypeError);
}

TEST(JSONObjectTest, EmptinessAndSize) {
  EXPECT_TRUE(JSONObject().IsEmpty());
  EXPECT_TRUE(JSONObject::MakeObject().IsEmpty());
  EXPECT_TRUE(JSONObject::MakeArray().IsEmpty());
  // Emptiness means null or a container without elements. An empty string, 0 and false are values,
  // and the logger's metadata relies on this to keep 0 and false.
  EXPECT_FALSE(JSONObject("").IsEmpty());
  EXPECT_FALSE(JSONObject(0).IsEmpty());
  EXPECT_FALSE(JSONObject(false).IsEmpty());
  JSONObject array;
  // The first Append turns the null value into an array.
  array.Append(1);
  array.Append(JSONObject("two"));
  EXPECT_EQ(JSONObject::JST_ARRAY, array.GetType());
  EXPECT_EQ(2u, array.Size());
  EXPECT_EQ("two", array[1].toString());
  // Size counts elements, not characters, so a string has none.
  EXPECT_EQ(0u, JSONObject("abc").Size());
  EXPECT_EQ(array, JSONObject(array.toArray()));
}

TEST(JSONObjectTest, CopiesAreDeepAndEqualityIsDeep) {
  JSONObject source = JSONObject::StaticParse("{\"a\":{\"b\":[1,{\"c\":2}]}}");
  JSONObject copy = source;
  EXPECT_EQ(source, copy);
  // Different addresses prove that the child was copied; with a shared child the values would
  // compare equal as well.
  EXPECT_NE(source.begin()->second.get(), copy.begin()->second.get());
  copy["a"]["b"][1]["c"] = 3;
  EXPECT_EQ(2, source["a"]["b"][1]["c"].toInt());
  EXPECT_NE(source, copy);
  JSONObject clone = source.Clone();
  clone["a"]["x"] = true;
  EXPECT_FALSE(source["a"].Exists("x"));

  EXPECT_NE(JSONObject(1), JSONObject(1.0));  // types must match
  EXPECT_NE(JSONObject("1"), JSONObject(1));
  EXPECT_EQ(JSONObject::Null, JSONObject());
  EXPECT_NE(JSONObject::MakeObject(), JSONObject::Null);
}

TEST(JSONObjectTest, AssigningAPartOfAValueToItselfIsSafe) {
  JSONObject value = JSONObject::StaticParse("{\"a\":{\"b\":[1,2]},\"z\":0}");
  // The right side lives inside the left one, so an assignment that first cleared the old content
  // would read a destroyed value.
  value = value["a"];
  EXPECT_EQ(JSONObject::StaticParse("{\"b\":[1,2]}"), value);
  // The same trap for the move: value is now {"b":[1,2]} and owns the array that is being moved
  // into it.
  value = std::move(value["b"]);
  EXPECT_EQ(JSONObject::StaticParse("[1,2]"), value);
  value = value;
  EXPECT_EQ(2u, value.Size());
}

TEST(JSONObjectTest, IterationOverNonObjectsIsEmpty) {
  JSONObject number(4);
  // Equal iterators let a range-for run over a number without a type check; the body is just not
  // entered.
  EXPECT_TRUE(number.begin() == number.end());
  const JSONObject& view = number;
  EXPECT_TRUE(view.BeginIterator() == view.EndIterator());
  // The text has y before x, but members iterate in name order, so the order of the text is not
  // kept.
  JSONObject object = JSONObject::StaticParse("{\"y\":2,\"x\":1}");
  std::string names;
  for (const JSONObject::Member& member : object) {
    names += member.first + "=" + member.second->Stringify() + ";";
  }
  EXPECT_EQ("x=1;y=2;", names);
}

TEST(JSONObjectTest, DiffStateTravelsWithCopies) {
  JSONObject value(1);
  EXPECT_EQ(JSONObject::JSDS_NONE, value.GetDiffState());
  value.SetDiffState(JSONObject::JSDS_UPDATED);
  EXPECT_EQ(JSONObject::JSDS_UPDATED, JSONObject(value).GetDiffState());
}

TEST(JSONObjectTest, Base64) {
  struct Row {
    string bytes, text;
  };
  // One, two and three bytes cover the padding cases "==", "=" and none. The bytes 00 FF E9 split
  // into the six-bit groups 0, 15, 63 and 41, which give "AP/p".
  const Row rows[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                      {"foo", "Zm9v"},  {"foobar", "Zm9vYmFy"}, {string("\0\xFF\xE9", 3), "AP/p"}};
  for (const Row& row : rows) {
    EXPECT_EQ(row.text, JSONObject::toBase64(row.bytes));
    EXPECT_EQ(row.bytes, JSONObject::fromBase64(row.text));
  }
  // A line break is skipped, and the first '=' ends the data, so what follows it is not looked at.
  // The same '*' before any padding is an error.
  EXPECT_EQ("foobar", JSONObject::fromBase64("Zm9v\nYmFy"));
  EXPECT_EQ("fo", JSONObject::fromBase64("Zm8=trailing*ignored"));
  EXPECT_THROW(JSONObject::fromBase64("Zm*v"), JSONObject::ParseError);
}

}  // namespace
