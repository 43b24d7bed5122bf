/*
 * Checks the permission rules of the polling thread from stored rows to final result. Each test
 * describes Cassandra rows, builds a store and a polling thread over them, and asks for the
 * permissions of a user in VCC V with role R. Most go through a helper that uses a new cache per
 * call; the tests about caching and error reporting keep one cache across two users, since that is
 * where reuse shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quillet.h"
#include "libcassandra/cassandra.h"
#include "log_capture.h"
#include "store_testing.h"

using namespace NTessaview;
using NTessaviewTest::CassandraRows;
using NTessaviewTest::LogCapture;
using NTessaviewTest::StoreCassandra;

namespace {

// Campaign key, then application, then whether it is granted.
typedef CPollingThread::AppActionPermissions Result;

// The permissions of user u of VCC V, role R, over the given rows.
Result PermissionsOf(const CassandraRows& rows, const std::string& roleVCC = "system",
                     const std::set<std::string>& missing = {}) {
  StoreCassandra cassandra(rows.Text(), missing);
  // The thread holds only a weak reference to the store, so the store has to stay in a local
  // variable while the thread is used.
  auto store = cassandra.MakeStore();
  CPollingThread thread = NTessaviewTest::MakePollingThread(store);
  CPollingThread::PermissionCache cache;
  return thread.GetUserCampaignsWithPermissions("u", "V", "R", roleVCC, cache);
}

// Only the column names matter to the code under test, so the values are left empty.
CassandraRows UserIn(const std::vector<std::string>& campaigns) {
  CassandraRows rows;
  CassandraRows::Columns columns;
  for (const std::string& campaign : campaigns) columns[campaign] = "";
  rows.Agent("UserCampaigns", "u@V", columns);
  return rows;
}

// Uses at(), so a campaign or application missing from the result throws and fails the test
// instead of passing for a refusal.
bool Interaction(const Result& result, const std::string& campaign = "c1@V") {
  return result.at(campaign).at("interaction");
}
bool Supervisor(const Result& result, const std::string& campaign = "c1@V") {
  return result.at(campaign).at("supervisor");
}

const std::string kGrant = R"({"int_conversations_mng": true})";
const std::string kDeny = R"({"int_conversations_mng": false})";

TEST(PermissionsTest, VccRoleOverridesTheSystemRole) {
  CassandraRows system = UserIn({"c1@V"});
  system.Agent("GroupPermission", "R@system", {{"interaction", kDeny}});
  CassandraRows overridden = system;
  overridden.Agent("GroupPermission", "R@V", {{"interaction", kGrant}});
  CassandraRows emptyOverride = system;
  emptyOverride.Agent("GroupPermission", "R@V", {{"interaction", ""}});
  CassandraRows grantInSystem = UserIn({"c1@V"});
  grantInSystem.Agent("GroupPermission", "R@system", {{"interaction", kGrant}});

  EXPECT_TRUE(Interaction(PermissionsOf(overridden)));
  EXPECT_FALSE(Interaction(PermissionsOf(system)));
  // An empty column reads as no document, so the system role's denial applies.
  EXPECT_FALSE(Interaction(PermissionsOf(emptyOverride)));
  EXPECT_TRUE(Interaction(PermissionsOf(grantInSystem)));
  // A role of the VCC itself reads only its own row.
  EXPECT_FALSE(Interaction(PermissionsOf(grantInSystem, "V")));
  // With the role's VCC given as V, the row R@V is the role itself and not an override.
  EXPECT_TRUE(Interaction(PermissionsOf(overridden, "V")));
}

TEST(PermissionsTest, InvalidOverrideFallsBackToTheSystemRoleAndIsReportedOnce) {
  StoreCassandra cassandra(CassandraRows()
                               .Agent("UserCampaigns", "u@V", {{"c1@V", ""}})
                               .Agent("UserCampaigns", "u2@V", {{"c1@V", ""}})
                               .Agent("GroupPermission", "R@V", {{"interaction", "{broken"}})
                               .Agent("GroupPermission", "R@system", {{"interaction", kGrant}})
                               .Text());
  auto store = cassandra.MakeStore();
  CPollingThread thread = NTessaviewTest::MakePollingThread(store);
  CPollingThread::PermissionCache cache;
  LogCapture log;
  EXPECT_TRUE(Interaction(thread.GetUserCampaignsWithPermissions("u", "V", "R", "system", cache)));
  // The second user needs the same broken override. Its cached null sends the lookup on to the
  // system role without parsing the text again, so the log below holds one error and not two.
  EXPECT_TRUE(Interaction(thread.GetUserCampaignsWithPermissions("u2", "V", "R", "system", cache)));
  const auto errors = log.Lines(Quillet::LEVEL_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix check
  // that leaves the parser's own wording open.
  EXPECT_EQ(errors[0].rfind("Role R@V has invalid permissions {broken: ", 0), 0u) << errors[0];
}

TEST(PermissionsTest, PrecedenceIsRoleUserGroupMember) {
  struct Case {
    const char* name;
    std::string user, groups, members;
    bool interaction;
  };
  // The user document has a level for the application, which the group and member values lack:
  // those are placed below "actions" and the application further down.
  const std::string userDeny = R"({"interaction": {"int_conversations_mng": false}})";
  const Case cases[] = {
      {"role grants", "", "", "", true},
      {"user denies", userDeny, "", "", false},
      {"group grants over user", userDeny, kGrant, "", true},
      {"member grants over user", userDeny, "", kGrant, true},
      {"member grants over group", "", kDeny, kGrant, true},
      {"member denies over group", "", kGrant, kDeny, false},
  };
  // The system role grants in every case, so each refusal must come from a higher level. In "group
  // grants over user", for example, the value goes from true (role) to false (user) and back to
  // true (group).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CassandraRows rows = UserIn({"c1@V"});
    rows.Agent("GroupPermission", "R@system", {{"interaction", kGrant}});
    if (!c.user.empty()) rows.Agent("UserPermission", "u@V", {{"actions", c.user}});
    JSONObject campaign = JSONObject::MakeObject();
    if (!c.groups.empty())
      campaign["groups"]["R@system"]["actions"]["interaction"] = JSONObject::StaticParse(c.groups);
    if (!c.members.empty())
      campaign["members"]["u"]["actions"]["interaction"] = JSONObject::StaticParse(c.members);
    // Written in every case, so the first two also cover a campaign document that has neither
    // section.
    rows.Agent("Campaigns", "c1@V", {{"permissions", campaign.Stringify()}});
    EXPECT_EQ(Interaction(PermissionsOf(rows)), c.interaction);
  }
}

TEST(PermissionsTest, DecidingActionAndAnyActionRules) {
  CassandraRows rows = UserIn({"c1@V", "c2@V"});
  rows.Agent("GroupPermission", "R@system",
             {{"interaction", R"({"int_chat": true, "int_mail": true})"},
              {"supervisor", R"({"sup_a": false, "sup_b": true})"}});
  JSONObject c2 = JSONObject::MakeObject();
  // Turns off the one supervisor action the role grants. In c2 both sup_a and sup_b are then false
  // and the application is refused, while c1, which has no document, keeps the grant.
  c2["groups"]["R@system"]["actions"]["supervisor"] = JSONObject::StaticParse(R"({"sup_b": false})");
  rows.Agent("Campaigns", "c2@V", {{"permissions", c2.Stringify()}});
  const Result result = PermissionsOf(rows);
  // No source names int_conversations_mng: no interaction, whatever else.
  EXPECT_FALSE(Interaction(result));
  EXPECT_TRUE(Supervisor(result));
  EXPECT_FALSE(Supervisor(result, "c2@V"));

  CassandraRows none = UserIn({"c1@V"});
  EXPECT_FALSE(Supervisor(PermissionsOf(none)));
  EXPECT_FALSE(Interaction(PermissionsOf(none)));
  // A flag that is no boolean grants nothing.
  CassandraRows numeric = UserIn({"c1@V"});
  // The number 1 is valid JSON but no boolean, so it must not pass for true.
  numeric.Agent("GroupPermission", "R@system", {{"interaction", R"({"int_conversations_mng": 1})"}});
  EXPECT_FALSE(Interaction(PermissionsOf(numeric)));
}

TEST(PermissionsTest, UserWithoutCampaignsGetsAnEmptyMap) {
  CassandraRows rows;
  rows.Agent("GroupPermission", "R@system", {{"interaction", kGrant}});
  // Without a UserCampaigns row there is no campaign to report on, even though the role itself
  // would grant the application.
  EXPECT_TRUE(PermissionsOf(rows).empty());
}

TEST(PermissionsTest, UnreadablePermissionDocumentsFailInsteadOfDroppingOverrides) {
  CassandraRows rows = UserIn({"c1@V"});
  rows.Agent("GroupPermission", "R@system", {{"interaction", kGrant}});
  // One family at a time is made unreadable. The role grants here, so swallowing an error for the
  // user or campaign document would show up as a normal grant instead of an exception.
  for (const char* family : {"UserPermission", "Campaigns", "GroupPermission"}) {
    SCOPED_TRACE(family);
    EXPECT_THROW(PermissionsOf(rows, "system", {family}), std::runtime_error);
  }
}

TEST(PermissionsTest, EachDocumentIsReadOncePerCache) {
  StoreCassandra cassandra(CassandraRows()
                               .Agent("UserCampaigns", "u@V", {{"c1@V", ""}})
                               .Agent("UserCampaigns", "u2@V", {{"c1@V", ""}})
                               .Agent("GroupPermission", "R@system", {{"interaction", kGrant}})
                               .Text());
  auto store = cassandra.MakeStore();
  CPollingThread thread = NTessaviewTest::MakePollingThread(store);
  CPollingThread::PermissionCache cache;
  EXPECT_TRUE(Interaction(thread.GetUserCampaignsWithPermissions("u", "V", "R", "system", cache)));
  {
    libcassandra::ManagedCassandra client("Agent", CSharedDataTestAccess::Pool(*store));
    // Turns the stored role from grant to deny behind the cache, so the next two lookups show
    // whether the cache or the database answered.
    client.insertColumn("R@system", "GroupPermission", "", "interaction", kDeny,
                        org::apache::cassandra::ConsistencyLevel::ONE, 0);
  }
  // Same reload: the cached role document is used, nothing is read again.
  EXPECT_TRUE(Interaction(thread.GetUserCampaignsWithPermissions("u2", "V", "R", "system", cache)));
  // Four role documents (interaction and supervisor, each for R@V and R@system), two user
  // documents (u and u2) and one shared campaign document make 7. Missing documents count as well,
  // because their null is cached.
  EXPECT_EQ(cache.size(), 7u);
  EXPECT_TRUE(cache.at("RolePermissions:R@V:interaction").IsNull());
  EXPECT_FALSE(cache.at("RolePermissions:R@system:interaction").IsNull());
  EXPECT_TRUE(cache.count("UserPermissions:u2@V"));
  EXPECT_TRUE(cache.count("CampaignPermissions:c1@V"));
  // The next reload starts with a new cache and sees the change.
  CPollingThread::PermissionCache next;
  EXPECT_FALSE(Interaction(thread.GetUserCampaignsWithPermissions("u", "V", "R", "system", next)));
}

}  // namespace
