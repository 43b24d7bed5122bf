// Reading configuration and filter tables: the field checks, the filter row
// keys, and Lua errors raised half-way through a read.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "data_filter.h"
#include "data_filter_config.h"
#include "lgException.h"
#include "lua_dump.h"
#include "request_helpers.h"

namespace {

using namespace NTessaview;
// A Lua state with the standard libraries, as the host gives them (a text
// value is indexed through the string library).
class LuaState : public NTessaviewTest::LuaState {
public:
  // The expressions in the tests use setmetatable, error and math.huge, which a bare state lacks.
  LuaState() { luaL_openlibs(*this); }
};

// Pushes the value of a Lua expression.
void Push(lua_State* L, const std::string& expression) {
  // A failed ASSERT returns from this helper only: the caller goes on with Lua's message on the
  // stack in place of the value.
  ASSERT_EQ(luaL_loadstring(L, ("return " + expression).c_str()), 0) << lua_tostring(L, -1);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
}

// The text of the exception that `read` throws, "" when it throws none.
template <typename Read>
std::string FaultOf(Read read) {
  // An empty result means that nothing was thrown, so tests that look for a message fail on it.
  // Exceptions not derived from std::exception pass through.
  try {
    read();
  } catch (const std::exception& e) {
    // The text is copied into the returned string while the exception still exists.
    return e.what();
  }
  return "";
}

TEST(CheckField, LeavesTheValueOrNamesBothTypes) {
  LuaState L;
  Push(L, R"({fetchInterval = "1000", cluster = "c1"})");
  // Kept as an absolute index: after a successful check the field's value lies on top, and -1
  // would name that value instead of the table.
  const int top = lua_gettop(L);

  EXPECT_EQ(check_field(L, top, "cluster", LUA_TSTRING), 1);
  EXPECT_STREQ(lua_tostring(L, -1), "c1");
  // On success the value belongs to the caller; left there, it would put the stack heights
  // compared below off by one.
  lua_pop(L, 1);

  // Types are compared as they are, without Lua's conversions: the text "1000" could be read as a
  // number but is refused where a number is asked for.
  struct Case {
    const char* field;
    int type;
    const char* message;
  } cases[] = {
      {"fetchInterval", LUA_TNUMBER, "'fetchInterval' must be a 'number' and not a 'string'"},
      {"redis", LUA_TTABLE, "'redis' must be a 'table' and not a 'nil'"},
      {"cluster", LUA_TBOOLEAN, "'cluster' must be a 'boolean' and not a 'string'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FaultOf([&] { check_field(L, top, c.field, c.type); }), c.message) << c.field;
    // A failing check pops the value before it throws, so the caller has nothing to clean up.
    EXPECT_EQ(lua_gettop(L), top) << c.field;
  }
  EXPECT_TRUE(has_field(L, top, "cluster", LUA_TSTRING));
  EXPECT_FALSE(has_field(L, top, "missing", LUA_TTABLE));
  EXPECT_FALSE(has_field(L, top, "fetchInterval", LUA_TNUMBER));
  EXPECT_EQ(lua_gettop(L), top);
}

// A printf format whose one %s takes further fields. Lua accepts a comma before the closing brace,
// so the extra text may be empty.
const char* kConfiguration = R"({
  cluster = "c1", fetchInterval = 1000,
  redis = {host = "r1", port = 6379, pwd = "secret"},
  elasticSearch = {{host = "e1", port = 9200, userId = "u", userPwd = "p"},
                   {host = "e2", port = 9201, userId = "v", userPwd = "q"}},
  cassandra = {{host = "k1", port = 9160}},
  timeServers = {{IP = "t1", port = 7000}, {IP = "t2", port = 7001}},
  %s
})";

std::string Configuration(const std::string& extra) {
  // snprintf cuts what does not fit, which would lose the closing brace, so an extra text must
  // stay well below this size.
  char text[1024];
  snprintf(text, sizeof text, kConfiguration, extra.c_str());
  return text;
}

// The full configuration with `piece` replaced.
std::string ConfigurationWith(const std::string& piece, const std::string& replacement) {
  // The piece must occur in the text: otherwise find gives npos and replace throws out_of_range.
  // Only its first occurrence is replaced, so it has to be distinctive, as userPwd = "q" is for
  // the second server.
  std::string text = Configuration("");
  return text.replace(text.find(piece), piece.size(), replacement);
}

DataFilterConfiguration Read(lua_State* L, const std::string& expression) {
  Push(L, expression);
  // Owned by this frame, outside the protected call: a Lua error inside the reader leaves by
  // longjmp and would skip the destructors of objects living there.
  DataFilterConfiguration config;
  auto read = [&config](lua_State* state, int table) { ReadConfiguration(state, table, config); };
  // The relative index is made absolute before anything is pushed, and the reader sees the table
  // as its argument 2. If the read fails, the exception skips the pop below and the table stays on
  // the stack.
  ProtectedRead(L, -1, read);
  lua_pop(L, 1);
  return config;
}

TEST(Configuration, ReadsEveryServerInOrder) {
  LuaState L;
  const DataFilterConfiguration config = Read(
      L, Configuration(R"(agentRedis = {host = "r2", port = 6380, pwd = "x"},
                          outboundengineservice = {{host = "o1", port = 1}})"));
  EXPECT_EQ(config.cluster, "c1");
  EXPECT_EQ(config.fetchInterval, 1000);
  // The "host" of a server table ends up in IP, while the time servers already use IP as their
  // key.
  EXPECT_EQ(config.redis.IP, "r1");
  EXPECT_EQ(config.redis.port, 6379);
  EXPECT_EQ(config.redis.pwd, "secret");
  EXPECT_EQ(config.agentRedis.IP, "r2");
  ASSERT_EQ(config.elasticSearch.size(), 2u);
  EXPECT_EQ(config.elasticSearch[1].IP, "e2");
  EXPECT_EQ(config.elasticSearch[1].user, "v");
  EXPECT_EQ(config.elasticSearch[1].pwd, "q");
  ASSERT_EQ(config.timeServers.size(), 2u);
  EXPECT_EQ(config.timeServers[0].IP, "t1");
  EXPECT_EQ(config.timeServers[1].port, 7001);
  ASSERT_EQ(config.outboundEngines.size(), 1u);
  EXPECT_EQ(config.outboundEngines[0].IP, "o1");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST(Configuration, OptionalFieldsFallBack) {
  LuaState L;
  // A wrong type counts as absent for these two fields: the text and the number raise nothing,
  // agentRedis takes over the values of redis, and the engine list stays empty. Once agentRedis is
  // a table, though, its own fields are required, as the fault cases below show.
  for (const char* extra : {"", "agentRedis = 'text', outboundengineservice = 5"}) {
    const DataFilterConfiguration config = Read(L, Configuration(extra));
    EXPECT_EQ(config.agentRedis.IP, config.redis.IP) << extra;
    EXPECT_EQ(config.agentRedis.port, config.redis.port) << extra;
    EXPECT_EQ(config.agentRedis.pwd, config.redis.pwd) << extra;
    EXPECT_TRUE(config.outboundEngines.empty()) << extra;
  }
}

// Faults in the middle of a read, after lists were filled: the read ends
// with a C++ exception and nothing leaks (the sanitized build checks).
TEST(Configuration, FaultsComeBackAsExceptions) {
  // The expression is a std::string because several are assembled at run time from the full
  // configuration.
  struct Case {
    const char* name;
    std::string expression;
    const char* message;
  } cases[] = {
      {"missing cluster", "{}", "'cluster' must be a 'string' and not a 'nil'"},
      {"interval as text", R"({cluster = "c", fetchInterval = "1000"})",
       "'fetchInterval' must be a 'number' and not a 'string'"},
      {"elastic without userPwd",
       ConfigurationWith(", userPwd = \"q\"", ""),
       "'userPwd' must be a 'string' and not a 'nil'"},
      {"time server a number", ConfigurationWith("{IP = \"t2\", port = 7001}", "7"),
       "attempt to index a number value"},
      {"metamethod raising",
       "setmetatable({cluster = 'c', fetchInterval = 1}, {__index = function() error('no way', 0) end})",
       "no way"},
      {"agentRedis without pwd", Configuration("agentRedis = {host = 'h', port = 1}"),
       "'pwd' must be a 'string' and not a 'nil'"},
      // Cut to an int, 2^32 + 6379 would be Redis's own port.
      {"port past an int", Configuration("agentRedis = {host = 'h', port = 2^32 + 6379, pwd = ''}"),
       "'port': number from -2147483648 to 2147483647 expected, got 4294973675"},
      {"port NaN", Configuration("agentRedis = {host = 'h', port = 0/0, pwd = ''}"),
       "'port': number from -2147483648 to 2147483647 expected, got nan"},
  };
  LuaState L;
  for (const Case& c : cases) {
    // The message is searched for and not compared whole, since faults may carry the position or
    // other text around it.
    const std::string fault = FaultOf([&] { Read(L, c.expression); });
    EXPECT_NE(fault.find(c.message), std::string::npos) << c.name << ": " << fault;
    // The failed read left its table behind; clearing the stack keeps one case from affecting the
    // next.
    lua_settop(L, 0);
  }
}

CDataFilter::FilterRow RowOf(lua_State* L, const std::string& expression) {
  Push(L, expression);
  CDataFilter::FilterRow row;
  // BuildFilterRow takes no index, so the table is copied to the top of the stack for it and the
  // copy is removed afterwards. The row itself lives outside the protected call, as the
  // configuration does in Read.
  auto read = [&row](lua_State* state, int table) {
    lua_pushvalue(state, table);
    CDataFilter::BuildFilterRow(state, row);
    lua_pop(state, 1);
  };
  ProtectedRead(L, -1, read);
  lua_pop(L, 1);
  return row;
}

TEST(FilterRow, DefaultsAndEveryKey) {
  LuaState L;
  // Indexing a text goes to the string library, which has no entry under these keys, so each one
  // reads as nil and gets its default.
  for (const char* empty : {"{}", "'a text reads every key as absent'"}) {
    const CDataFilter::FilterRow row = RowOf(L, empty);
    EXPECT_EQ(row.m_agentPage, 0);
    EXPECT_EQ(row.m_realtimeWindow, "Last15Minutes");
    EXPECT_EQ(row.m_order, CDataFilter::AO_NONE);
    EXPECT_FALSE(row.m_orderDesc);
    EXPECT_TRUE(row.m_workgroups.empty());
    EXPECT_EQ(row.m_stateTime, 0);
  }
  // A page given as the text "2" is converted, orderDesc accepts a value that is not a boolean,
  // and the state time keeps its fraction, unlike the page number.
  const CDataFilter::FilterRow row = RowOf(L, R"({
      page = "2", agent = "ann", realtimeWindow = "Last5Minutes", workgroup = {"wg1", "wg2"},
      state = "IDLE", order = "StateTime", orderDesc = 1, account = "phone",
      attention_level = "vip", interactionsStateFilter = "Taken",
      agentStateTimeFilter = 30.5, interactionsStateTimeFilter = 60})");
  EXPECT_EQ(row.m_agentPage, 2);
  EXPECT_EQ(row.m_agent, "ann");
  EXPECT_EQ(row.m_realtimeWindow, "Last5Minutes");
  EXPECT_EQ(row.m_workgroups, (std::set<std::string>{"wg1", "wg2"}));
  EXPECT_EQ(row.m_state, "IDLE");
  EXPECT_EQ(row.m_order, CDataFilter::AO_TIMESTAMP);
  EXPECT_TRUE(row.m_orderDesc);
  EXPECT_EQ(row.m_account, "phone");
  EXPECT_EQ(row.m_attentionLevel, "vip");
  EXPECT_EQ(row.m_interactionsState, "Taken");
  EXPECT_EQ(row.m_stateTime, 30.5);
  EXPECT_EQ(row.m_interactionsStateTime, 60);
  // A single workgroup may be given as a plain text and becomes a set of one.
  EXPECT_EQ(RowOf(L, "{workgroup = 'wg3'}").m_workgroups, std::set<std::string>{"wg3"});
}

TEST(FilterRow, OrderNamesAreExact) {
  // Case and length both count. An unknown name is no fault and leaves the rows without an order;
  // a value that is not a text does raise one, as {order = false} shows further down.
  struct Case {
    const char* name;
    CDataFilter::AgentOrder order;
  } cases[] = {{"ID", CDataFilter::AO_ID},
               {"Name", CDataFilter::AO_NAME},
               {"State", CDataFilter::AO_STATE},
               {"StateTime", CDataFilter::AO_TIMESTAMP},
               {"StateAndName", CDataFilter::AO_STATE_AND_NAME},
               {"InteractionsStateTime", CDataFilter::AO_INTERACTIONS_STATE_TIME},
               {"InteractionsAssignedTime", CDataFilter::AO_INTERACTIONS_ASSIGNED_TIME},
               {"statetime", CDataFilter::AO_NONE},
               {"StateTimeX", CDataFilter::AO_NONE}};
  LuaState L;
  for (const Case& c : cases)
    EXPECT_EQ(RowOf(L, std::string("{order = '") + c.name + "'}").m_order, c.order) << c.name;
}

// Any negative page lists every agent and a page past the last lists none: a page beyond
// the 32-bit range is its end, never a page cut to another.
TEST(FilterRow, PagesBeyondTheRangeAreItsEnds) {
  // Fractions are cut, so 2.9 is page 2. Cut to 32 bits, 2^32 + 1 would become page 1 and show the
  // wrong agents; held at INT32_MAX it lies past the last page. A port of the configuration is
  // treated otherwise: out of range, it is refused.
  const struct {
    const char* row;
    int32_t page;
  } cases[] = {
      {"{page = 2.9}", 2},
      {"{page = -2^31}", INT32_MIN},
      {"{page = 2^32 + 1}", INT32_MAX},
      {"{page = math.huge}", INT32_MAX},
      {"{page = -1e300}", INT32_MIN},
      {"{page = -math.huge}", INT32_MIN},
  };
  LuaState L;
  for (const auto& c : cases) EXPECT_EQ(RowOf(L, c.row).m_agentPage, c.page) << c.row;
  // NaN is neither above nor below the range, so there is no end to move it to and it is refused
  // as an argument error.
  const std::string fault = FaultOf([&] { RowOf(L, "{page = 0/0}"); });
  EXPECT_NE(fault.find("bad argument #-1"), std::string::npos) << fault;
  EXPECT_NE(fault.find("number from -2147483648 to 2147483647 expected, got nan"), std::string::npos) << fault;
}

TEST(FilterRow, WrongTypesAreArgumentErrors) {
  // A text fails as a number only when it cannot be converted: 'two' is refused where "2" was
  // accepted. The elements of a workgroup list are checked one by one, so a table after a good
  // name still fails.
  struct Case {
    const char* row;
    const char* message;
  } cases[] = {
      {"{page = 'two'}", "number expected, got string"},
      {"{agent = {}}", "string expected, got table"},
      {"{workgroup = {'wg1', {}}}", "string expected, got table"},
      {"{workgroup = true}", "string expected, got boolean"},
      {"{agentStateTimeFilter = 'soon'}", "number expected, got string"},
      {"{order = false}", "string expected, got boolean"},
  };
  LuaState L;
  for (const Case& c : cases) {
    const std::string fault = FaultOf([&] { RowOf(L, c.row); });
    EXPECT_NE(fault.find(c.message), std::string::npos) << c.row << ": " << fault;
    // The argument number is -1 because the key's value is checked at the top of the stack, and
    // the type named in the message is that of this value.
    EXPECT_NE(fault.find("bad argument #-1"), std::string::npos) << c.row << ": " << fault;
    lua_settop(L, 0);
  }
  // A number cannot be indexed: Lua's own error.
  EXPECT_NE(FaultOf([&] { RowOf(L, "42"); }).find("attempt to index a number value"),
            std::string::npos);
}

}  // namespace
