/*
 * Runs the conversions between JSON and Lua over tables of cases and checks the tree path and the
 * direct text path against each other. One table converts Lua expressions to JSON and compares
 * text and type. The other pushes JSON text as Lua values and judges them with a Lua expression.
 * Cases expected to raise a Lua error go through small C functions under lua_pcall, because an
 * error with no protected call around it would end the process. The remaining tests cover nesting
 * limits, conversions started from metamethods, parse error messages and names holding zero bytes.
 */
#include "LuaJSON.h"

#include "testing/SameLuaValue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::string;

// Owns one Lua state with the standard libraries open. It converts to lua_State*, so it can be
// passed straight to the Lua API, and the state is closed at scope end even when a failed ASSERT
// returns early.
class LuaState {
public:
  LuaState() : m_state(luaL_newstate()) { luaL_openlibs(m_state); }
  ~LuaState() { lua_close(m_state); }
  operator lua_State*() const { return m_state; }

  // Runs a chunk that returns one value and leaves that value on the stack.
  void Eval(const string& chunk) {
    // A failed ASSERT returns from Eval only, not from the test that called it; the test then goes
    // on with the error message on the stack in place of the value.
    ASSERT_EQ(0, luaL_loadstring(m_state, chunk.c_str())) << lua_tostring(m_state, -1);
    ASSERT_EQ(0, lua_pcall(m_state, 0, 1, 0)) << lua_tostring(m_state, -1);
  }

private:
  lua_State* m_state;
};

// Lua functions over the conversions, holding no C++ object while one of
// them may raise an error.
int ToJSONText(lua_State* L) {
  // An error raised by the conversion leaves this frame before value and text are constructed, so
  // it skips neither destructor.
  JSONObject value = LuaTable2JSON(L, 1);
  string text = value.Stringify();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int ToJSONTextDirect(lua_State* L) {
  LuaTable2JSONText(L, 1);
  return 1;
}

// Takes the JSONObject by address as light userdata. The object stays in the frame that made the
// protected call, so an error raised here jumps past nothing that needs destroying.
int FromJSONText(lua_State* L) {
  JSONObject* value = static_cast<JSONObject*>(lua_touserdata(L, 1));
  JSON2LuaTable(L, *value);
  return 1;
}

struct LuaToJSON {
  const char* name;
  const char* lua;
  const char* json;
  // Tells apart values that are written alike: infinity and nil both give null, but the first is
  // JST_DOUBLE in the tree and the second JST_NULL.
  JSONObject::JSONType type;
};

class LuaToJSONTest : public ::testing::TestWithParam<LuaToJSON> {};

TEST_P(LuaToJSONTest, Converts) {
  const LuaToJSON& row = GetParam();
  LuaState L;
  L.Eval(string("return ") + row.lua);
  int top = lua_gettop(L);
  JSONObject value = LuaTable2JSON(L, top);
  EXPECT_EQ(top, lua_gettop(L));
  EXPECT_EQ(row.type, value.GetType());
  EXPECT_EQ(string(row.json, row.json + strlen(row.json)), value.Stringify());
  EXPECT_EQ(value.Stringify(), LuaTable2JSON(L, -1).Stringify());  // relative positions too
  // Covers an absolute and a relative index. With one value on the stack, -1 resolves to 1 - 1 + 1
  // = 1, and this must happen before the conversion pushes its own working values.
  for (int index : {top, -1}) {
    LuaTable2JSONText(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    EXPECT_EQ(value.Stringify(), string(text, length)) << "direct, index " << index;
    lua_pop(L, 1);
  }
  EXPECT_EQ(top, lua_gettop(L));
}

// 2^31 - 1 passes AsInt32 and is written as an integer, while 2^31 is one above the limit and is
// written as the real 2147483648.0. The shared table is accepted because a table leaves the path
// once it is converted, so only an ancestor counts as a cycle. The metamethod row stores no
// elements: lookups give 10, 20 and then nil for key 3, which ends the array.
INSTANTIATE_TEST_SUITE_P(
    Cases, LuaToJSONTest,
    ::testing::Values(
        LuaToJSON{"EmptyTableIsObject", "{}", "{}", JSONObject::JST_OBJ},
        LuaToJSON{"ArrayStopsAtFirstNil", "{1, 2, nil, 4}", "[1,2]", JSONObject::JST_ARRAY},
        LuaToJSON{"ArrayDropsStringKeys", "{1, 2, a = 'x'}", "[1,2]", JSONObject::JST_ARRAY},
        LuaToJSON{"NoElementOneIsObject", "{[2] = 1, [3] = 2}", "{}", JSONObject::JST_OBJ},
        LuaToJSON{"WholeRealIsInteger", "3.0", "3", JSONObject::JST_INT},
        LuaToJSON{"Int32Min", "-2^31", "-2147483648", JSONObject::JST_INT},
        LuaToJSON{"Int32Max", "2^31 - 1", "2147483647", JSONObject::JST_INT},
        LuaToJSON{"TwoPow31IsReal", "2^31", "2147483648.0", JSONObject::JST_DOUBLE},
        LuaToJSON{"FractionIsReal", "0.5", "0.5", JSONObject::JST_DOUBLE},
        LuaToJSON{"HugeIsReal", "1e300", "1e300", JSONObject::JST_DOUBLE},
        LuaToJSON{"NegativeZeroIsZero", "-0", "0", JSONObject::JST_INT},
        LuaToJSON{"InfinityIsRealWrittenNull", "1/0", "null", JSONObject::JST_DOUBLE},
        LuaToJSON{"NaNIsRealWrittenNull", "0/0", "null", JSONObject::JST_DOUBLE},
        LuaToJSON{"ZeroBytesKept", "'a\\0b'", "\"a\\u0000b\"", JSONObject::JST_STRING},
        LuaToJSON{"ByteE9Kept", "'caf\\233'", "\"caf\xE9\"", JSONObject::JST_STRING},
        LuaToJSON{"Boolean", "false", "false", JSONObject::JST_BOOL},
        LuaToJSON{"Nil", "nil", "null", JSONObject::JST_NULL},
        LuaToJSON{"Function", "print", "null", JSONObject::JST_NULL},
        LuaToJSON{"Thread", "coroutine.create(function() end)", "null", JSONObject::JST_NULL},
        LuaToJSON{"Userdata", "newproxy()", "null", JSONObject::JST_NULL},
        LuaToJSON{"FunctionMembersAreNull", "{f = print}", "{\"f\":null}", JSONObject::JST_OBJ},
        LuaToJSON{"NumericTextKeyStaysText", "{['1'] = 5}", "{\"1\":5}", JSONObject::JST_OBJ},
        LuaToJSON{"KeyWithZeroByte", "{['a\\0b'] = 1}", "{\"a\\u0000b\":1}", JSONObject::JST_OBJ},
        LuaToJSON{"OtherKeysSkipped", "{[true] = 1, [2.5] = 2, k = 3}", "{\"k\":3}", JSONObject::JST_OBJ},
        LuaToJSON{"Nested", "{a = {b = {1, 'x', {}}}, n = 1.5}", "{\"a\":{\"b\":[1,\"x\",{}]},\"n\":1.5}",
                  JSONObject::JST_OBJ},
        LuaToJSON{"SharedTableIsNoCycle", "(function() local s = {1} return {a = s, b = {s}} end)()",
                  "{\"a\":[1],\"b\":[[1]]}", JSONObject::JST_OBJ},
        LuaToJSON{"IndexMetamethodMakesArray",
                  "setmetatable({}, {__index = function(t, k) if k <= 2 then return k * 10 end end})",
                  "[10,20]", JSONObject::JST_ARRAY}),
    [](const ::testing::TestParamInfo<LuaToJSON>& info) { return string(info.param.name); });

struct JSONToLua {
  const char* name;
  // A std::string, since some rows are built by repetition, such as the 100000-byte text. It must
  // be valid JSON, because StaticParse throws otherwise.
  string json;
  const char* check;  // a Lua expression over the pushed value v
};

class JSONToLuaTest : public ::testing::TestWithParam<JSONToLua> {};

TEST_P(JSONToLuaTest, Converts) {
  const JSONToLua& row = GetParam();
  LuaState L;
  JSONObject value = JSONObject::StaticParse(row.json);
  int top = lua_gettop(L);
  JSON2LuaTable(L, value);
  // Holds for the text null as well, which pushes a nil rather than nothing.
  ASSERT_EQ(top + 1, lua_gettop(L));
  ASSERT_TRUE(JSONText2LuaTable(L, row.json.c_str(), row.json.size()));
  ASSERT_EQ(top + 2, lua_gettop(L));
  // Must come before the loop below, which takes both values off the stack.
  EXPECT_TRUE(SameLuaValue(L, -1, -2)) << "the direct path differs";
  // lua_setglobal pops its value, so the first pass tests the direct result on top and the second
  // the tree result beneath it. Setting v anew in each pass also lets a check overwrite v, as the
  // DeepestParsable row does.
  for (int i = 0; i < 2; ++i) {
    lua_setglobal(L, "v");
    L.Eval(string("return ") + row.check);
    EXPECT_TRUE(lua_toboolean(L, -1)) << row.check << (i == 0 ? " (direct)" : " (tree)");
    lua_pop(L, 1);
  }
}

// Lua treats 0 and -0 as equal, so the zero rows divide by the value: -0 is read as an integer and
// gives 1/0, while -0.0 keeps its sign and gives -1/0. The largest unsigned 64-bit integer has no
// exact double and rounds to 2^64. The border row matters because the length of a table with holes
// depends on its internal layout, not just on its elements.
INSTANTIATE_TEST_SUITE_P(
    Cases, JSONToLuaTest,
    ::testing::Values(
        JSONToLua{"EmptyObject", "{}", "type(v) == 'table' and next(v) == nil"},
        JSONToLua{"ArrayFromOne", "[\"a\",\"b\"]", "v[1] == 'a' and v[2] == 'b' and v[0] == nil and #v == 2"},
        JSONToLua{"NullLeavesHole", "[1,null,3]", "v[1] == 1 and v[2] == nil and v[3] == 3 and #v == 3"},
        JSONToLua{"HolesKeepTheBorder", "[[1,null],[null,null,3],[null]]",
                  "#v[1] == 1 and #v[2] == 3 and #v[3] == 0"},
        JSONToLua{"RepeatedNameLastWins", "{\"a\":1,\"a\":2,\"b\":3,\"b\":null}", "v.a == 2 and v.b == nil"},
        JSONToLua{"NegativeIntegerZeroIsZero", "-0", "1 / v == 1/0"},
        JSONToLua{"LongText", "\"" + string(100000, 'x') + "\"", "#v == 100000"},
        JSONToLua{"NullMemberNoKey", "{\"a\":null,\"b\":1}", "next(v) == 'b' and next(v, 'b') == nil"},
        JSONToLua{"NumericNameStaysText", "{\"1\":true}", "v['1'] == true and v[1] == nil"},
        JSONToLua{"Int32Limits", "[2147483647,-2147483648]", "v[1] == 2147483647 and v[2] == -2^31"},
        JSONToLua{"EpochMillisKept", "1700000000123", "v == 1700000000123"},
        JSONToLua{"Int64MinKept", "-9223372036854775808", "v == -2^63"},
        JSONToLua{"UInt64MaxAsNumber", "18446744073709551615", "v == 2^64"},
        JSONToLua{"Reals", "[0.5,1e300,-0.0]", "v[1] == 0.5 and v[2] == 1e300 and 1 / v[3] == -1/0"},
        JSONToLua{"ZeroByteText", "\"a\\u0000b\"", "v == 'a\\0b' and #v == 3"},
        JSONToLua{"NameCutAtZeroByte", "{\"a\\u0000b\":1}", "v.a == 1 and next(v, 'a') == nil"},
        JSONToLua{"Booleans", "[true,false]", "v[1] == true and v[2] == false"},
        JSONToLua{"Null", "null", "v == nil"},
        JSONToLua{"Nested", "[[1,[2]],{\"x\":{\"y\":\"z\"}}]", "v[1][2][1] == 2 and v[2].x.y == 'z'"},
        JSONToLua{"DeepestParsable", string(512, '[') + string(512, ']'),
                  "(function() local d = 0 while type(v) == 'table' do d = d + 1 v = v[1] end "
                  "return d == 512 end)()"}),
    [](const ::testing::TestParamInfo<JSONToLua>& info) { return string(info.param.name); });

// The document holds no null: coming back from Lua, an array would end at it and an object would
// lose the member, so the values could not be equal.
TEST(LuaJSONTest, RoundTripThroughLuaKeepsTheValue) {
  LuaState L;
  JSONObject value = JSONObject::StaticParse(
      "{\"a\":[1,2.5,\"x\\u0000y\",true,{\"b\":[]}],\"c\":{\"d\":-7},\"e\":\"caf\xE9\"}");
  JSON2LuaTable(L, value);
  JSONObject back = LuaTable2JSON(L, lua_gettop(L));
  // An empty JSON array comes back as an object: Lua cannot tell them apart.
  value["a"][4]["b"] = JSONObject::MakeObject();
  EXPECT_EQ(value, back);
}

// Error cases run through Lua's pcall, as a module's Lua caller would see them.
class LuaJSONErrorTest : public ::testing::Test {
protected:
  // Calls fn(value on top of the stack); returns the error value's text.
  string CallFailing(lua_CFunction function) {
    // The function has to lie below its argument for lua_pcall, hence the insert. The error value
    // takes the place of both and stays on the stack for the caller to inspect and pop.
    lua_pushcfunction(m_L, function);
    lua_insert(m_L, -2);
    EXPECT_NE(0, lua_pcall(m_L, 1, 1, 0));
    const char* message = lua_tostring(m_L, -1);
    return message != nullptr ? message : "";
  }
  LuaState m_L;
};

// The tree path and the direct path to text must fail alike.
const lua_CFunction kEncoders[] = {ToJSONText, ToJSONTextDirect};

TEST_F(LuaJSONErrorTest, SelfReferenceGivesAClearError) {
  // A table holding itself, a cycle through an array element, and a cycle that the root is not
  // part of. In the last the path is root, a, b when a turns up again, so comparing with the root
  // alone would miss it.
  const char* cycles[] = {
      "local t = {} t.self = t return t",
      "local t = {1} t[2] = {t} return t",
      "local a, b = {}, {} a.b = b b.a = a return {a}",
  };
  for (lua_CFunction encode : kEncoders) {
    for (const char* chunk : cycles) {
      m_L.Eval(chunk);
      EXPECT_EQ("LuaTable2JSON: the table contains itself, a cycle has no JSON form", CallFailing(encode))
          << chunk;
      lua_pop(m_L, 1);
    }
  }
}

TEST_F(LuaJSONErrorTest, MetamethodErrorsPassThrough) {
  for (lua_CFunction encode : kEncoders) {
    // The %d would be altered if the message were used as a format string on its way out. Level 0
    // stops error from putting a position in front of the text.
    m_L.Eval("return setmetatable({}, {__index = function() error('boom %d', 0) end})");
    EXPECT_EQ("boom %d", CallFailing(encode));
    lua_pop(m_L, 1);
    // An error value that is no text arrives unchanged.
    m_L.Eval("return {x = setmetatable({}, {__index = function() error({code = 7}) end})}");
    // The returned text is empty here, as lua_tostring gives null for a table; the error value
    // itself is examined on the stack.
    CallFailing(encode);
    ASSERT_TRUE(lua_istable(m_L, -1));
    lua_getfield(m_L, -1, "code");
    EXPECT_EQ(7, lua_tointeger(m_L, -1));
    lua_pop(m_L, 2);
  }
}

// A metamethod may start another conversion on the same thread, and may
// change the table being written; neither may disturb the outer one.
TEST_F(LuaJSONErrorTest, MetamethodsMayConvertAndMutateDuringAConversion) {
  lua_register(m_L, "encode", ToJSONTextDirect);
  // Names are written in byte order: "a" runs first, drops "c" and
  // collects it before "c" is written.
  m_L.Eval(
      "local outer = {b = 'kept', c = 'gone' .. ('!'):rep(50)} "
      "outer.a = setmetatable({}, {__index = function(t, k) "
      "  if k == 1 then outer.c = nil collectgarbage() return encode({z = {1, 2}}) end end}) "
      "return outer");
  lua_pushcfunction(m_L, ToJSONTextDirect);
  lua_insert(m_L, -2);
  ASSERT_EQ(0, lua_pcall(m_L, 1, 1, 0)) << lua_tostring(m_L, -1);
  // The inner call finds the thread's scratch busy and works in its own, so the outer text is
  // intact and holds the inner result as a plain string. The name "c" was collected before writing
  // began, but its value is looked up only when its turn comes, so it is written as null.
  EXPECT_EQ(R"({"a":["{\"z\":[1,2]}"],"b":"kept","c":null})", string(lua_tostring(m_L, -1)));
}

TEST_F(LuaJSONErrorTest, DeepNestingFailsWithoutExhaustingAnyStack) {
  for (lua_CFunction encode : kEncoders) {
    // 999 wrappers around an empty table make 1000 tables, exactly the limit. The innermost has no
    // element 1 and so is written as an object.
    m_L.Eval("local t = {} for i = 1, 999 do t = {t} end return t");
    lua_pushcfunction(m_L, encode);
    lua_insert(m_L, -2);
    ASSERT_EQ(0, lua_pcall(m_L, 1, 1, 0)) << lua_tostring(m_L, -1);
    EXPECT_TRUE(std::string(999, '[') + "{}" + std::string(999, ']') == lua_tostring(m_L, -1));
    lua_pop(m_L, 1);

    m_L.Eval("local t = {} for i = 1, 9000 do t = {t} end return t");
    EXPECT_EQ("LuaTable2JSON: tables nested deeper than 1000 levels", CallFailing(encode));
    lua_pop(m_L, 1);
  }

  JSONObject deep = JSONObject::MakeArray();
  // Ends with 9001 nested arrays. Reserve refuses depth 1000 at the latest, long before the
  // innermost one is reached.
  for (int i = 0; i < 9000; ++i) {
    JSONObject outer = JSONObject::MakeArray();
    outer.Append(std::move(deep));
    deep = std::move(outer);
  }
  lua_pushlightuserdata(m_L, &deep);
  EXPECT_EQ("Couldn't reserve space for JSON2LuaTable element.", CallFailing(FromJSONText));
}

// Invalid texts: the direct path pushes the message StaticParse would throw.
TEST(LuaJSONTextTest, ParseErrorsMatchTheParser) {
  // The two texts with zero bytes are given explicit lengths, since a plain literal would be cut
  // at the zero. The 513 brackets are one level more than the deepest text the conversion cases
  // parse.
  const string texts[] = {
      "",
      "{\"a\":}",
      "[1,2",
      "tru",
      "[1e400]",
      "-1e999",
      string("[1]\0 ", 5),
      string("\"a\0", 3),
      string(513, '[') + string(513, ']'),
      "{\"a\":[1,{\"b\":nul}]}",
  };
  LuaState L;
  for (const string& text : texts) {
    string expected;
    try {
      JSONObject::StaticParse(text);
    } catch (const JSONObject::ParseError& error) {
      expected = error.what();
    }
    // Catches a row that parses after all, which would leave no message to compare.
    ASSERT_FALSE(expected.empty()) << text;
    const int top = lua_gettop(L);
    EXPECT_FALSE(JSONText2LuaTable(L, text.c_str(), text.size())) << text;
    ASSERT_EQ(top + 1, lua_gettop(L));
    EXPECT_EQ(expected, lua_tostring(L, -1));
    lua_pop(L, 1);
  }
}

// Lua names end at a zero byte, so several JSON names can meet in one Lua
// name; whatever their order in the text, the direct path must pick the
// value the tree path picks.
TEST(LuaJSONTextTest, NamesMeetingAtAZeroByteGiveTheTreeResult) {
  const char* texts[] = {
      R"({"a\u0000b":1,"a":2})",
      R"({"a":2,"a\u0000b":1})",
      R"({"a\u0000y":1,"a\u0000x":2,"a":3})",
      R"({"a\u0000x":1,"a\u0000y":null,"a":3})",
      R"({"a\u0000y":null,"a\u0000x":1})",
      R"({"a\u0000x":1,"a\u0000x":4,"a":3,"a\u0000":5})",
      R"({"\u0000":1,"":2,"b":{"c\u0000":3,"c":4},"b\u0000":{"d":5}})",
  };
  LuaState L;
  for (const char* text : texts) {
    JSON2LuaTable(L, JSONObject::StaticParse(text));
    ASSERT_TRUE(JSONText2LuaTable(L, text, strlen(text)));
    EXPECT_TRUE(SameLuaValue(L, -1, -2)) << text;
    lua_pop(L, 2);
  }
}

}  // namespace
