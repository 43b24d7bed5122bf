// Deskhand's tables built from records, and its argument readers failing
// half-way (run under ASan's leak check: a Lua error that skipped the
// records read so far would leak them).

#include "Deskhand.h"
#include "DeskhandTables.h"

#include "lgPreloadHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace NAgentServiceClient;

// Each test gets a fresh host. The table tests call the Push functions directly, without a
// Deskhand object.
class DeskhandTablesTest : public ::testing::Test {
protected:
  // Runs the chunk with the table pushed by Push as its global `t`.
  template <class Value, void (*Push)(lua_State*, const Value&)>
  std::string WithTable(const Value& value, const std::string& code) {
    // On failure the text on top of the stack is returned in place of the chunk's result, so the
    // comparison in the test fails and prints it.
    if (!NServiceBinding::PushProtected<Value, Push>(m_host.State(), value)) return lua_tostring(m_host.State(), -1);
    lua_setglobal(m_host.State(), "t");
    return m_host.Run(code);
  }

  // Hands over the opener under the name that the chunk's require('deskhand') asks for.
  CPreloadHost m_host{"deskhand", LuaGate::Guarded<CDeskhand::OpenModule>};
};

// Three records give two keys, because first and second are both ann@north and the later one wins:
// the state read back is BUSY, not IDLE.
TEST_F(DeskhandTablesTest, StatusTableKeysAgentAtVccAndKeepsTheLaterDuplicates) {
  CAgentStatus first;
  first.agent = "ann";
  first.VCC = "north";
  first.state = "IDLE";
  CAgentStatus second = first;
  second.state = "BUSY";
  // The explicit length 7 takes in the zero byte, where a plain C string would end after 4;
  // #a.description must therefore be 7.
  second.description = std::string("desk\0 7", 7);
  second.defaultCampaign = "sales";
  second.lastLoginTime = 1700000000.25;
  second.lastStatusChangeTime = 12.5;
  second.campaigns = {{"sales", true}, {"support", false}};
  second.addresses["CALL"] = {"1001", "sip:1001@pbx", true};
  // i1 comes twice with a different time, address and wrapup flag, so the expected 6.5, 1002 and
  // true can only come from the later one.
  second.interactions = {{"i1", "CALL", 5.5, "1001", "sales", false}, {"i1", "CALL", 6.5, "1002", "sales", true},
                         {"i2", "MAIL", 7, "a@b", "support", false}};
  CAgentStatus other;
  other.agent = "bob";
  other.VCC = "south";
  const std::vector<CAgentStatus> statuses = {first, second, other};

  // The call stands in parentheses of its own, because the macro would otherwise split its
  // arguments at the comma in the template list.
  EXPECT_EQ("2,BUSY,ann,north,7,sales,1700000000.25,12.5,true,false,sip:1001@pbx,1001,true",
            (WithTable<std::vector<CAgentStatus>, NDeskhand::PushAgentsStatusResponse>(statuses, R"(
      local n = 0 for _ in pairs(t) do n = n + 1 end
      local a = t["ann@north"]
      return n, a.state, a.agentID, a.VCC, #a.description, a.defaultCampaign, string.format('%.2f', a.lastLoginTime),
             a.lastStatusChangeTime, a.campaigns.sales, a.campaigns.support, a.addresses.CALL.resourceAddress,
             a.addresses.CALL.address, a.addresses.CALL.active)")));
  // The blank between MAIL and 0 is bob's empty description, and 0 counts his interactions: fields
  // left unset give an empty text and an empty table, not nil.
  EXPECT_EQ("CALL,6.5,1002,sales,true,MAIL,,0", (WithTable<std::vector<CAgentStatus>, NDeskhand::PushAgentsStatusResponse>(statuses, R"(
      local i = t["ann@north"].interactions
      local b = t["bob@south"]
      local n = 0 for _ in pairs(b.interactions) do n = n + 1 end
      return i.i1.type, i.i1.assignmentTime, i.i1.address, i.i1.campaign, i.i1.inWrapup, i.i2.type,
             b.description, n)")));
  // An empty vector still gives a table, so a script can loop over the result without a nil check.
  EXPECT_EQ("table,nil", (WithTable<std::vector<CAgentStatus>, NDeskhand::PushAgentsStatusResponse>(
                             {}, "return type(t), next(t)")));
}

TEST_F(DeskhandTablesTest, SummaryTableReportsCountedTypesWithTheirOldestRequest) {
  CWaitingRequestSummaryData sales;
  sales.queued = 5;
  sales.oldestRequest = 10.5;
  sales.queuedByType = {{"CALL", 3}, {"MAIL", 2}};
  // CALL is in both maps, MAIL only in the counts and CHAT only here, which covers the three
  // outcomes: 11.5, 0 and no entry.
  sales.oldestRequestByType = {{"CALL", 11.5}, {"CHAT", 9}};
  const std::map<std::string, CWaitingRequestSummaryData> summary = {{"sales@north", sales},
                                                                      {"empty@north", {}}};
  EXPECT_EQ("5,10.5,3,11.5,2,0,nil,0,nil",
            (WithTable<std::map<std::string, CWaitingRequestSummaryData>, NDeskhand::PushWaitingSummary>(summary, R"(
      local s, e = t["sales@north"], t["empty@north"]
      return s.queued, s.oldestRequest, s.byType.CALL.queued, s.byType.CALL.oldestRequest,
             s.byType.MAIL.queued, s.byType.MAIL.oldestRequest, s.byType.CHAT, e.queued, next(e.byType))")));
}

// Arguments are read in full before the client is asked; a fault half-way
// frees what was read. With no server, a call that gets past its arguments
// fails with the client's "no connected service".
TEST_F(DeskhandTablesTest, ArgumentFaultsHalfWayRaiseCleanly) {
  ASSERT_EQ("", m_host.Run("desk = require('deskhand').Deskhand('agents')"));
  // In the second case the weight '7' is accepted, so the fault is the missing flag of element 2.
  // In the table with keys 5, x and 7 only 7 holds a bad value, so the message is the same in
  // whatever order lua_next visits them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"desk:UpdateAccountSkills('acc', {{name = 'a', weight = 1, required = true}, {name = 'b', weight = 2, required = false}, 5})",
       "bad argument #2 to 'UpdateAccountSkills' (element 3: table expected, got number)"},
      {"desk:UpdateAccountSkills('acc', {{name = 'a', weight = '7', required = true}, {name = 'b', weight = 2}})",
       "bad argument #2 to 'UpdateAccountSkills' (element 2, field 'required': boolean expected, got nil)"},
      {"desk:UpdateAgentSkills('ann@north', {{name = 'a', score = 2^40}})",
       "bad argument #2 to 'UpdateAgentSkills' (element 1, field 'score': 32-bit integer expected, got number)"},
      {"desk:UpdateAttentionLevelsMembers('c@north', {{id = 'l1', members = {'a', 'b'}}, {id = 'l2', members = {'a', {}}}})",
       "bad argument #2 to 'UpdateAttentionLevelsMembers' (text expected in the list, got table)"},
      {"desk:DeleteAttentionLevels('c@north', {[5] = {'a'}, x = {'b'}, [7] = 'y'})",
       "bad argument #2 to 'DeleteAttentionLevels' (level '7': table expected, got string)"},
      {"desk:DeleteAttentionLevels('c@north', {[5] = {'a'}, x = {'b', 'c'}})", "DeleteAttentionLevels: no connected service"},
      {"desk:GetAgentsStatus('north', {'ann', 'bob', {}})", "bad argument #2 to 'GetAgentsStatus' (table of texts expected)"},
      {"desk:ChangeRequestPriority('r1', 2^40)", "bad argument #2 to 'ChangeRequestPriority' (number out of the 32-bit integer range)"},
  };
  for (const auto& [code, message] : cases) {
    const std::string result = m_host.Run(code);
    // Looks for the message within the result, so text around it does not matter; EXPECT rather
    // than ASSERT lets the remaining cases run.
    EXPECT_NE(std::string::npos, result.find(message)) << code << "\n" << result;
  }
}

}  // namespace
