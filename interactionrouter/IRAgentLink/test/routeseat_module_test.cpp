// The module in process, where AddressSanitizer sees leaks: every Lua error
// the methods raise (bad arguments, a table that contains itself, a reply too
// deep for the Lua stack) is raised once the method's C++ objects are gone,
// so nothing they held is lost; and loads, clients and endpoints behave as
// the process-wide registry promises.
#include "ClusterClients.h"
#include "LuaValues.h"
#include "RouterPeer.h"
#include "RouteseatTestState.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Long enough that no text of it fits a string's inline buffer.
const std::string kLong(200, 'p');

class RouteseatModuleTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_peer = new IRTest::CRouterPeer("moduletest");
    CRouteseatState state;
    ASSERT_TRUE(state.opened);
    ASSERT_EQ("true", state.Eval("return routeseat.IRAgentLink('other'):DiscoverIRs({'" +
                                 s_peer->Address() + "'})"));
  }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(m_state.opened);
    ASSERT_EQ("", m_state.Eval("link = routeseat.IRAgentLink('moduletest')"));
    // Wait for the client's connection, up to a minute of a loaded machine.
    ASSERT_EQ("table", m_state.Eval(R"(
      local deadline = os.time() + 60
      repeat
        local reply = link:SendCommand({command = "Probe"})
        if reply then return type(reply) end
        local t = os.clock() + 0.01
        repeat until os.clock() > t
      until os.time() > deadline)"));
    s_peer->Forget();
  }

  static IRTest::CRouterPeer* s_peer;
  CRouteseatState m_state;
};
IRTest::CRouterPeer* RouteseatModuleTest::s_peer = nullptr;

TEST_F(RouteseatModuleTest, LuaErrorsLeaveNothingBehindAndSendNothing) {
  const std::string p = "'" + kLong + "'";
  struct Case {
    std::string call;
    std::string error;
  } cases[] = {
      {"link:OnProxyDown(" + p + ", " + p + ", 'x')",
       "chunk:1: bad argument #3 to 'OnProxyDown' (number expected, got string)"},
      {"link:OnProxyDown(" + p + ", " + p + ", 1/0)", "chunk:1: bad argument #3 to 'OnProxyDown' (number out of range)"},
      {"link:OnProxyDown(" + p + ", " + p + ", 80, -2^33)",
       "chunk:1: bad argument #4 to 'OnProxyDown' (number out of range)"},
      {"link:OnProxyDown(" + p + ", {})", "chunk:1: bad argument #2 to 'OnProxyDown' (string expected, got table)"},
      {"local t = {command = " + p + ", list = {" + p + ", " + p + "}} t.list[3] = t link:SendCommand(t)",
       "LuaTable2JSON: the table contains itself, a cycle has no JSON form"},
      {"local t = {" + p + "} t[2] = t link:DiscoverIRs(t)",
       "LuaTable2JSON: the table contains itself, a cycle has no JSON form"},
      {"link:SendCommand(setmetatable({}, {__index = function() error('from a metamethod', 0) end}))",
       "from a metamethod"},
      {"local t = {x = " + p + "} t.again = {t} link:InteractionArchive(" + p + ", " + p + ", t, " + p + ")",
       "LuaTable2JSON: the table contains itself, a cycle has no JSON form"},
      {"link:MailSend(" + p + ", " + p + ", " + p + ", " + p + ", " + p + ", " + p + ", " + p + ", " + p + ", " + p +
           ", " + p + ")",
       "chunk:1: bad argument #11 to 'MailSend' (string expected, got no value)"},
      {"link:InteractionGetFromQueue(" + p + ", " + p + ", " + p + ", " + p + ", true, {}, 1)",
       ""},
      {"link:AddInteractionsToGroup(" + p + ", {" + p + "}, " + p + ", false)",
       "chunk:1: bad argument #4 to 'AddInteractionsToGroup' (string expected, got boolean)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.error.empty() ? "" : "error: " + c.error, m_state.Eval(c.call)) << c.call;
  // Only the one call whose arguments were all sound was sent.
  EXPECT_EQ(1u, s_peer->Received("*", 0, 0).size());
}

// No reply the network can bring is too deep for JSON2LuaTable (the parser
// stops first), so its failure is shown on a value built here.
TEST(LuaValuesTest, ConversionFaultsComeBackAsExceptionsWithTheStackAsItWas) {
  CRouteseatState state;
  lua_State* L = state.L;
  JSONObject deep = JSONObject::MakeArray();
  for (int i = 0; i < 1100; ++i) {
    JSONObject outer = JSONObject::MakeArray();
    outer.Append(std::move(deep));
    deep = std::move(outer);
  }
  lua_pushinteger(L, 1);
  try {
    IRLink::PushValue(L, deep);
    ADD_FAILURE() << "pushed";
  } catch (const IRLink::LuaFault& e) {
    EXPECT_STREQ("Couldn't reserve space for JSON2LuaTable element.", e.what());
  }
  EXPECT_EQ(1, lua_gettop(L));
  EXPECT_EQ(IRLink::PushValue(L, JSONObject::StaticParse("{\"a\":[1]}")), 1);
  EXPECT_EQ(2, lua_gettop(L));
  // An absent argument reads as null.
  EXPECT_TRUE(IRLink::ReadValue(L, 5).IsNull());
  EXPECT_EQ(2, lua_gettop(L));
}

TEST_F(RouteseatModuleTest, LoadsAreCountedAndClientsOutliveEveryState) {
  const int64_t before = IRLink::LoadCount();
  const IRLink::ClientPtr client = IRLink::GetClusterClient("moduletest");
  {
    CRouteseatState second;
    ASSERT_TRUE(second.opened);
    EXPECT_EQ(before + 1, IRLink::LoadCount());
    EXPECT_EQ("true", second.Eval("return routeseat.IRAgentLink('moduletest'):OnProxyDown('CALL', 'h', 1)"));
    second.Close();
    EXPECT_EQ(before, IRLink::LoadCount());
  }
  EXPECT_EQ(client, IRLink::GetClusterClient("moduletest"));
  EXPECT_EQ(1u, s_peer->Received("OnProxyDown", 0, 0).size());
  std::lock_guard<std::mutex> lock(IRLink::g_clientsMutex);
  EXPECT_EQ(1u, IRLink::g_knownServers.count(NNetwork::Endpoint(s_peer->Address())));
}

}  // namespace
