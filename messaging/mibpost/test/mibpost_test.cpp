// mibpost under the test host, against a private snmpd as AgentX master: the
// snmp tools ask while the test pumps the host, as Norvik's loop would.
#include "LuaReporters.h"
#include "NorvikHostTest.h"
#include "SnmpMaster.h"
#include "testing/WaitUntil.h"

#include <lgGuard.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The module's entry is linked into the test and handed to OpenModule as a plain function.
extern "C" int luaopen_mibpost(lua_State* L);

namespace {

// The tests address the MIB below this root by number: .1 holds the scalars (intValue is .1.1,
// textValue .1.2, oidValue .1.3, counterValue .1.4, gaugeValue .1.5), .2 is testTable and .3.1 is
// testNotification. A cell is .2.1.column.row, so .2.1.2.1 is testName of row 1.
const std::string kBase = ".1.3.6.1.4.1.99999";
const std::string kMibFile = SNMP_TEST_DIR "/LUAMIBSCOPE-TEST-MIB.txt";

// Searches again one byte after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
size_t CountOf(const std::string& part, const std::string& text) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// One master serves the whole suite, while the module is opened anew for each test. The Lua
// globals `point`, `reporter`, `rows` and `calls` connect the tests with the helpers: a test
// changes what a registered point answers by assigning a global, without a new registration.
class MibpostTest : public Norvik::NorvikHostTest {
 protected:
  static void SetUpTestSuite() { s_master = new CSnmpMaster; }
  static void TearDownTestSuite() {
    // The master answers the points' withdrawals before it goes: a request
    // the subagent still waits for when its connection ends is leaked. Until
    // it has handled them, the master routes the objects, and a withdrawn one
    // answers "No Such Instance".
    const std::string objects = kBase + ".1.1.0 " + kBase + ".1.2.1 " + kBase + ".2.1.2.1";
    // One query asks for a scalar instance, an instance of textValue and a table cell. The count
    // reaches 3 when the master routes none of them any more; with one object still being
    // withdrawn it stays at 2 and the wait goes on.
    EXPECT_TRUE(WaitUntil([&] { return CountOf("No Such Object", s_master->Query("snmpget", objects)) == 3; }));
    delete s_master;
    s_master = nullptr;
  }

  // The base fixture goes first, since OpenModule and Eval work on the host and the Lua state it
  // holds. The module is then made a global, because the chunks in the tests name it directly.
  void SetUp() override {
    NorvikHostTest::SetUp();
    ASSERT_EQ("", OpenModule("mibpost", luaopen_mibpost));
    Eval("mibpost = package.loaded.mibpost; calls = 0");
  }

  // Runs the tool on a thread of its own while this one pumps the host.
  std::string Ask(const std::string& tool, const std::string& oid) {
    // The tool blocks until the agent answers, and the answer needs a reporter that runs inside
    // Pump on this thread. Querying from here would therefore wait for itself until the request
    // gives up, so the query gets a thread of its own and copies of its arguments.
    auto answer = std::async(std::launch::async, [tool, oid] { return s_master->Query(tool, oid); });
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) host->Pump(10);
    return answer.get();
  }

  // Makes `point` serve intValue and textValue from reporter() and testTable
  // from rows(), and waits until the master routes requests to it.
  void StartPoint() {
    // The registered functions look up `reporter` and `rows` at each call, which is what lets a
    // test replace them later. Just the intValue function counts in `calls`. One scalar is named
    // with its module and the other without, so both forms are used.
    ASSERT_EQ("", Eval("point = mibpost.SNMPPoint({'" + kMibFile + "'}, "
                       "{['LUAMIBSCOPE-TEST-MIB::intValue'] = function() calls = calls + 1; return reporter() end, "
                       " textValue = function() return reporter() end}, "
                       "{testTable = function() return rows() end})"));
    // The polls below already reach the reporter, so it needs a result before the first of them.
    Eval("reporter = function() return 1 end");
    // Until the point is routed, the master itself answers "No Such Object". After 60 seconds the
    // loop ends without a failure of its own, and the expectations of the calling test then report
    // the missing object.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Ask("snmpget", kBase + ".1.1.0").find("No Such Object") != std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The polls ran the intValue function, so the count starts again for the test itself.
    Eval("calls = 0");
  }

  static CSnmpMaster* s_master;
};

CSnmpMaster* MibpostTest::s_master = nullptr;

// A single result answers instance 0 of the scalar, and a table answers one instance for each
// integer key. The object's type decides the form: true becomes 1 and false becomes 2 for the
// INTEGER, while true in the text object becomes the string "1". For `return nil, 5` the second
// result does not step in for the first.
TEST_F(MibpostTest, ReporterResultsBecomeInstances) {
  StartPoint();
  // `expected` is the whole output of the tool with its line ends, so an instance too many fails a
  // case just as a missing one does.
  const struct {
    const char* reporter;
    const char* tool;
    const char* oid;
    std::string expected;
  } cases[] = {
      {"return 42", "snmpget", ".1.1.0", kBase + ".1.1.0 42\n"},
      {"return true", "snmpget", ".1.1.0", kBase + ".1.1.0 1\n"},
      {"return false", "snmpget", ".1.1.0", kBase + ".1.1.0 2\n"},
      {"return '17'", "snmpget", ".1.1.0", kBase + ".1.1.0 17\n"},
      // Index i answers instance i; the string key has no index.
      {"return {'a', true, x = 'y'}", "snmpwalk", ".1.2",
       kBase + ".1.2.1 \"a\"\n" + kBase + ".1.2.2 \"1\"\n"},
      {"return {[0] = 1e15, [3] = 2.5}", "snmpwalk", ".1.2",
       kBase + ".1.2.0 \"1000000000000000\"\n" + kBase + ".1.2.3 \"2.5\"\n"},
      // Unusable for an INTEGER, failing, or no result: nothing to answer.
      {"return 'many'", "snmpget", ".1.1.0", kBase + ".1.1.0 No Such Instance currently exists at this OID\n"},
      {"error('reporter failed')", "snmpget", ".1.1.0",
       kBase + ".1.1.0 No Such Instance currently exists at this OID\n"},
      {"return", "snmpget", ".1.1.0", kBase + ".1.1.0 No Such Instance currently exists at this OID\n"},
      {"return nil, 5", "snmpget", ".1.1.0", kBase + ".1.1.0 No Such Instance currently exists at this OID\n"},
  };
  // All cases share one point: replacing the global is enough, as the registered function reads it
  // when the request comes.
  for (const auto& c : cases) {
    ASSERT_EQ("", Eval(std::string("reporter = function() ") + c.reporter + " end"));
    EXPECT_EQ(c.expected, Ask(c.tool, kBase + c.oid)) << c.reporter;
  }
}

// Rows are numbered by the usable entries, not by their place in the Lua table: 'not a row' takes
// no number, so the third entry becomes row 2. The key [3] fills column 3, which is testCount. The
// unusable 'x' leaves out cell .2.1.3.2 alone, and the key `unknown` matches no column.
TEST_F(MibpostTest, TableRowsAreNumberedFromOneAndColumnsNamedOrNumbered) {
  StartPoint();
  ASSERT_EQ("", Eval("rows = function() return {{testIndex = 1, testName = 'one', [3] = 7}, 'not a row', "
                     "{testIndex = 2, testName = 'two', testCount = 'x', unknown = 5}} end"));
  // A walk goes through one column after the other, so both rows of column 1 come before those of
  // column 2.
  EXPECT_EQ(kBase + ".2.1.1.1 1\n" + kBase + ".2.1.1.2 2\n" + kBase + ".2.1.2.1 \"one\"\n" + kBase +
                ".2.1.2.2 \"two\"\n" + kBase + ".2.1.3.1 7\n",
            Ask("snmpwalk", kBase + ".2"));
  // A result that is no table leaves the whole object without instances, though it stays
  // registered: the answer is "No Such Instance", not "No Such Object".
  ASSERT_EQ("", Eval("rows = function() return 'no table' end"));
  EXPECT_EQ(kBase + ".2 No Such Instance currently exists at this OID\n", Ask("snmpwalk", kBase + ".2"));
}

// Covers a host that does not pump in time: the request is answered empty after its own limit, and
// the post left in the queue must not reach Lua later.
TEST_F(MibpostTest, UnansweredRequestGivesUpAfterTenSecondsAndALatePumpCallsNothing) {
  StartPoint();
  Eval("reporter = function() return 42 end");
  const auto start = std::chrono::steady_clock::now();
  // Query is called on this thread and not through Ask, so nothing pumps the host while the tool
  // waits.
  EXPECT_EQ(kBase + ".1.1.0 No Such Instance currently exists at this OID\n", s_master->Query("snmpget", kBase + ".1.1.0"));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the request really waited for the host and was not turned away at
  // once.
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_LT(waited, std::chrono::seconds(30));  // not the master's 60 s
  // The one post of the request is still queued and is delivered now. It finds its request already
  // answered, so `calls` stays at 0.
  EXPECT_EQ(1, host->Pump(100));
  EXPECT_EQ("0", Eval("return calls"));
}

// Collecting a point must release a tool that still waits, without running the reporter.
TEST_F(MibpostTest, CollectionAnswersTheWaitingRequest) {
  StartPoint();
  Eval("reporter = function() return 42 end");
  // The host is not pumped here, so the request stays queued until the point is collected.
  auto answer = std::async(std::launch::async, [] { return s_master->Query("snmpget", kBase + ".1.1.0"); });
  // A pending post shows that the request has arrived. Collecting earlier could withdraw the
  // object before the request reached it, and the test would pass without covering the wait.
  ASSERT_TRUE(WaitUntil([&] { return host->Pending() != 0; }));
  const auto start = std::chrono::steady_clock::now();
  // The collection runs the finalizer on this thread, which stops the point and so answers the
  // request.
  Eval("point = nil; collectgarbage(); collectgarbage()");
  // The shorter text matches "No Such Instance" and "No Such Object" alike, as the withdrawal may
  // overtake the answer.
  EXPECT_NE(std::string::npos, answer.get().find("No Such"));
  // Five seconds lie well below the ten after which a request gives up by itself, so a quick
  // answer can come only from the collection.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  host->Pump(100);
  EXPECT_EQ("0", Eval("return calls"));
}

// The table `held` has weak values, so its entries vanish once nothing else reaches the probes.
// The first collection still finds the functions in the registry and then runs the point's
// finalizer, which drops the references. The second can therefore collect the functions together
// with their probes, so one collection would not be enough.
TEST_F(MibpostTest, CollectionLetsGoOfTheReporterFunctions) {
  // Each reporter holds its own probe; only the registry could keep them alive.
  EXPECT_EQ("true,true", Eval("local function holding(probe) return function() return probe end end; "
                              "local a, b = {}, {}; held = setmetatable({a, b}, {__mode = 'v'}); "
                              "local point = mibpost.SNMPPoint({'" + kMibFile + "'}, "
                              "{textValue = holding(a)}, {testTable = holding(b)}); "
                              "point, a, b = nil, nil, nil; collectgarbage(); collectgarbage(); return held[1] == nil, held[2] == nil"));
}

// Requests are in different stages when the point goes: answered, queued, or not yet sent by the
// tool. Each walk must still end with an answer, whatever stage it was in.
TEST_F(MibpostTest, RequestsRaceCollection) {
  StartPoint();
  Eval("reporter = function() return {'a', 'b', 'c'} end; rows = function() return {{testName = 'x'}, {testName = 'y'}} end");
  std::vector<std::future<std::string>> walks;
  // The subtrees overlap (.1 contains .1.2, and .2 contains .2.1.2), so several walks ask for the
  // same objects at the same time.
  for (const char* oid : {".1", ".2", ".1.2", ".2.1.2"})
    walks.push_back(std::async(std::launch::async, [oid] { return s_master->Query("snmpwalk", kBase + oid); }));
  // A short pump lets some requests reach Lua before the collection, while others may still be
  // under way.
  host->Pump(50);
  Eval("point = nil; collectgarbage(); collectgarbage()");
  // Pumping goes on after the collection, so posts left in the queue are delivered while the walks
  // finish.
  for (auto& walk : walks) {
    while (walk.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) host->Pump(10);
    const std::string output = walk.get();
    EXPECT_EQ(std::string::npos, output.find("Timeout")) << output;
    // The output has to begin with an identifier below the base, be it a value or a "No Such"
    // line. An error message of the tool would begin otherwise.
    EXPECT_EQ(0u, output.find(kBase)) << output;
  }
}

// Lua code can call the two callbacks with whatever handle it likes. A handle that belongs to no
// request has to be ignored, since using such a number as a pointer would read foreign memory.
TEST_F(MibpostTest, CallbacksIgnoreHandlesTheyDidNotPost) {
  Eval("f = function() calls = calls + 1 end; key = 1");
  const int key = 1;
  // A null handle and two made-up numbers are tried, none of them taken from a request.
  for (uintptr_t handle : {uintptr_t(0), uintptr_t(12345), uintptr_t(0x7fff0000)}) {
    for (const char* function : {"SimpleReporterCallback", "TableReporterCallback"}) {
      lua_getglobal(L, "mibpost");
      lua_getfield(L, -1, function);
      lua_pushinteger(L, key);
      lua_pushlightuserdata(L, reinterpret_cast<void*>(handle));
      ASSERT_EQ(0, lua_pcall(L, 2, 1, 0));
      // An unknown handle is no error: the callback returns true and leaves the reporter functions
      // alone.
      EXPECT_TRUE(lua_toboolean(L, -1));
      // The call has consumed the function and its two arguments, so what remains is its result
      // and the module table.
      lua_pop(L, 2);
    }
  }
  EXPECT_EQ("0", Eval("return calls"));
  // A handle of the wrong Lua type, in contrast, raises an argument error.
  EXPECT_EQ("error: chunk:1: bad argument #2 to 'SimpleReporterCallback' (userdata expected, got string)",
            Eval("return mibpost.SimpleReporterCallback(1, 'text')"));
}

// The same notification is sent twice, first by name without variables and then by number with
// three. The variables are plain Lua values, and the MIB decides their type on the wire: 42
// arrives as INTEGER and 7 as Counter32.
TEST_F(MibpostTest, TrapsReachTheTrapReceiver) {
  StartPoint();
  ASSERT_EQ("", Eval("point:SendTrap('LUAMIBSCOPE-TEST-MIB::testNotification')"));
  ASSERT_EQ("", Eval("point:SendTrap('" + kBase + ".3.1', {['LUAMIBSCOPE-TEST-MIB::intValue.0'] = 42, "
                     "['" + kBase + ".1.2.0'] = 'hello', ['" + kBase + ".1.4.0'] = 7})"));
  std::string traps;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Just the second trap holds "hello". If it does not arrive within 60 seconds the loop ends, and
  // the checks below fail and print what did arrive.
  while ((traps = s_master->Traps()).find("hello") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // This is the standard variable with which an SNMPv2 trap names its notification.
  const std::string trapOid = ".1.3.6.1.6.3.1.1.4.1.0 = OID: " + kBase + ".3.1";
  const size_t first = traps.find(trapOid);
  ASSERT_NE(std::string::npos, first) << traps;
  // Both traps carry the same identifier, so the second search starts behind the first hit and
  // proves that there are two.
  EXPECT_NE(std::string::npos, traps.find(trapOid, first + 1)) << traps;
  EXPECT_NE(std::string::npos, traps.find(kBase + ".1.1.0 = INTEGER: 42")) << traps;
  EXPECT_NE(std::string::npos, traps.find(kBase + ".1.2.0 = STRING: \"hello\"")) << traps;
  EXPECT_NE(std::string::npos, traps.find(kBase + ".1.4.0 = Counter32: 7")) << traps;
}

// Object names and identifiers are all their bytes: a name that differs
// after a zero byte names no object, never the one its first part names.
TEST_F(MibpostTest, NamesDifferingAfterAZeroByteNameNoObject) {
  // The doubled backslash leaves \0 in the Lua source, and Lua turns that into the zero byte
  // inside the name.
  ASSERT_EQ("", Eval("point = mibpost.SNMPPoint({'" + kMibFile + "'}, "
                     "{['intValue\\0x'] = function() return 99 end, "
                     " textValue = function() return 'served' end}, "
                     "{['testTable\\0'] = function() return {{testIndex = 1, testName = 'row'}} end})"));
  // The point registers its objects together: once textValue is routed, a
  // registered intValue or testTable would be too.
  std::string served;
  // The lambda stores the answer it judged in `served`, so a failure prints the last one seen.
  ASSERT_TRUE(WaitUntil([&] { return (served = Ask("snmpget", kBase + ".1.2.0")).find("served") != std::string::npos; },
                        60000))
      << served;
  const std::string value = Ask("snmpget", kBase + ".1.1.0");
  // "No Such Object" means that intValue was not registered at all; a registered reporter that
  // fails would give "No Such Instance".
  EXPECT_NE(std::string::npos, value.find("No Such Object")) << value;
  EXPECT_EQ(std::string::npos, Ask("snmpwalk", kBase + ".2").find("row"));

  // Traps go out in order: the one after them has arrived, so they would have.
  ASSERT_EQ("", Eval("point:SendTrap('LUAMIBSCOPE-TEST-MIB::testNotification\\0x', {['" + kBase +
                     ".1.2.0'] = 'zero-trap'})"));
  // A bad variable name costs the variable and not the trap: 'zero-variable' has to arrive, while
  // 4242 must not.
  ASSERT_EQ("", Eval("point:SendTrap('" + kBase + ".3.1', {['LUAMIBSCOPE-TEST-MIB::intValue.0\\0'] = 4242, "
                     "['" + kBase + ".1.2.0'] = 'zero-variable'})"));
  ASSERT_EQ("", Eval("point:SendTrap('" + kBase + ".3.1', {['" + kBase + ".1.2.0'] = 'zero-after'})"));
  std::string traps;
  ASSERT_TRUE(WaitUntil([&] { return (traps = s_master->Traps()).find("zero-after") != std::string::npos; }, 60000))
      << traps;
  EXPECT_NE(std::string::npos, traps.find("zero-variable")) << traps;
  EXPECT_EQ(std::string::npos, traps.find("zero-trap")) << traps;
  EXPECT_EQ(std::string::npos, traps.find("INTEGER: 4242")) << traps;
}

// The messages count arguments as the Lua caller does: for a method call the object itself is left
// out, so the first argument of SendTrap is #1 although it lies at stack index 2. Numbers pass as
// MIB names and as variable values, but not as the trap's name, which is why SendTrap(5) is
// refused.
TEST_F(MibpostTest, RefusesBadArguments) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"mibpost.SNMPPoint('x', {}, {})", "bad argument #1 to 'SNMPPoint' (table expected, got string)"},
      {"mibpost.SNMPPoint({}, {}, nil)", "bad argument #3 to 'SNMPPoint' (table expected, got nil)"},
      {"mibpost.SNMPPoint({{}}, {}, {})", "bad argument #1 to 'SNMPPoint' (MIB names must be strings, got table)"},
      {"mibpost.SNMPPoint({}, {[1] = print}, {})", "bad argument #2 to 'SNMPPoint' (object names must be strings, got number)"},
      // net-snmp would load the module or file that the text's start names.
      {"mibpost.SNMPPoint({'LUAMIBSCOPE-TEST-MIB\\0garbage'}, {}, {})",
       "bad argument #1 to 'SNMPPoint' (MIB names must not hold zero bytes)"},
      {"mibpost.SNMPPoint({'SNMPv2-MIB', '" SNMP_TEST_DIR "/LUAMIBSCOPE-TEST-MIB.txt\\0'}, {}, {})",
       "bad argument #1 to 'SNMPPoint' (MIB names must not hold zero bytes)"},
      {"mibpost.SNMPPoint({}, {}, {}):SendTrap(5)", "bad argument #1 to 'SendTrap' (string expected, got number)"},
      {"mibpost.SNMPPoint({}, {}, {}):SendTrap('x', {1})", "bad argument #2 to 'SendTrap' (variables must map OID strings to strings or numbers)"},
  };
  // Eval puts "error: " and the chunk position before the message, so the comparison also pins
  // where the error is raised.
  for (const auto& c : cases) EXPECT_EQ(std::string("error: chunk:1: ") + c.message, Eval(c.code)) << c.code;
}

// Long names. A name longer than the bound names nothing; padded(prefix,
// last, length) gives `length` bytes that name what prefix .. last names, as
// net-snmp reads the zeros before a number away.
const char* const kLongNames =
    "bound = 4096; MB = 2 ^ 20 "
    "function padded(prefix, last, length) return prefix .. ('0'):rep(length - #prefix - #last) .. last end";

// As an example of the padding, padded('.1.', '5', 6) inserts 6 - 3 - 1 = 2 zeros and gives
// '.1.005', which names the same object as '.1.5'. A refusal is therefore due to the length alone.
TEST_F(MibpostTest, ObjectsNamedBeyondTheBoundAreNotServed) {
  ASSERT_EQ("", Eval(kLongNames));
  // Beyond the bound: gaugeValue and testTable.
  ASSERT_EQ("", Eval("over = mibpost.SNMPPoint({'" + kMibFile + "'}, "
                     "{[padded('" + kBase + ".1.', '5', bound + 1)] = function() return 9 end, "
                     " [padded('LUAMIBSCOPE-TEST-MIB::testScalars.', '5', 10 * MB)] = function() return 9 end}, "
                     "{[padded('" + kBase + ".', '2', bound + 1)] = function() return {{testName = 'over'}} end})"));
  // At the bound: counterValue, oidValue (answering names at and beyond the
  // bound) and testTable, registered last, so that it answers only once the
  // master has every registration before it.
  ASSERT_EQ("", Eval("at = mibpost.SNMPPoint({'" + kMibFile + "'}, "
                     "{[padded('" + kBase + ".1.', '4', bound)] = function() return 7 end, "
                     " [padded('LUAMIBSCOPE-TEST-MIB::testScalars.', '3', bound)] = function() "
                     "   return {padded('" + kBase + ".', '2', bound), padded('" + kBase + ".', '2', bound + 1), "
                     "           padded('" + kBase + ".', '2', MB)} end}, "
                     "{[padded('LUAMIBSCOPE-TEST-MIB::testMib.', '2', bound)] = function() return {{testName = 'at'}} end})"));
  std::string row;
  // The result of the wait is not checked here, because the comparison of `row` that follows fails
  // if the time ran out.
  WaitUntil([&] { return (row = Ask("snmpget", kBase + ".2.1.2.1")).find("No Such Object") == std::string::npos; },
            60000);
  // The text "at" also tells the two points apart: the one named beyond the bound would have
  // answered "over".
  EXPECT_EQ(kBase + ".2.1.2.1 \"at\"\n", row);
  EXPECT_EQ(kBase + ".1.4.0 7\n", Ask("snmpget", kBase + ".1.4.0"));
  EXPECT_NE(std::string::npos, Ask("snmpget", kBase + ".1.5.0").find("No Such Object"));
  // The reporter returns three identifiers of 4096, 4097 and 1048576 bytes. Just the first becomes
  // an instance, with its padding gone from the value.
  EXPECT_EQ(kBase + ".1.3.1 " + kBase + ".2\n", Ask("snmpwalk", kBase + ".1.3"));
}

// The bound holds for the trap's name, for each variable's name and for a value that is an
// identifier. Too long a trap name drops the trap, while the other two drop just the variable
// concerned.
TEST_F(MibpostTest, TrapsNamedBeyondTheBoundAreNotSent) {
  ASSERT_EQ("", Eval(kLongNames));
  ASSERT_EQ("", Eval("point = mibpost.SNMPPoint({'" + kMibFile + "'}, {}, {}) "
                     "for _, length in ipairs({bound + 1, MB, 10 * MB}) do "
                     "  point:SendTrap(padded('" + kBase + ".3.', '1', length), {['LUAMIBSCOPE-TEST-MIB::textValue.0'] = 'trap beyond the bound'}) "
                     "end"));
  // Variables named beyond the bound are left out, and so is an identifier
  // value beyond it.
  ASSERT_EQ("", Eval("point:SendTrap(padded('" + kBase + ".3.', '1', bound), {"
                     "  [padded('" + kBase + ".1.1.', '0', bound)] = 43, "
                     "  [padded('" + kBase + ".1.4.', '0', bound + 1)] = 8, "
                     "  [padded('" + kBase + ".1.5.', '0', 10 * MB)] = 10, "
                     "  ['LUAMIBSCOPE-TEST-MIB::oidValue.0'] = padded('" + kBase + ".', '2', bound)}) "
                     "point:SendTrap(padded('LUAMIBSCOPE-TEST-MIB::testNotifications.', '1', bound), {"
                     "  ['LUAMIBSCOPE-TEST-MIB::oidValue.0'] = padded('" + kBase + ".2.', '1', bound + 1), "
                     "  ['LUAMIBSCOPE-TEST-MIB::textValue.0'] = 'last trap at the bound'})"));
  // Sent in order: the last one in means the others came before it.
  std::string traps;
  ASSERT_TRUE(WaitUntil([&] { return (traps = s_master->Traps()).find("last trap at the bound") != std::string::npos; },
                        60000))
      << traps;
  // The three refused traps share this text, so one search covers all of them.
  EXPECT_EQ(std::string::npos, traps.find("trap beyond the bound")) << traps;
  EXPECT_NE(std::string::npos, traps.find(kBase + ".1.1.0 = INTEGER: 43")) << traps;
  EXPECT_EQ(std::string::npos, traps.find(kBase + ".1.4.0 = Counter32: 8")) << traps;
  EXPECT_EQ(std::string::npos, traps.find(kBase + ".1.5.0 = Gauge32: 10")) << traps;
  EXPECT_NE(std::string::npos, traps.find(kBase + ".1.3.0 = OID: " + kBase + ".2")) << traps;
  // The identifier refused as a value would have shown up as .2.1. The traps' own identifier ends
  // in .3.1 and the accepted value in .2, so neither matches this search.
  EXPECT_EQ(std::string::npos, traps.find("= OID: " + kBase + ".2.1")) << traps;
}

// Before the bound, net-snmp searched its tree with each of these names as a
// regular expression, on the Lua thread: 3 s of CPU for 1 MB, 45 s for 10 MB.
TEST_F(MibpostTest, LongNamesThatNameNothingAreRefusedAtOnce) {
  // `filled` rounds down to whole units: for 'intValue.' and '1.' at 1 MB, (1048576 - 9) / 2 gives
  // 524283 repeats and 1048575 bytes. Four patterns at two lengths make eight texts.
  ASSERT_EQ("", Eval(kLongNames));
  ASSERT_EQ("", Eval("point = mibpost.SNMPPoint({'" + kMibFile + "'}, {}, {}) texts = {} "
                     "local function filled(prefix, unit, length) "
                     "  return prefix .. unit:rep(math.floor((length - #prefix) / #unit)) end "
                     "for _, length in ipairs({MB, 10 * MB}) do "
                     "  texts[#texts + 1] = filled('', '.1', length) "
                     "  texts[#texts + 1] = filled('', 'a', length) "
                     "  texts[#texts + 1] = filled('intValue.', 'x', length) "
                     "  texts[#texts + 1] = filled('intValue.', '1.', length) "
                     "end"));
  const int count = std::stoi(Eval("return #texts"));
  // These are the places where a script can hand in an identifier: a scalar's name, a table's
  // name, a trap, a variable and an identifier value.
  const char* const calls[] = {
      "mibpost.SNMPPoint({}, {[text] = print}, {})",
      "mibpost.SNMPPoint({}, {}, {[text] = print})",
      "point:SendTrap(text)",
      "point:SendTrap('LUAMIBSCOPE-TEST-MIB::testNotification', {[text] = 1})",
      "point:SendTrap('LUAMIBSCOPE-TEST-MIB::testNotification', {['LUAMIBSCOPE-TEST-MIB::oidValue.0'] = text})",
  };
  for (const char* call : calls) {
    for (int i = 1; i <= count; ++i) {
      timespec started{};
      timespec ended{};
      // This clock counts the CPU time of the calling thread alone, which is the one running Lua;
      // work on other threads does not show in it.
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &started);
      // The text is picked from a Lua table by its index, so the chunk stays short and its
      // compilation adds no noticeable time. The empty result also shows that such a name raises
      // no Lua error.
      ASSERT_EQ("", Eval("local text = texts[" + std::to_string(i) + "] " + call)) << call;
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ended);
      // A hang guard in CPU time, which a loaded machine does not stretch.
      const double seconds = double(ended.tv_sec - started.tv_sec) + double(ended.tv_nsec - started.tv_nsec) / 1e9;
      ASSERT_LT(seconds, 2.0) << call << " with text " << i;
    }
  }
}

// Opens no module in its setup, so that a test can choose what the host offers before the first
// load.
class MibpostLoadTest : public Norvik::NorvikHostTest {};

// Each refused load must leave a state in which a later one still works, as the last load runs in
// the same Lua state.
TEST_F(MibpostLoadTest, LoadsOnlyUnderTheHost) {
  const struct {
    Norvik::CTestHost::CInstall install;
    const char* error;
  } cases[] = {
      {{Norvik::kInterfaceVersion, Norvik::CTestHost::CInstall::Api::Full, false}, "This module needs to be run by Norvik"},
      {{Norvik::kInterfaceVersion, Norvik::CTestHost::CInstall::Api::Light, true}, "This module needs to be run by Norvik"},
      {{2, Norvik::CTestHost::CInstall::Api::Full, true}, "Incompatible Norvik interface. This module requires version 1."},
  };
  for (const auto& c : cases) {
    // Replaces what the host offers before the module looks for it, since the check runs while the
    // module is being opened.
    host->Install(c.install);
    EXPECT_EQ(c.error, OpenModule("mibpost", luaopen_mibpost));
  }
  host->Install();
  EXPECT_EQ("", OpenModule("mibpost", luaopen_mibpost));
  // Three empty tables are enough for a point, and its metatable carries the full class name.
  EXPECT_EQ("mibpost.SNMPPoint", Eval("return debug.getmetatable(mibpost.SNMPPoint({}, {}, {})).__name"));
}

}  // namespace
