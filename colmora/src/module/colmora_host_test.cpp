// The module in a host: Lua states on several threads sharing one pool, one
// state closing while another goes on, and Lua errors raised by table
// metamethods in the middle of a call (run under AddressSanitizer with leak
// checking, and under ThreadSanitizer).
#include "Fixture.h"
#include "QuilletCaptureTest.h"
#include "Server.h"

#include <lgPreloadHost.h>

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <thread>

extern "C" int luaopen_colmora(lua_State* L);

namespace {

// Every level on before the module makes its logger (whichever test makes its
// first pool), nothing written anywhere: tests read lines through the hook.
class QuietLogEnvironment : public ::testing::Environment {
public:
  void SetUp() override { Quillet::SetDefaults(Quillet::LEVEL_ALL, 0, 0); }
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new QuietLogEnvironment);

const char* const FIXTURE = R"json({"keyspaces": [{"name": "Shop", "column_families": [
  {"name": "ThingsOfTheShopAndMore", "rows": [{"key": "row-with-a-key-longer-than-sixteen", "columns": {"a": "1", "b": "2", "c": "3"}}]}]}]})json";

// One Lua state of the host with colmora preloaded.
class HostState : public CPreloadHost {
public:
  HostState() : CPreloadHost({{"colmora", luaopen_colmora}}) {}
};

class ColmoraHost : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto store = std::make_shared<memcassandra::CStore>();
    memcassandra::LoadFixture(*store, FIXTURE);
    s_server = new memcassandra::CServer(store);
    s_server->Start();
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }

  // Seeds the pool and opens a connection as the global conn. KEY and CF are
  // longer than a short string's inline buffer, so that a skipped destructor
  // shows as a leak.
  static std::string Open(HostState& state, const char* pool) {
    return state.Run("KEY, CF = 'row-with-a-key-longer-than-sixteen', 'ThingsOfTheShopAndMore'; "
                     "colmora = require 'colmora'; assert(colmora.seed('127.0.0.1', " +
                     std::to_string(s_server->Port()) + ", '" + pool + "')); conn = colmora.CassandraConnection(nil, 'Shop', '" +
                     pool + "'); return conn:GetCurrentKeyspaceName()");
  }

  static memcassandra::CServer* s_server;
};

memcassandra::CServer* ColmoraHost::s_server = nullptr;

const char* const READ_LOOP = R"lua(
  for i = 1, 50 do
    local columns = conn:GetSliceRange(KEY, CF, '', {slice_range = {reversed = false}})
    assert(#columns == 3 and columns[2].value == '2')
    for key, row in conn:GetRangeSlices(CF, '', '', '', {column_names = {'a'}}, 10):Iterator() do
      assert(key == KEY and row[1].value == '1')
    end
  end
  return 'read')lua";

TEST_F(ColmoraHost, StatesOnTwoThreadsShareAPoolAndOutliveEachOther) {
  HostState first;
  HostState second;
  std::string opened[2], read[2];
  std::thread one([&] {
    opened[0] = Open(first, "shared");
    read[0] = first.Run(READ_LOOP);
  });
  std::thread two([&] {
    opened[1] = Open(second, "shared");
    read[1] = second.Run(READ_LOOP);
  });
  one.join();
  two.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ("Shop", opened[i]);
    EXPECT_EQ("read", read[i]);
  }

  first.Close();
  EXPECT_EQ("read", second.Run(READ_LOOP));
  EXPECT_EQ("Shop", second.Run("return colmora.CassandraConnection(nil, 'Shop', 'shared'):GetCurrentKeyspaceName()"));
}

TEST_F(ColmoraHost, MetamethodErrorsInsideACallBecomeLuaErrorsWithoutLeaks) {
  HostState state;
  ASSERT_EQ("Shop", Open(state, "errors"));
  // Each raises while the call holds C++ objects (the key, the family, the
  // predicate read so far).
  const char* const raising[] = {
      "setmetatable({}, {__index = function() error('no predicate') end})",
      "{slice_range = setmetatable({}, {__index = function(_, k) if k == 'count' then error('no count') end end})}",
      "{column_names = {'a', {}}}",
      "{slice_range = setmetatable({}, {__index = function() error({}) end})}",
  };
  for (const char* predicate : raising) {
    const std::string result =
        state.Run(std::string("return pcall(conn.GetSliceRange, conn, KEY, CF, '', ") + predicate + ")");
    EXPECT_EQ(0u, result.find("false,")) << predicate << ": " << result;
  }
  EXPECT_EQ("false,host:1: no predicate",
            state.Run("return pcall(conn.GetSliceRange, conn, KEY, CF, '', "
                      "setmetatable({}, {__index = function() error('no predicate') end}))"));
  EXPECT_EQ("3", state.Run("return #conn:GetSliceRange(KEY, CF, '', {slice_range = {}})"));
}

TEST_F(ColmoraHost, RefusedBatchesAndDefinitionsLeakNothingAndStoreNothing) {
  HostState state;
  ASSERT_EQ("Shop", Open(state, "refusals"));
  // Long texts, so that entries read before the failure own heap memory.
  state.Run("LONG = ('x'):rep(40); "
            "GOOD = {column_family = CF, column_key = LONG, column_name = LONG, column_value = LONG}");
  const char* const calls[] = {
      "conn:BatchInsert({GOOD, GOOD, setmetatable({}, {__index = function() error('entry fails') end})})",
      "conn:BatchInsert({GOOD, {super_column = LONG, column_family = CF, column_key = LONG, column_name = LONG}})",
      "conn:BatchInsert({GOOD, setmetatable({}, {__index = function(_, k) "
      "  if k == 'column_value' then error('late') end return GOOD[k] end})})",
      "conn:CreateColumnFamily(LONG, {comment = LONG, column_metadata = {{name = LONG}, "
      "  setmetatable({}, {__index = function() error('metadata fails') end})}})",
      "conn:CreateKeyspace(LONG, {strategy_class = LONG, strategy_options = {[LONG] = LONG, bad = true}})",
  };
  for (const char* call : calls) {
    const std::string result = state.Run(std::string("return pcall(function() ") + call + " end)");
    EXPECT_EQ(0u, result.find("false,")) << call << ": " << result;
  }
  EXPECT_EQ("nil", state.Run("return conn:GetColumnValue(LONG, CF, LONG)"));
  EXPECT_EQ("Shop", state.Run("return conn:GetCurrentKeyspaceName()"));
}

class ColmoraLog : public QuilletCaptureTest {};

TEST_F(ColmoraLog, ThriftConnectFailuresGoToTheLogNotToStandardError) {
  HostState state;
  testing::internal::CaptureStderr();
  // Nothing listens on port 1.
  const std::string result = state.Run(
      "colmora = require 'colmora'; assert(colmora.seed('127.0.0.1', 1, 'unreachable')); "
      "return pcall(colmora.CassandraConnection, nil, 'Shop', 'unreachable')");
  const std::string stderrText = testing::internal::GetCapturedStderr();

  // Lua is told why; the host's standard error stays clean.
  EXPECT_EQ(0u, result.find("false,")) << result;
  EXPECT_NE(std::string::npos, result.find("127.0.0.1:1")) << result;
  EXPECT_EQ(std::string::npos, stderrText.find("TSocket")) << stderrText;
  bool logged = false;
  for (const Quillet::Record& record : m_records)
    logged = logged || (record.level == Quillet::LEVEL_DEBUG && record.application == "Colmora" &&
                        record.message.find("TSocket::open()") != std::string::npos);
  EXPECT_TRUE(logged);
}

}  // namespace
