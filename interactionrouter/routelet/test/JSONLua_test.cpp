/*
 * Checks the conversions between Lua values and JSON in both directions, driven from Lua source
 * text. The fixture registers two C functions, one per direction, in the test's Lua state; a case
 * builds a Lua expression around them and compares the text that Eval gives back. Tables of cases
 * cover plain conversions and refused values, and the last test pushes a nest built in C++ that is
 * too deep for the Lua stack.
 */
#include "JSONLua.h"

#include "lgGuard.h"
#include "lgTestState.h"

#include <gtest/gtest.h>

namespace {

// tojson(v): the JSON text of v. fromjson(text): the Lua value of the text.
int ToJSON(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    std::string text = Routelet::LuaTable2JSON(L, 1).Stringify();
    // Pushed with its length, so a zero byte in the text would not cut it short.
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  });
}

int FromJSON(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    Routelet::JSON2LuaTable(L, JSONObject::StaticParse(luaL_checkstring(L, 1)));
    return 1;
  });
}

class JSONLuaTest : public LuaStateTest {
protected:
  void SetUp() override {
    LuaStateTest::SetUp();
    lua_register(L, "tojson", ToJSON);
    lua_register(L, "fromjson", FromJSON);
  }
};

TEST_F(JSONLuaTest, LuaValuesBecomeJSON) {
  struct Case {
    const char* lua;
    const char* json;
  } cases[] = {
      {"nil", "null"},
      {"42", "42"},
      {"-2147483648", "-2147483648"},
      {"2147483648", "2147483648.0"},  // past 32 bits: a real
      {"1.5", "1.5"},
      {"true", "true"},
      {"'a\\0b'", "\"a\\u0000b\""},
      {"{}", "{}"},
      {"{1, 2, 'x'}", "[1,2,\"x\"]"},
      {"{1, 2, nil, 4}", "[1,2]"},  // an array ends at the first nil
      {"{a = {b = false}}", "{\"a\":{\"b\":false}}"},
      {"setmetatable({}, {__index = function() return 1 end})", "{}"},  // read raw
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(std::string("return tojson(") + c.lua + ")"), c.json) << c.lua;
  }
}

TEST_F(JSONLuaTest, LuaValuesWithoutJSONFormAreRefused) {
  struct Case {
    const char* lua;
    const char* message;
  } cases[] = {
      {"{[2] = 'b'}", "LuaTable2JSON: Error, index is not a string"},
      {"{a = 1, [true] = 2}", "LuaTable2JSON: Error, index is not a string"},
      {"print", "LuaTable2JSON: Error, invalid type"},
      {"{a = coroutine.create(function() end)}", "LuaTable2JSON: Error, invalid type"},
      {"(function() local t = {} t.self = t return t end)()", "LuaTable2JSON: Error, tables nested too deep"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(std::string("return tojson(") + c.lua + ")"),
              std::string("error: ") + c.message)
        << c.lua;
  }
}

TEST_F(JSONLuaTest, JSONValuesBecomeLua) {
  // A null leaves no key: next(t, 'a') finds nothing after 'a', so the last value is true.
  EXPECT_EQ(Eval("local t = fromjson('{\"a\":[1,2.5,\"x\",true],\"n\":null}') "
                 "return #t.a, t.a[1], t.a[2], t.a[3], t.a[4], t.n, next(t, 'a') == nil or next(t, 'a')"),
            "4,1,2.5,x,true,nil,true");
  // 2^53 does not fit 32 bits and is printed as a Lua number with 14 significant digits. In the
  // second text, four backslashes become two in C++ and one in Lua, so the JSON parser reads the
  // escape for a zero byte.
  EXPECT_EQ(Eval("return fromjson('9007199254740992'), fromjson('\"a\\\\u0000b\"') == 'a\\0b'"),
            "9.007199254741e+15,true");
}

int PushDeep(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    JSONObject deep = JSONObject::MakeArray();
    // Built from the inside out in a loop, so making the nest takes no recursion here.
    for (int i = 0; i < 20000; ++i) {
      JSONObject outer = JSONObject::MakeArray();
      outer.Append(std::move(deep));
      deep = std::move(outer);
    }
    Routelet::JSON2LuaTable(L, deep);
    return 1;
  });
}

TEST_F(JSONLuaTest, NestingPastTheLuaStackIsALuaError) {
  lua_register(L, "pushdeep", PushDeep);
  EXPECT_EQ(Eval("return pcall(pushdeep)"), "false,stack overflow (JSON2LuaTable: can not grow stack)");
}

}  // namespace
