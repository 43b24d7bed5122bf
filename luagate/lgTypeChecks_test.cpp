// Every argument check of the bridge against Lua's own luaL_check* on the same
// arguments, called three ways under pcall: as a plain named function, with the
// method syntax, and directly by pcall (no name known). Messages and results must
// match byte for byte.

#include "luagate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// The null entry ends the list, as luaL_checkoption requires; the result is the zero-based
// position, so "beta" gives 1.
const char* const g_options[] = {"alpha", "beta", "gamma", nullptr};

// The overload is chosen by the type a check returns. A null pointer gets its own text, because
// lua_pushstring would turn it into nil. Text is pushed up to its first zero byte, so 'with\0zero'
// arrives as "with" and its full length is compared through g_length instead.
void PushResult(lua_State* L, const char* text)
{
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushliteral(L, "<null>");
}
void PushResult(lua_State* L, lua_Number value) { lua_pushnumber(L, value); }
void PushResult(lua_State* L, lua_Integer value) { lua_pushinteger(L, value); }
void PushResult(lua_State* L, int value) { lua_pushinteger(L, value); }
// Takes the userdata checks, which compare the returned pointer with lua_touserdata, so no address
// gets into the rendered text.
void PushResult(lua_State* L, bool value) { lua_pushboolean(L, value); }
// Carries the decimal text that the integer checks build with std::to_string.
void PushResult(lua_State* L, const std::string& value) { lua_pushlstring(L, value.data(), value.size()); }

// Runs one check and returns its result (or "done" for checks without one); the
// stack height seen afterwards shows whether a check left anything behind.
template <class Check>
int Report(lua_State* L, const Check& check)
{
    // The arguments are already on the stack here, so the height is measured relative to them.
    const int before = lua_gettop(L);
    // A void result cannot be stored in a variable, so the two kinds of check need separate
    // branches at compile time.
    if constexpr (std::is_void_v<decltype(check())>) {
        check();
        lua_pushliteral(L, "done");
    } else {
        // The check finishes before anything is pushed; one that fails leaves from here and Report
        // adds nothing to the stack.
        auto value = check();
        PushResult(L, value);
    }
    // The height is read before this push and includes the result itself, so a check that leaves
    // nothing behind reports 1. A larger number means stray values below the result.
    lua_pushinteger(L, lua_gettop(L) - before);
    return 2;
}

// One check in two forms, both callable from Lua. The lambdas that fill it capture nothing, which
// is what lets them convert to lua_CFunction.
struct CheckPair {
    const char* label;
    // Null in the entries made by INTEGER_CHECK, which are run through gate alone.
    lua_CFunction native;
    lua_CFunction gate;
};

// Pastes each expression into an inner lambda that sees L. The native side raises its Lua error
// directly, while the gate side throws a C++ exception, so it runs inside CallGuarded, which has
// to hand the failure to Lua before pcall can see it.
#define CHECK_PAIR(label, nativeExpr, gateExpr)                                                    \
    CheckPair                                                                                      \
    {                                                                                              \
        label, [](lua_State* L) -> int { return Report(L, [L] { return nativeExpr; }); },         \
            [](lua_State* L) -> int {                                                              \
                return LuaGate::CallGuarded(L, [L] { return Report(L, [L] { return gateExpr; }); }); \
            }                                                                                      \
    }

// A global because the captureless functions in g_checks have nowhere else to put the length they
// receive.
size_t g_length = 0;

// A number in a label is the argument index under test. The casts on the gate side give the same
// type as Lua's own macros, so both sides reach the same PushResult overload and render alike.
const std::vector<CheckPair> g_checks = {
    CHECK_PAIR("checklstring 1", luaL_checklstring(L, 1, &g_length), LuaGate::checklstring(L, 1, &g_length)),
    CHECK_PAIR("checklstring 2", luaL_checklstring(L, 2, nullptr), LuaGate::checklstring(L, 2, nullptr)),
    CHECK_PAIR("checknumber 1", luaL_checknumber(L, 1), LuaGate::checknumber(L, 1)),
    CHECK_PAIR("checknumber 2", luaL_checknumber(L, 2), LuaGate::checknumber(L, 2)),
    CHECK_PAIR("checkinteger 1", luaL_checkinteger(L, 1), LuaGate::checkinteger(L, 1)),
    CHECK_PAIR("checkinteger 3", luaL_checkinteger(L, 3), LuaGate::checkinteger(L, 3)),
    CHECK_PAIR("optinteger 1", luaL_optinteger(L, 1, 77), LuaGate::optinteger(L, 1, 77)),
    CHECK_PAIR("optinteger 2", luaL_optinteger(L, 2, -5), LuaGate::optinteger(L, 2, -5)),
    CHECK_PAIR("checkstack ok", (luaL_checkstack(L, 30, "thirty")), (LuaGate::checkstack(L, 30, "thirty"))),
    CHECK_PAIR("checkstack overflow", (luaL_checkstack(L, 100000, "too many")),
               (LuaGate::checkstack(L, 100000, "too many"))),
    CHECK_PAIR("checktype table 1", luaL_checktype(L, 1, LUA_TTABLE), LuaGate::checktype(L, 1, LUA_TTABLE)),
    CHECK_PAIR("checktype nil 2", luaL_checktype(L, 2, LUA_TNIL), LuaGate::checktype(L, 2, LUA_TNIL)),
    CHECK_PAIR("checktype function 1", luaL_checktype(L, 1, LUA_TFUNCTION),
               LuaGate::checktype(L, 1, LUA_TFUNCTION)),
    CHECK_PAIR("checkany 1", luaL_checkany(L, 1), LuaGate::checkany(L, 1)),
    CHECK_PAIR("checkany 2", luaL_checkany(L, 2), LuaGate::checkany(L, 2)),
    CHECK_PAIR("checkudata 1", luaL_checkudata(L, 1, "test.Thing") == lua_touserdata(L, 1),
               LuaGate::luaL_checkudata(L, 1, "test.Thing") == lua_touserdata(L, 1)),
    CHECK_PAIR("checkudata 2", luaL_checkudata(L, 2, "test.Thing") == lua_touserdata(L, 2),
               LuaGate::luaL_checkudata(L, 2, "test.Thing") == lua_touserdata(L, 2)),
    CHECK_PAIR("optlstring 1", luaL_optlstring(L, 1, "fallback", &g_length),
               LuaGate::optlstring(L, 1, "fallback", &g_length)),
    CHECK_PAIR("optlstring null default", luaL_optlstring(L, 2, nullptr, &g_length),
               LuaGate::optlstring(L, 2, nullptr, &g_length)),
    CHECK_PAIR("checkstring 1", luaL_checkstring(L, 1), LuaGate::checkstring(L, 1)),
    CHECK_PAIR("checkstring 2", luaL_checkstring(L, 2), LuaGate::checkstring(L, 2)),
    CHECK_PAIR("optstring 2", luaL_optstring(L, 2, "dflt"), LuaGate::optstring(L, 2, "dflt")),
    CHECK_PAIR("checkint 1", luaL_checkint(L, 1), static_cast<int>(LuaGate::checkint(L, 1))),
    CHECK_PAIR("checklong 2", luaL_checklong(L, 2), static_cast<long>(LuaGate::checklong(L, 2))),
    CHECK_PAIR("checkint default 2", luaL_optint(L, 2, 9), static_cast<int>(LuaGate::checkint(L, 2, 9))),
    CHECK_PAIR("optlong 1", luaL_optlong(L, 1, 11), static_cast<long>(LuaGate::optlong(L, 1, 11))),
    CHECK_PAIR("checkoption default 1", luaL_checkoption(L, 1, "beta", g_options),
               LuaGate::checkoption(L, 1, "beta", g_options)),
    CHECK_PAIR("checkoption no default 2", luaL_checkoption(L, 2, nullptr, g_options),
               LuaGate::checkoption(L, 2, nullptr, g_options)),
};

// Argument lists as Lua source; the first value of each is argument 1.
const std::vector<std::string> g_argumentLists = {
    "",
    "nil",
    "nil, nil",
    "42, 42, 42",
    "0, 0, 0",
    "-3.75, 2.5, 1e3",
    "'12', ' 7 ', '0x10'",
    "'abc', 'gamma', 'alpha'",
    "'beta', 'delta', 12",
    "'with\\0zero', 'x', 'y'",
    "{}, {}, {}",
    "true, false, true",
    "print, print, print",
    "thing, thing, thing",
    "other, thing, other",
    "io.stdout, io.stdout, 1",
    "coroutine.create(function() end), 1, 1",
};

// Same source line for both implementations, so the position prefixes agree.
const char* const g_runner = R"(
local f, syntax = ...
if syntax == "method" then
  local holder = { m = f }
  return function(...) return pcall(function(...) return holder:m(...) end, ...) end
elseif syntax == "plain" then
  local named = f
  return function(...) return pcall(function(...) return named(...) end, ...) end
end
return function(...) return pcall(f, ...) end
)";

// Gives each test a fresh state holding the two userdata globals that g_argumentLists mentions.
// Run takes a function through one call syntax and turns the outcome into a single comparable
// string.
class TypeChecksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        luaL_newmetatable(L, "test.Thing");
        // The registry keeps the metatable under its name, so the copy on the stack can go.
        lua_pop(L, 1);
        // "thing" carries the registered metatable and is the userdata that the "test.Thing"
        // checks should accept.
        lua_newuserdata(L, 8);
        luaL_getmetatable(L, "test.Thing");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "thing");
        // "other" has a metatable too, but an unregistered one, so a check that looked only for
        // userdata with some metatable would wrongly pass it.
        lua_newuserdata(L, 8);
        lua_newtable(L);
        lua_setmetatable(L, -2);
        lua_setglobal(L, "other");
    }
    void TearDown() override { lua_close(L); }

    // All values that pcall returned, rendered with their types.
    std::string Run(lua_CFunction function, const char* syntax, const std::string& arguments)
    {
        // Results are read from above this height, and the stack is cut back to it at the end, so
        // repeated runs in one state do not pile up.
        const int top = lua_gettop(L);
        // The leading "=" makes Lua use the chunk name as it stands, which gives positions such as
        // "runner:8:".
        EXPECT_EQ(0, luaL_loadbuffer(L, g_runner, std::strlen(g_runner), "=runner"));
        lua_pushcfunction(L, function);
        lua_pushstring(L, syntax);
        // Leaves one value, the closure that calls the function under pcall in the chosen syntax.
        lua_call(L, 2, 1);
        // The arguments are pasted in as source, so "" passes none while "nil" passes one; checks
        // such as checkany depend on that difference.
        const std::string call = "local run = ...; return run(" + arguments + ")";
        EXPECT_EQ(0, luaL_loadbuffer(L, call.data(), call.size(), "=call")) << call;
        // The stack holds the closure and then the chunk; lua_call wants the function below its
        // argument, so the chunk is moved under it.
        lua_insert(L, -2);
        // Keeps whatever pcall returned: the status, then either the error message or the two
        // values from Report.
        lua_call(L, 1, LUA_MULTRET);
        std::string rendered;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            rendered += std::string(luaL_typename(L, i)) + ":";
            // Other types are rendered by type name alone, as nil is with "nil:".
            if (lua_type(L, i) == LUA_TBOOLEAN) {
                rendered += lua_toboolean(L, i) ? "true" : "false";
            } else if (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER) {
                size_t length = 0;
                // This turns a number into a string in place, which is harmless because the type
                // name has already been written and the slot is dropped below. Taking the length
                // keeps zero bytes in the comparison.
                const char* text = lua_tolstring(L, i, &length);
                rendered.append(text, length);
            }
            rendered += "|";
        }
        lua_settop(L, top);
        return rendered;
    }

    // Looks a gate function up by label, the first match winning. An unknown label throws, so a
    // misspelt one fails the test instead of calling a null function.
    static lua_CFunction Gate(const std::string& label)
    {
        for (const CheckPair& pair : g_checks)
            if (label == pair.label)
                return pair.gate;
        throw std::logic_error("no check " + label);
    }

    lua_State* L = nullptr;
};

TEST_F(TypeChecksTest, MessagesAndResultsMatchLuaByteForByte)
{
    int failures = 0;
    for (const CheckPair& pair : g_checks)
        for (const char* syntax : {"plain", "method", "direct"})
            for (const std::string& arguments : g_argumentLists) {
                // An arbitrary start value, set again before the gate run: a check that does not
                // write the length leaves it at 12345, and both sides must agree on that too.
                g_length = 12345;
                const std::string expected = Run(pair.native, syntax, arguments);
                // Saved now because the gate run writes to the same variable.
                const size_t nativeLength = g_length;
                g_length = 12345;
                const std::string actual = Run(pair.gate, syntax, arguments);
                EXPECT_EQ(expected, actual) << pair.label << " / " << syntax << " / (" << arguments << ")";
                EXPECT_EQ(nativeLength, g_length) << pair.label << " / " << syntax << " / (" << arguments << ")";
                // Counts differences in the rendered text; a differing length is reported by its
                // own expectation above.
                failures += expected != actual;
            }
    EXPECT_EQ(0, failures);
}

// A few fixed expectations, so that a matching fault in both sides cannot hide.
TEST_F(TypeChecksTest, KnownMessages)
{
    EXPECT_EQ("boolean:false|string:runner:8: bad argument #1 to 'named' (number expected, got table)|",
              Run(Gate("checkinteger 1"), "plain", "{}"));
    // With method syntax the holder table is argument 1 and 'abc' moves to argument 2, so the
    // check meets the table and Lua words the failure as a bad self.
    EXPECT_EQ("boolean:false|string:runner:5: calling 'm' on bad self (number expected, got table)|",
              Run(Gate("checkinteger 1"), "method", "'abc'"));
    // pcall is a C function and calls the check directly, so there is neither a name nor a source
    // position to report.
    EXPECT_EQ("boolean:false|string:bad argument #1 to '?' (invalid option 'delta')|",
              Run(Gate("checkoption default 1"), "direct", "'delta'"));
    // With no argument the default "beta" is used, which is entry 1; the second 1 is the stack
    // height.
    EXPECT_EQ("boolean:true|number:1|number:1|", Run(Gate("checkoption default 1"), "direct", ""));
    EXPECT_EQ("boolean:true|number:12|number:1|", Run(Gate("checkinteger 1"), "direct", "'12'"));
    EXPECT_EQ("boolean:true|number:0|number:1|", Run(Gate("checkinteger 1"), "direct", "0"));
    // The missing value is argument 2 on the stack, but self is not counted in a method call, so
    // the message says #1.
    EXPECT_EQ("boolean:false|string:runner:5: bad argument #1 to 'm' (value expected)|",
              Run(Gate("checkany 2"), "method", ""));
    // An explicit nil counts as a value for checkany, unlike an absent argument.
    EXPECT_EQ("boolean:true|string:done|number:1|", Run(Gate("checkany 1"), "direct", "nil"));
    EXPECT_EQ("boolean:true|string:<null>|number:1|", Run(Gate("optlstring null default"), "direct", "nil, nil"));
    // A null default comes with length 0.
    EXPECT_EQ(0u, g_length);
}

// Integers are returned as decimal text, so that no value is rounded on its way back.
#define INTEGER_CHECK(label, gateExpr)                                                             \
    CheckPair                                                                                      \
    {                                                                                              \
        label, nullptr, [](lua_State* L) -> int {                                                  \
            return LuaGate::CallGuarded(L, [L] { return Report(L, [L] { return std::to_string(gateExpr); }); }); \
        }                                                                                          \
    }

// The position in this list ties a check to its column in IntegerCase::results and to its entry in
// g_integerRanges, so all three must change together. The size assertions catch a missing entry
// but not a wrong order.
const std::vector<CheckPair> g_integerChecks = {
    INTEGER_CHECK("int", LuaGate::checkinteger<int>(L, 1)),
    INTEGER_CHECK("uint16_t", LuaGate::checkinteger<uint16_t>(L, 1)),
    INTEGER_CHECK("uint32_t", LuaGate::checkinteger<uint32_t>(L, 1)),
    INTEGER_CHECK("lua_Integer", LuaGate::checkinteger(L, 1)),
    INTEGER_CHECK("opt lua_Integer", LuaGate::optinteger(L, 1, 5000)),
    INTEGER_CHECK("clamped uint32_t", LuaGate::checkclampedinteger<uint32_t>(L, 1)),
    INTEGER_CHECK("clamped long long", LuaGate::optclampedinteger<long long>(L, 1, 5000)),
};

// Each number against each target: its value, or "range" for the argument error that names
// the target's range and the number as given.
struct IntegerCase {
    // A Lua expression, pasted into the call by Run.
    const char* source;
    // The number as Lua prints it with 14 significant digits, so 2^53 reads 9.007199254741e+15; a
    // numeric string shows its converted value, as ' 0x10 ' shows 16.
    const char* shown;
    std::vector<const char*> results; // in the order of g_integerChecks
};

const char* const kRange = "range";

// Fractions are cut toward zero before the range counts, so -0.5 fits even the unsigned targets.
// 2^63-1024 is the largest double below 2^63, and -2^63-2048 the next one below -2^63, so these
// rows sit right at the 64-bit ends. The clamped columns turn an excess into the nearer end,
// except for NaN, which has none.
const std::vector<IntegerCase> g_integerCases = {
    {"0", "0", {"0", "0", "0", "0", "0", "0", "0"}},
    {"-1", "-1", {"-1", kRange, kRange, "-1", "-1", "0", "-1"}},
    {"2.9", "2.9", {"2", "2", "2", "2", "2", "2", "2"}},
    {"-2.9", "-2.9", {"-2", kRange, kRange, "-2", "-2", "0", "-2"}},
    {"-0.5", "-0.5", {"0", "0", "0", "0", "0", "0", "0"}},
    {"65535", "65535", {"65535", "65535", "65535", "65535", "65535", "65535", "65535"}},
    {"65536", "65536", {"65536", kRange, "65536", "65536", "65536", "65536", "65536"}},
    {"2^31-1", "2147483647",
     {"2147483647", kRange, "2147483647", "2147483647", "2147483647", "2147483647", "2147483647"}},
    {"2^31", "2147483648",
     {kRange, kRange, "2147483648", "2147483648", "2147483648", "2147483648", "2147483648"}},
    {"-2^31", "-2147483648", {"-2147483648", kRange, kRange, "-2147483648", "-2147483648", "0", "-2147483648"}},
    {"-2^31-1", "-2147483649", {kRange, kRange, kRange, "-2147483649", "-2147483649", "0", "-2147483649"}},
    {"2^32", "4294967296", {kRange, kRange, kRange, "4294967296", "4294967296", "4294967295", "4294967296"}},
    {"2^53", "9.007199254741e+15",
     {kRange, kRange, kRange, "9007199254740992", "9007199254740992", "4294967295", "9007199254740992"}},
    {"2^63-1024", "9.2233720368548e+18",
     {kRange, kRange, kRange, "9223372036854774784", "9223372036854774784", "4294967295", "9223372036854774784"}},
    {"2^63", "9.2233720368548e+18",
     {kRange, kRange, kRange, kRange, kRange, "4294967295", "9223372036854775807"}},
    {"-2^63", "-9.2233720368548e+18",
     {kRange, kRange, kRange, "-9223372036854775808", "-9223372036854775808", "0", "-9223372036854775808"}},
    {"-2^63-2048", "-9.2233720368548e+18",
     {kRange, kRange, kRange, kRange, kRange, "0", "-9223372036854775808"}},
    {"1e300", "1e+300", {kRange, kRange, kRange, kRange, kRange, "4294967295", "9223372036854775807"}},
    {"math.huge", "inf", {kRange, kRange, kRange, kRange, kRange, "4294967295", "9223372036854775807"}},
    {"-math.huge", "-inf", {kRange, kRange, kRange, kRange, kRange, "0", "-9223372036854775808"}},
    {"0/0", "nan", {kRange, kRange, kRange, kRange, kRange, kRange, kRange}},
    {"' 0x10 '", "16", {"16", "16", "16", "16", "16", "16", "16"}},
    {"'1e300'", "1e+300", {kRange, kRange, kRange, kRange, kRange, "4294967295", "9223372036854775807"}},
};

// The entries for the two clamped checks are used by the 0/0 row alone, where clamping cannot
// help.
const std::vector<const char*> g_integerRanges = {
    "-2147483648 to 2147483647",
    "0 to 65535",
    "0 to 4294967295",
    "-9223372036854775808 to 9223372036854775807",
    "-9223372036854775808 to 9223372036854775807",
    "0 to 4294967295",
    "-9223372036854775808 to 9223372036854775807",
};

TEST_F(TypeChecksTest, NumbersBeyondTheTargetAreArgumentErrorsOrItsEnds)
{
    // Both lists are indexed with the same i below, so the test stops here if their sizes differ.
    ASSERT_EQ(g_integerChecks.size(), g_integerRanges.size());
    for (const IntegerCase& row : g_integerCases) {
        ASSERT_EQ(g_integerChecks.size(), row.results.size()) << row.source;
        for (size_t i = 0; i < g_integerChecks.size(); ++i) {
            // Held as a std::string so that the comparison with kRange is by content, not by
            // pointer.
            const std::string result = row.results[i];
            // For example, 65536 against uint16_t expects "number from 0 to 65535 expected, got
            // 65536" after a false status, while against int it expects the string 65536 and a
            // height of 1.
            const std::string expected =
                result == kRange ? std::string("boolean:false|string:bad argument #1 to '?' (number from ") +
                                       g_integerRanges[i] + " expected, got " + row.shown + ")|"
                                 : "boolean:true|string:" + result + "|number:1|";
            EXPECT_EQ(expected, Run(g_integerChecks[i].gate, "direct", row.source))
                << g_integerChecks[i].label << " / " << row.source;
        }
    }
    // Checks by name keep Lua's own message for what is no number at all.
    EXPECT_EQ("boolean:false|string:runner:8: bad argument #1 to 'named' (number expected, got string)|",
              Run(g_integerChecks[0].gate, "plain", "'x'"));
    EXPECT_EQ("boolean:false|string:runner:8: bad argument #1 to 'named' (number from 0 to 65535 expected, got 70000)|",
              Run(g_integerChecks[1].gate, "plain", "70000"));
    // Entry 6 is the clamped check with a default, and nil selects that default of 5000.
    EXPECT_EQ("boolean:true|string:5000|number:1|", Run(g_integerChecks[6].gate, "direct", "nil"));
}

TEST(TypeChecks, NumberConversionsWithoutAState)
{
    // The fraction is dropped, leaving 8080, which fits.
    EXPECT_EQ(std::optional<uint16_t>(8080), LuaGate::tointeger<uint16_t>(8080.75));
    // 70000 is above 65535 and gives no value; cutting it to 16 bits would have produced 4464.
    EXPECT_EQ(std::nullopt, LuaGate::tointeger<uint16_t>(70000));
    EXPECT_EQ(std::nullopt, LuaGate::tointeger<int>(std::nan("")));
    EXPECT_EQ(std::optional<int>(2147483647), LuaGate::toclampedinteger<int>(HUGE_VAL));
    // Written as a subtraction because 2147483648 is not an int literal.
    EXPECT_EQ(std::optional<int>(-2147483647 - 1), LuaGate::toclampedinteger<int>(-1e300));
    EXPECT_EQ(std::nullopt, LuaGate::toclampedinteger<int>(std::nan("")));
}

// Host code calls argerror with no Lua function running, so the message has no "to 'name'" part
// and no position.
TEST(TypeChecks, ErrorOutsideAnyFunctionHasNoFunctionName)
{
    lua_State* L = luaL_newstate();
    try {
        LuaGate::argerror(L, 2, "broken");
        ADD_FAILURE() << "argerror returned";
    } catch (const LuaGate::Type_error& e) {
        EXPECT_STREQ("bad argument #2 (broken)", e.what());
    }
    // The message travels in the exception, and nothing is left on the Lua stack.
    EXPECT_EQ(0, lua_gettop(L));
    lua_close(L);
}

TEST(TypeChecks, StdStringKeepsEveryByte)
{
    lua_State* L = luaL_newstate();
    // The length is given explicitly, since the literal would otherwise end at its zero byte after
    // "a".
    lua_pushlstring(L, "a\0b", 3);
    lua_pushnumber(L, 12);
    lua_newtable(L);
    EXPECT_EQ(std::string("a\0b", 3), LuaGate::checkstdstring(L, 1));
    // A number is accepted as a string, in the text form Lua gives it.
    EXPECT_EQ("12", LuaGate::checkstdstring(L, 2));
    try {
        LuaGate::checkstdstring(L, 3);
        ADD_FAILURE() << "a table was read as a string";
    } catch (const LuaGate::Type_error& e) {
        // Outside a function call the stack index serves as the argument number, hence #3 for the
        // table.
        EXPECT_STREQ("bad argument #3 (string expected, got table)", e.what());
    }
    lua_close(L);
}

// Here the exceptions are caught in C++ without CallGuarded, so no Lua call unwinds the stack and
// a leftover value would show in its height.
TEST(TypeChecks, CaughtFailureLeavesTheStackAsItWas)
{
    lua_State* L = luaL_newstate();
    lua_newtable(L);
    lua_pushliteral(L, "x");
    EXPECT_THROW(LuaGate::checkinteger(L, 1), LuaGate::Type_error);
    // "x" is a string but not among the options, so this fails on the value, whereas the check
    // above fails on the type.
    EXPECT_THROW(LuaGate::checkoption(L, 2, nullptr, g_options), std::runtime_error);
    EXPECT_EQ(2, lua_gettop(L));
    lua_close(L);
}

} // namespace
