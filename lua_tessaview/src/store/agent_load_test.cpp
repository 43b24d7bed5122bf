/*
 * Tests the agent phase of the reload against Cassandra rows written out in each test.
 * Configuration supplies two campaigns and the roles, the tests add users to it, and Loaded builds
 * the store and a polling thread on those rows and runs the campaign phase before the agent phase.
 * Most tests then inspect the thread's own VCC records and the captured log. The last one lets the
 * store run its polling cycle and reads the published snapshot instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Quillet.h"
#include "builders.h"
#include "log_capture.h"
#include "store_testing.h"

using namespace NTessaview;
using NTessaviewTest::CassandraRows;
using NTessaviewTest::LogCapture;
using NTessaviewTest::StoreCassandra;

namespace {

const std::string kGrant = R"({"int_conversations_mng": true})";

// Two campaigns of VCC v: c1 with a CALL account A holding L1 and L2, c2
// with a CHAT account B; the role "agent" grants interactions.
CassandraRows Configuration(const std::string& c2Permissions = "") {
  CassandraRows::Columns c2 = {{"AlwaysValid", "1"}};
  // Without an argument the column is left out altogether, not stored empty.
  if (!c2Permissions.empty()) c2["permissions"] = c2Permissions;
  CassandraRows rows;
  // The role "broken" has two unreadable documents, so that a test can show that just the
  // "interaction" one is reported.
  rows.Agent("Campaigns", "c1@v", {{"AlwaysValid", "1"}})
      .Agent("Campaigns", "c2@v", c2)
      .AddSuper("Agent", "CampaignAccounts", "c1@v",
                {{"acc", {{"id", "A"}, {"proxyType", "CALL"}, {"AttentionLevels", R"({"L1": 1, "L2": 1})"}}}})
      .AddSuper("Agent", "CampaignAccounts", "c2@v", {{"acc", {{"id", "B"}, {"proxyType", "CHAT"}}}})
      .Agent("InteractionTypes", "CALL@system", {{"attentionCapability", "2"}})
      .Agent("GroupPermission", "agent@system", {{"interaction", kGrant}})
      .Agent("GroupPermission", "broken@system", {{"interaction", "{bad"}, {"supervisor", "{also bad"}});
  return rows;
}

// Has no Id, VCC, Status or IsSystemUser column: the id and VCC come from the row key, and the
// user passes the filters unless a test adds something.
CassandraRows::Columns Agent(const std::string& workgroup = "wg1") {
  return {{"UserGroup", "agent"}, {"VccGroup", "system"}, {"WorkgroupId", workgroup}};
}

// The members are initialized in the order of their declaration, and each is built from the one
// before it, so that order must stay. Reads of the column families named in missing fail.
struct Loaded {
  explicit Loaded(const CassandraRows& rows, const std::set<std::string>& missing = {})
      : cassandra(rows.Text(), missing),
        store(cassandra.MakeStore()),
        thread(NTessaviewTest::MakePollingThread(store)) {}

  // The agent phase looks up VCCs that the campaign phase has loaded, so the order matters; if the
  // first fails, the second isn't run.
  bool Load() { return thread.LoadCampaignBasicData() && thread.LoadCampaignAgents(); }
  CVCCData& Vcc(const std::string& id) { return *CPollingThreadTestAccess::VCCs(thread).at(id); }

  StoreCassandra cassandra;
  std::shared_ptr<CSharedData> store;
  CPollingThread thread;
};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Reads the phone from the table that PushOnStack leaves on top of a throwaway Lua stack.
std::string Phone(const CAgent& agent) {
  lua_State* L = luaL_newstate();
  agent.PushOnStack(L, "none", "", "", 0, false, CTimeZone());
  lua_getfield(L, -1, "phone");
  // Copied into a std::string before lua_close, which frees the text that lua_tostring points to.
  const std::string phone = lua_tostring(L, -1);
  lua_close(L);
  return phone;
}

TEST(AgentLoadTest, BuildsAgentsAndPlacesThemInTheirCampaigns) {
  CassandraRows rows = Configuration();
  CassandraRows::Columns a = Agent();
  // LastName is left out on purpose, to show that a missing part leaves no double space in the
  // name but still appears, empty, among the name parts.
  a.insert({{"Name", "A"}, {"FirstSurname", "R"}, {"LastSurname", "G"}, {"DefaultCampaign", "c1"}});
  rows.Agent("Users", "a@v", a)
      .Agent("UserCampaigns", "a@v", {{"c1@v", ""}, {"c2@v", ""}})
      .Agent("AttentionLevelsByUser", "a@v", {{"L1", "c1@v"}, {"L9", "c9@v"}})
      .Agent("AgentSkills", "a@v", {{"es", "5"}, {"en", "-1"}})
      .AddSuper("Agent", "AgentAddresses", "a@v", {{"CALL", {{"address_id", "100"}}}});
  // This user has an Id but no VCC, so the Id "x" has to give way to the "k" of the row key.
  CassandraRows::Columns k = Agent();
  k["Id"] = "x";
  rows.Agent("Users", "k@v", k).Agent("UserCampaigns", "k@v", {{"c2@v", ""}});
  Loaded loaded(rows);
  LogCapture log;
  ASSERT_TRUE(loaded.Load());

  CVCCData& v = loaded.Vcc("v");
  ASSERT_EQ(v.GetAgents().size(), 2u);
  // Looked up as "A" although the id is "a": the agent map ignores letter case, and the record
  // keeps its own spelling.
  const CAgent& agent = v.GetAgents().at("A");
  EXPECT_EQ(agent.GetId(), "a");
  EXPECT_EQ(agent.GetName(), "A R G");
  EXPECT_EQ(agent.GetNameParts(),
            (std::map<std::string, std::string>{
                {"Name", "A"}, {"LastName", ""}, {"FirstSurname", "R"}, {"LastSurname", "G"}}));
  EXPECT_EQ(agent.GetState(), "BREAK");
  EXPECT_EQ(agent.GetWorkgroup(), "wg1");
  EXPECT_EQ(agent.GetDefaultCampaign(), "c1");
  EXPECT_EQ(agent.GetRole(), "agent");
  EXPECT_EQ(agent.getSkills(), (std::map<std::string, int>{{"en", -1}, {"es", 5}}));
  EXPECT_EQ(Phone(agent), "100");
  EXPECT_TRUE(agent.HasInteractionPermissions("c1@v"));
  EXPECT_FALSE(agent.HasSupervisorPermissions("c1@v"));

  // Both ids come from the key when one of them is missing; the name falls
  // back to the id.
  const CAgent& fromKey = v.GetAgents().at("k");
  EXPECT_EQ(fromKey.GetId(), "k");
  EXPECT_EQ(fromKey.GetName(), "k");

  const CCampaign& c1 = v.GetCampaigns().at("c1");
  const CCampaign& c2 = v.GetCampaigns().at("c2");
  EXPECT_EQ(c1.GetAgents(), std::vector<std::string>{"a"});
  EXPECT_TRUE(Has(c2.GetAgents(), "a"));
  EXPECT_TRUE(Has(c2.GetAgents(), "k"));
  // Both users are in wg1, but k was granted only c2, so c1's workgroup lists a alone.
  EXPECT_EQ(c1.GetWorkgroups().at("wg1"), std::list<std::string>{"a"});
  const auto& levels = c1.GetConfiguredAccounts().at("A").GetAttentionLevels();
  // Level L1 was assigned to the agent and L2 was not, yet the account itself lists the agent. The
  // assigned L9 belongs to c9, which isn't among the agent's campaigns, and has no effect.
  EXPECT_EQ(levels.at("L1").GetAgents(), std::vector<std::string>{"a"});
  EXPECT_TRUE(levels.at("L2").GetAgents().empty());
  EXPECT_EQ(c1.GetConfiguredAccounts().at("A").GetAgents(), std::vector<std::string>{"a"});

  // The agent's own presences follow its attention levels per campaign.
  CAgent copy = agent;
  CAgentCampaign& presence = CAgentTestAccess::JoinCampaign(copy, "c1", "v", v.GetCampaigns(), 1000);
  std::set<std::string> presentLevels;
  for (const auto& level : presence.GetAccounts().at("A").GetAttentionLevels())
    presentLevels.insert(level.first);
  EXPECT_EQ(presentLevels, std::set<std::string>{"L1"});

  const auto debug = log.Lines(Quillet::LEVEL_DEBUG);
  // The line is logged before the key is consulted, so user a, who has no Id column, shows up as
  // '' and user k as 'x'.
  EXPECT_TRUE(Contains(debug, "CPollingThread::LoadCampaignAgents - Found agent: ''"));
  EXPECT_TRUE(Contains(debug, "CPollingThread::LoadCampaignAgents - Found agent: 'x'"));
  const auto errors = log.Lines(Quillet::LEVEL_ERROR);
  ASSERT_EQ(errors.size(), 1u);  // only the "interaction" document is checked
  // rfind with position 0 tests for a prefix; what follows is the parser's own message, which the
  // test doesn't pin down.
  EXPECT_EQ(errors[0].rfind("Role broken@system has invalid permissions {bad: ", 0), 0u);
}

TEST(AgentLoadTest, SkipsUsersThatAreNotAgents) {
  CassandraRows rows = Configuration();
  CassandraRows::Columns disabled = Agent();
  // Matches two filters at once; the message expected below shows that the status is checked
  // before the system flag.
  disabled.insert({{"Status", "0"}, {"IsSystemUser", "1"}});
  CassandraRows::Columns system = Agent();
  system.insert({{"Status", "1"}, {"IsSystemUser", "1"}});
  CassandraRows::Columns full = Agent();
  full["UserGroup"] = "full-system-access";
  CassandraRows::Columns enabled = Agent();
  enabled["Status"] = "1";
  // "nokey" has no '@' to split at, and "o@other" has a well-formed key whose VCC isn't loaded.
  // Only e@v is left to become an agent.
  rows.Agent("Users", "d@v", disabled)
      .Agent("Users", "s@v", system)
      .Agent("Users", "f@v", full)
      .Agent("Users", "nokey", Agent())
      .Agent("Users", "o@other", Agent())
      .Agent("Users", "e@v", enabled);
  Loaded loaded(rows);
  LogCapture log;
  ASSERT_TRUE(loaded.Load());
  EXPECT_EQ(loaded.Vcc("v").GetAgents().size(), 1u);
  EXPECT_EQ(loaded.Vcc("v").GetAgents().count("e"), 1u);

  const auto debug = log.Lines(Quillet::LEVEL_DEBUG);
  EXPECT_TRUE(Contains(debug, "User d@v is disabled. Ignoring."));
  EXPECT_TRUE(Contains(debug, "User s@v is system user. Ignoring."));
  EXPECT_TRUE(Contains(debug, "User f@v is full system access. Ignoring."));
  const auto warnings = log.Lines(Quillet::LEVEL_WARNING);
  EXPECT_TRUE(Contains(warnings,
                       "User nokey lacks ID or VCC, and they can't be parsed from the key. Ignoring."));
  EXPECT_TRUE(Contains(warnings, "Got users for VCC other, but it's not loaded."));
}

TEST(AgentLoadTest, PermissionsDecideMembership) {
  // Grants interactions in c2 to the single member m, on top of what the role gives.
  CassandraRows rows = Configuration(
      R"({"members": {"m": {"actions": {"interaction": {"int_conversations_mng": true}}}}})");
  // For m the role grants interactions, the user's own document denies them, and c2 grants them
  // again. The denial wins in c1 and the member grant wins in c2, so m must appear in c2 only.
  rows.Agent("Users", "m@v", Agent())
      .Agent("UserCampaigns", "m@v", {{"c1@v", ""}, {"c2@v", ""}})
      .Agent("UserPermission", "m@v", {{"actions", R"({"interaction": {"int_conversations_mng": false}})"}})
      .Agent("Users", "g@v", Agent())
      .Agent("UserCampaigns", "g@v", {{"ghost@v", ""}})
      // The campaign id of the permission differs from the configured one only in case.
      .Agent("Users", "case@v", Agent("wg2"))
      .Agent("UserCampaigns", "case@v", {{"C1@v", ""}})
      .Agent("AttentionLevelsByUser", "case@v", {{"L2", "C1@v"}});
  Loaded loaded(rows);
  LogCapture log;
  ASSERT_TRUE(loaded.Load());
  const CCampaign& c1 = loaded.Vcc("v").GetCampaigns().at("c1");
  const CCampaign& c2 = loaded.Vcc("v").GetCampaigns().at("c2");
  EXPECT_FALSE(Has(c1.GetAgents(), "m"));
  EXPECT_TRUE(Has(c2.GetAgents(), "m"));
  EXPECT_TRUE(Contains(log.Lines(Quillet::LEVEL_WARNING),
                       "User g@v is associated with campaign ghost@v, but this campaign is not loaded."));

  // "C1@v" in both the permission and the attention level has to lead to the configured c1,
  // otherwise the agent would lack the campaign or its level L2.
  EXPECT_TRUE(Has(c1.GetAgents(), "case"));
  EXPECT_EQ(c1.GetWorkgroups().at("wg2"), std::list<std::string>{"case"});
  EXPECT_EQ(c1.GetConfiguredAccounts().at("A").GetAttentionLevels().at("L2").GetAgents(),
            std::vector<std::string>{"case"});
}

TEST(AgentLoadTest, FailedReadsOfOneUserKeepTheAgentOutOfCampaigns) {
  CassandraRows rows = Configuration();
  rows.Agent("Users", "a@v", Agent()).Agent("UserCampaigns", "a@v", {{"c1@v", ""}});
  // Roles and users stay readable, so the load as a whole succeeds and only the reads made for the
  // single user fail.
  Loaded loaded(rows, {"AttentionLevelsByUser", "AgentSkills"});
  LogCapture log;
  ASSERT_TRUE(loaded.Load());
  EXPECT_EQ(loaded.Vcc("v").GetAgents().count("a"), 1u);
  // The failed attention levels end this user's turn after the agent was stored but before any
  // campaign was edited. The failed skills alone would only cost a warning.
  EXPECT_TRUE(loaded.Vcc("v").GetCampaigns().at("c1").GetAgents().empty());
  const auto warnings = log.Lines(Quillet::LEVEL_WARNING);
  EXPECT_TRUE(Contains(warnings, "Unable to get AgentSkills for user a@v."));
  EXPECT_TRUE(Contains(warnings, "Error loading attention levels for user a@v"));
}

TEST(AgentLoadTest, UnreadableUsersOrRolesFailTheLoad) {
  for (const char* family : {"Users", "GroupPermission"}) {
    SCOPED_TRACE(family);
    Loaded loaded(Configuration(), {family});
    // Called on its own, not through Load, so that the false below is sure to come from the agent
    // phase.
    ASSERT_TRUE(loaded.thread.LoadCampaignBasicData());
    EXPECT_FALSE(loaded.thread.LoadCampaignAgents());
  }
}

// The polling thread's own cycle: the reload phases run against Cassandra and
// the result is published.
TEST(AgentLoadTest, FirstCycleReloadsAndPublishes) {
  CassandraRows rows = Configuration();
  rows.Agent("Users", "a@v", Agent()).Agent("UserCampaigns", "a@v", {{"c1@v", ""}});
  rows.Add("Provisioning", "RealTimeLapses", "15", {{"size", "15"}});
  StoreCassandra cassandra(rows.Text());
  auto store = cassandra.MakeStore();
  // The callback is kept in a std::function, which must be copyable, and std::promise can't be
  // copied; the shared pointers let all copies use one promise and one counter.
  auto secondCycle = std::make_shared<std::promise<void>>();
  auto cycles = std::make_shared<int>(0);
  // The Cassandra phases only: this test runs no Redis server.
  CPollingThread::Phases phases;
  phases.reload = {&CPollingThread::LoadCampaignBasicData, &CPollingThread::LoadCampaignAgents,
                   &CPollingThread::LoadRealtimeLapses};
  phases.realtime.push_back([secondCycle, cycles](CPollingThread&) {
    // Signals on the second call, not the first, so that a full cycle lies between the start and
    // the checks. The test is for exactly 2 because a second set_value would throw.
    if (++*cycles == 2) secondCycle->set_value();
    return true;
  });
  CSharedDataTestAccess::Start(*store, 0, phases);
  secondCycle->get_future().wait();
  // Stopped before the checks, so that the snapshot is read after the polling has ended.
  store->Stop();

  int age = -1;
  // Asked for as "V" while the rows say "v", so the lookup of a VCC must ignore letter case as
  // well. The age starts at -1 to show that GetVCC sets it.
  const vccsnapshot_ptr v = store->GetVCC("V", age);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(age, 0);
  EXPECT_EQ(v->GetCampaigns().size(), 2u);
  EXPECT_EQ(v->GetAgents().count("a"), 1u);
  EXPECT_EQ(v->GetRealtimeLapses(), std::set<std::string>{"15"});
  EXPECT_EQ(v->GetCampaigns().at("c1").GetAgents(), std::vector<std::string>{"a"});
}

}  // namespace
