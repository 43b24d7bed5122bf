// Which of a user's campaigns grant the applications the supervisor model
// cares about. Precedence, lowest first: role, user, campaign group, campaign
// member. Each permission document is read once per reload through the
// caller's cache.
#include <exception>

#include "cassandra_readers.h"
#include "logging.h"
#include "polling_thread.h"

namespace NTessaview {

namespace {

// Missing documents are null. A document that could not be read throws
// (through ReadColumnValue): access rights must not silently lose an
// override that removes a right. Invalid JSON is reported once and is null.
JSONObject ReadPermissionDocument(libcassandra::CassandraPool& pool, const std::string& cacheKey,
                                  const std::string& columnFamily, const std::string& rowKey,
                                  const std::string& column, const char* invalidMessage,
                                  CPollingThread::PermissionCache& cache) {
  // A cached null is a hit too, which is why a missing or invalid document is neither read nor
  // logged again with the same cache.
  auto cached = cache.find(cacheKey);
  if (cached != cache.end()) return cached->second;
  std::string text;
  // If this throws, nothing has been cached yet, so a later call with the same cache tries the
  // read again.
  ReadColumnValue(pool, "Agent", columnFamily, rowKey, column, text);
  JSONObject document;
  if (!text.empty()) {
    try {
      document = JSONObject::StaticParse(text);
    } catch (const std::exception& e) {
      // The message is a format string supplied by the caller and must take exactly three strings,
      // in this order: row key, document text, parse error.
      g_logger->Error(invalidMessage, rowKey.c_str(), text.c_str(), e.what());
    }
  }
  cache[cacheKey] = document;
  return document;
}

// A flag that is not a boolean grants nothing (the JSON library refuses to
// read it as one, and access rights fail closed).
bool Flag(const JSONObject& flag) {
  return flag.GetType() == JSONObject::JST_BOOL && flag.toBool();
}

// Lays one level of permissions over those already collected. Actions named here replace the
// earlier value, and the others stay: {"a": true, "b": true} overlaid with {"b": false} gives a
// true, b false. A value that is not a boolean is stored as false, so it also cancels a grant from
// a lower level.
void SetActions(const JSONObject& actions, CPollingThread::ActionPermissions& permissions) {
  for (const auto& action : actions) permissions[action.first] = Flag(*action.second);
}

}  // namespace

// The campaigns are the column names of the user's row; the column values are ignored. Each name
// is later used unchanged as the row key of the campaign's own document, so it has to be the full
// campaign key.
std::vector<std::string> CPollingThread::GetUserCampaigns(const std::string& agent,
                                                          const std::string& VCC) const {
  std::vector<Column> columns;
  GetAllColumns(m_cassandraPool, "Agent", "UserCampaigns", agent + "@" + VCC, columns);
  std::vector<std::string> campaigns;
  campaigns.reserve(columns.size());
  for (const Column& column : columns) campaigns.push_back(column.name);
  return campaigns;
}

// Each application has its own column in the role's row, hence the application in the cache key.
// Without it, the documents of two applications would share one cache entry.
JSONObject CPollingThread::GetRolePermissions(const std::string& role, const std::string& roleVCC,
                                              const std::string& app,
                                              PermissionCache& cache) const {
  const std::string roleKey = role + "@" + roleVCC;
  return ReadPermissionDocument(m_cassandraPool, "RolePermissions:" + roleKey + ":" + app,
                                "GroupPermission", roleKey, app,
                                "Role %s has invalid permissions %s: %s", cache);
}

// One document covers all applications, so the cache key names only the user and the caller picks
// out the application's section.
JSONObject CPollingThread::GetUserPermissions(const std::string& agent, const std::string& VCC,
                                              PermissionCache& cache) const {
  const std::string userKey = agent + "@" + VCC;
  return ReadPermissionDocument(m_cassandraPool, "UserPermissions:" + userKey, "UserPermission",
                                userKey, "actions", "User %s has invalid permissions %s: %s",
                                cache);
}

JSONObject CPollingThread::GetCampaignPermissions(const std::string& campaign,
                                                  PermissionCache& cache) const {
  return ReadPermissionDocument(m_cassandraPool, "CampaignPermissions:" + campaign, "Campaigns",
                                campaign, "permissions",
                                "Campaign %s has invalid permissions %s: %s", cache);
}

CPollingThread::ActionPermissions CPollingThread::GetActionPermissionsInRole(
    const std::string& role, const std::string& VCC, const std::string& roleVCC,
    const std::string& app, PermissionCache& cache) const {
  JSONObject document;
  // A VCC may override a system role; the override replaces it whole.
  if (roleVCC == "system") document = GetRolePermissions(role, VCC, app, cache);
  // Reached with null when the role belongs to a VCC, when the system role has no override, or
  // when the override is empty or invalid. An override that is a valid empty object is not null,
  // so it does replace the system role and leaves no actions.
  if (document.IsNull()) document = GetRolePermissions(role, roleVCC, app, cache);
  ActionPermissions permissions;
  if (!document.IsNull()) SetActions(document, permissions);
  return permissions;
}

// The role comes first and the user's own section is laid over it, so a user entry wins action by
// action. The user document is requested once per application but read only once, thanks to the
// cache.
CPollingThread::ActionPermissions CPollingThread::GetUserActionPermissions(
    const std::string& agent, const std::string& VCC, const std::string& role,
    const std::string& roleVCC, const std::string& app, PermissionCache& cache) const {
  ActionPermissions permissions = GetActionPermissionsInRole(role, VCC, roleVCC, app, cache);
  const JSONObject user = GetUserPermissions(agent, VCC, cache);
  if (!user.IsNull() && user.Exists(app)) SetActions(user[app], permissions);
  return permissions;
}

// Starts from a copy of the user's permissions, because the same map serves as the base for each
// of the user's campaigns and one campaign's overrides must not reach the next.
CPollingThread::ActionPermissions CPollingThread::MixCampaignActionPermissions(
    const std::string& agent, const std::string& role, const std::string& roleVCC,
    const JSONObject& campaignPermissions, const std::string& app,
    const ActionPermissions& userPermissions) const {
  ActionPermissions permissions = userPermissions;
  if (campaignPermissions.IsNull()) return permissions;
  // Groups are keyed by the role with the role's own VCC, so a system role is looked up as
  // "R@system" even for a user of VCC V. Members are keyed by the bare agent name.
  const std::string roleKey = role + "@" + roleVCC;
  const auto apply = [&](const char* section, const std::string& key) {
    if (!campaignPermissions.Exists(section)) return;
    const JSONObject& entries = campaignPermissions[section];
    // Each level of the document is optional; a gap at any of them leaves the permissions as they
    // are.
    if (!entries.Exists(key) || !entries[key].Exists("actions")) return;
    const JSONObject& actions = entries[key]["actions"];
    if (actions.Exists(app)) SetActions(actions[app], permissions);
  };
  // The order carries the precedence: the member section is applied last and overwrites what the
  // group section set.
  apply("groups", roleKey);
  apply("members", agent);
  return permissions;
}

// Names the one action that decides for an application. An empty result means that no single
// action decides and any granted one is enough.
std::string CPollingThread::GetAppPermissionToCheck(const std::string& app) const {
  return app == "interaction" ? "int_conversations_mng" : std::string();
}

// Decides on the mixed permissions, after all overrides. For "interaction", {"int_chat": true} is
// not enough, since only the deciding action counts and its absence is a refusal. For
// "supervisor", {"sup_a": false, "sup_b": true} is granted through sup_b. An empty map grants
// neither.
bool CPollingThread::HasUserCampaignActionPermissionsForApp(
    const std::string& agent, const std::string& role, const std::string& roleVCC,
    const JSONObject& campaignPermissions, const std::string& app,
    const ActionPermissions& userPermissions) const {
  const ActionPermissions mixed =
      MixCampaignActionPermissions(agent, role, roleVCC, campaignPermissions, app, userPermissions);
  const std::string deciding = GetAppPermissionToCheck(app);
  if (!deciding.empty()) {
    auto found = mixed.find(deciding);
    return found != mixed.end() && found->second;
  }
  for (const auto& action : mixed)
    if (action.second) return true;
  return false;
}

// The campaign document is fetched once here and passed on for each application. The result has an
// entry for every application in userPermissions, with false for those refused.
std::map<std::string, bool> CPollingThread::GetUserCampaignActionPermissions(
    const std::string& campaign, const std::string& agent, const std::string& role,
    const std::string& roleVCC, const AppActionPermissions& userPermissions,
    PermissionCache& cache) const {
  const JSONObject campaignPermissions = GetCampaignPermissions(campaign, cache);
  std::map<std::string, bool> granted;
  for (const auto& app : userPermissions)
    granted[app.first] = HasUserCampaignActionPermissionsForApp(agent, role, roleVCC,
                                                                campaignPermissions, app.first,
                                                                app.second);
  return granted;
}

std::vector<std::string> CPollingThread::GetWantedAppPermissions() const {
  return {"interaction", "supervisor"};
}

// Role and user permissions do not depend on the campaign, so they are worked out once per
// application and only the campaign overrides are applied in the loop. The result is keyed by
// campaign, then application; refused applications stay in it as false, and a user without
// campaigns gets an empty map.
CPollingThread::AppActionPermissions CPollingThread::GetUserCampaignsWithPermissions(
    const std::string& agent, const std::string& VCC, const std::string& role,
    const std::string& roleVCC, PermissionCache& cache) const {
  const std::vector<std::string> campaigns = GetUserCampaigns(agent, VCC);
  AppActionPermissions userPermissions;
  for (const std::string& app : GetWantedAppPermissions())
    userPermissions[app] = GetUserActionPermissions(agent, VCC, role, roleVCC, app, cache);
  AppActionPermissions result;
  for (const std::string& campaign : campaigns)
    result[campaign] =
        GetUserCampaignActionPermissions(campaign, agent, role, roleVCC, userPermissions, cache);
  return result;
}

}  // namespace NTessaview
