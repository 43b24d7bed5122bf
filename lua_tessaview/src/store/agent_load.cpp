// Second step of a configuration reload: one agent record per user that is an
// agent, stored in its VCC and placed in every campaign of the VCC on which it
// may work interactions, with its attention levels there.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>

#include "cassandra_readers.h"
#include "helpers.h"
#include "logging.h"
#include "polling_thread.h"
#include "shared_data.h"

namespace NTessaview {

namespace {

// Rebuilds the agents of the loaded VCCs from Cassandra. Each user row that passes the filters
// becomes a CAgent in its VCC's agent map; the permission query then decides which campaigns list
// it, and the attention levels are filed under those campaigns. The campaign phase has to run
// first, because VCCs and campaigns are looked up in m_VCCs and not created here. A failed read of
// roles or users, a stop request or an expired CSharedData ends the load with false, whereas
// trouble with a single user is logged and the loop goes on.
typedef std::map<std::string, std::string> Columns;

const std::string& Value(const Columns& columns, const std::string& name) {
  // Static because the function returns a reference, which must stay valid after the call when the
  // column is absent.
  static const std::string empty;
  auto found = columns.find(name);
  return found == columns.end() ? empty : found->second;
}

// The "interaction" role documents are used by the permission queries; here
// they are only checked, so that a broken one is reported.
bool CheckRoles(libcassandra::CassandraPool& pool) {
  std::vector<Row> roles;
  if (!GetAllSlices(pool, "Agent", "GroupPermission", {}, roles)) return false;
  for (const Row& role : roles) {
    for (const Column& column : role.columns) {
      if (column.name != "interaction") continue;
      try {
        const JSONObject document = JSONObject::StaticParse(column.value);
        // The results are dropped; the conversion runs only for the exception it may throw, which
        // the handler below reports.
        for (const auto& action : document) action.second->toBool();
      } catch (const std::exception& e) {
        g_logger->Error("Role %s has invalid permissions %s: %s", role.key.c_str(),
                        column.value.c_str(), e.what());
      }
    }
  }
  // Broken documents don't make the result false; only a failed read of the family does.
  return true;
}

// The agent's Brevant integration settings; an empty or unreadable cell is null.
JSONObject BrevantIntegration(const std::string& VCC, const std::string& key,
                              const std::string& text) {
  if (text.empty()) return JSONObject::Null;
  try {
    return JSONObject::StaticParse(text);
  } catch (const std::exception& e) {
    ReportUnreadableCell(VCC, "Users", key, "BrevantIntegration", e.what());
    return JSONObject::Null;
  }
}

bool Granted(const std::map<std::string, bool>& applications, const std::string& app) {
  auto found = applications.find(app);
  return found != applications.end() && found->second;
}

}  // namespace

// Nothing is rolled back on an early false return: agents set and campaigns edited up to then stay
// in m_VCCs.
bool CPollingThread::LoadCampaignAgents() {
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  logTime("CPollingThread: Begin Loading campaign agents.", start, "PROFILE");
  PermissionCache tempCache;
  // Value returns an empty string for a column that wasn't fetched, without any error, so a field
  // newly read in the loop has to be listed here too.
  const std::vector<std::string> neededFields = {
      "Id",         "VCC",         "Status",          "Name",      "LastName",
      "FirstSurname", "LastSurname", "WorkgroupId",   "DefaultCampaign", "UserGroup",
      "VccGroup",   "IsSystemUser", "BrevantIntegration"};

  if (!CheckRoles(m_cassandraPool)) return false;
  std::vector<Row> users;
  if (!GetAllSlices(m_cassandraPool, "Agent", "Users", neededFields, users)) return false;
  // The lock keeps CSharedData alive for the whole load, which the lambda below relies on as it
  // captures the pointer by reference.
  std::shared_ptr<CSharedData> sharedData = m_sharedData.lock();
  if (!sharedData) return false;
  // While InteractionTypes has never had a row there is no table to serve:
  // the agents go without limits, and the table is not asked for again in
  // this load.
  std::shared_ptr<const InteractionTypes> noLimits;
  // A non-null noLimits marks that the table was unavailable once: if the first user's call
  // throws, the second and third user get the same empty table without another request. Both kinds
  // of return must have the same pointer type, since the lambda's return type is deduced.
  auto channelLimits = [&sharedData, &noLimits]() {
    if (noLimits) return noLimits;
    try {
      return sharedData->GetChannelLimits();
    } catch (const CantUpdateCacheException&) {
      noLimits = std::make_shared<const InteractionTypes>();
      return noLimits;
    }
  };

  for (const Row& row : users) {
    if (StopRequested()) return false;
    Columns columns;
    for (const Column& column : row.columns) columns[column.name] = column.value;
    g_logger->Debug("CPollingThread::LoadCampaignAgents - Found agent: '%s'",
                    Value(columns, "Id").c_str());

    std::string id = Value(columns, "Id");
    std::string VCC = Value(columns, "VCC");
    // If either column is missing, both values are replaced from the key: a row "k@v" with Id "x"
    // but no VCC becomes agent "k" of VCC "v", not "x".
    if ((id.empty() || VCC.empty()) && !StripVCC(row.key, "", id, VCC)) {
      g_logger->Warning("User %s lacks ID or VCC, and they can't be parsed from the key. Ignoring.",
                        row.key.c_str());
      continue;
    }
    // Only an exact "0" disables a user; a missing Status lets the row through.
    if (Value(columns, "Status") == "0") {
      g_logger->Debug("User %s is disabled. Ignoring.", row.key.c_str());
      continue;
    }
    if (Value(columns, "IsSystemUser") == "1") {
      g_logger->Debug("User %s is system user. Ignoring.", row.key.c_str());
      continue;
    }
    const std::string& role = Value(columns, "UserGroup");
    if (role == "full-system-access") {
      g_logger->Debug("User %s is full system access. Ignoring.", row.key.c_str());
      continue;
    }

    // Empty parts leave no gap: Name "A", no LastName, FirstSurname "R" and LastSurname "G" give
    // "A R G".
    std::string name = Value(columns, "Name") + FormatNamePart(Value(columns, "LastName")) +
                       FormatNamePart(Value(columns, "FirstSurname")) +
                       FormatNamePart(Value(columns, "LastSurname"));
    if (name.empty()) name = id;
    std::map<std::string, std::string> nameParts;
    for (const char* part : {"Name", "LastName", "FirstSurname", "LastSurname"})
      nameParts[part] = Value(columns, part);

    const AppActionPermissions permissions = GetUserCampaignsWithPermissions(
        id, VCC, role, Value(columns, "VccGroup"), tempCache);

    auto vcc = m_VCCs.find(VCC);
    if (vcc == m_VCCs.end()) {
      g_logger->Warning("Got users for VCC %s, but it's not loaded.", VCC.c_str());
      continue;
    }
    CampaignMap& vccCampaigns = vcc->second->GetCampaigns();

    // Campaigns by the id the VCC record holds, with the name they are kept
    // under: a permission key may spell the id in another letter case and
    // still name the same campaign.
    std::map<std::string, std::string> campaigns;
    std::map<std::string, std::set<std::string>> accountTypes;
    for (const auto& permission : permissions) {
      // Other grants don't place the agent in a campaign, but the complete permissions are still
      // handed to the CAgent below.
      if (!Granted(permission.second, "interaction")) continue;
      std::string campaignID, campaignVCC;
      StripVCC(permission.first, VCC, campaignID, campaignVCC);
      auto campaign = vccCampaigns.find(campaignID);
      if (campaign == vccCampaigns.end()) {
        g_logger->Warning("User %s is associated with campaign %s, but this campaign is not loaded.",
                          row.key.c_str(), permission.first.c_str());
        continue;
      }
      const std::string& configuredID = campaign->second.GetId();
      // Two spellings such as "c1@v" and "C1@v" end in one entry here, so the agent is added to
      // the campaign once.
      campaigns[configuredID] = campaign->first;
      const std::set<std::string>& types = campaign->second.GetAccountConfiguredTypes();
      accountTypes[configuredID].insert(types.begin(), types.end());
    }

    std::map<std::string, int> skills;
    std::vector<Column> skillColumns;
    if (!GetAllColumns(m_cassandraPool, "Agent", "AgentSkills", row.key, skillColumns))
      g_logger->Warning("Unable to get AgentSkills for user %s.", row.key.c_str());
    for (const Column& skill : skillColumns) {
      try {
        // lexical_cast wants the whole text to be a number: "-1" is accepted, while "5 " or an
        // empty value throws and is reported without stopping the other skills.
        skills[skill.name] = boost::lexical_cast<int>(skill.value);
      } catch (const boost::bad_lexical_cast&) {
        ReportUnreadableCell(VCC, "AgentSkills", row.key, skill.name,
                             "'" + skill.value + "' is not an integer");
      }
    }

    const std::string phone =
        GetColumnValue(m_cassandraPool, "Agent", "AgentAddresses", row.key, "CALL", "address_id");

    const std::string& workgroup = Value(columns, "WorkgroupId");
    AgentMap& agents = vcc->second->GetAgents();
    // The agent is stored before its attention levels are read, so a failure there leaves it in
    // the VCC but in no campaign. The returned reference is used again at the end of the
    // iteration.
    CAgent& agent = agents.Set(
        id, CAgent(id, name, nameParts, "BREAK", workgroup, Value(columns, "DefaultCampaign"),
                   phone, role, channelLimits(), accountTypes, skills, permissions,
                   BrevantIntegration(VCC, row.key, Value(columns, "BrevantIntegration"))));

    std::vector<Column> levelColumns;
    if (!GetAllColumns(m_cassandraPool, "Agent", "AttentionLevelsByUser", row.key, levelColumns)) {
      g_logger->Warning("Error loading attention levels for user %s", row.key.c_str());
      continue;
    }
    // Attention levels by the campaign they belong to, matched like the
    // permission keys above.
    caseless_map<std::set<std::string>> levelsByCampaign;
    for (const Column& level : levelColumns) {
      std::string campaignID, campaignVCC;
      // The column name is the level and the value its campaign: L1 -> "c1@v" files L1 under "c1".
      StripVCC(level.value, VCC, campaignID, campaignVCC);
      levelsByCampaign[campaignID].insert(level.name);
    }
    std::map<std::string, std::set<std::string>> campaignsWithPermission;
    for (const auto& campaign : campaigns) {
      auto levels = levelsByCampaign.find(campaign.first);
      // A campaign without levels still gets the agent, with an empty set. Levels of campaigns
      // that weren't granted are never looked at.
      const std::set<std::string> attentionLevels =
          levels == levelsByCampaign.end() ? std::set<std::string>() : levels->second;
      campaignsWithPermission[campaign.first] = attentionLevels;
      CCampaign& record = vccCampaigns.Edit(campaign.second);
      record.AddAgent(id, attentionLevels);
      record.AddWorkgroup(workgroup, id);
    }
    agent.SetCampaignsWithPermission(campaignsWithPermission);
  }
  logTime("CPollingThread: End Loading campaign agents.", start, "PROFILE");
  return true;
}

}  // namespace NTessaview
