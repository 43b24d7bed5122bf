// First and third steps of a configuration reload: the VCC records with their
// campaigns (window, zone, schedule, capacities, accounts, attention levels),
// then every VCC's realtime lapses.
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>

#include "TimeTexts.h"
#include "cassandra_readers.h"
#include "helpers.h"
#include "logging.h"
#include "polling_thread.h"

namespace NTessaview {

namespace {

typedef std::map<std::string, std::string> Columns;

// When a name occurs twice, the later column wins.
Columns ByName(const std::vector<Column>& columns) {
  Columns byName;
  for (const Column& column : columns) byName[column.name] = column.value;
  return byName;
}

// A missing column and an empty one look the same to the caller. The result refers into columns or
// to the static empty string, so it must not be used after the map is gone.
const std::string& Value(const Columns& columns, const std::string& name) {
  static const std::string empty;
  auto found = columns.find(name);
  return found == columns.end() ? empty : found->second;
}

// The VCC of a channel-limit key "<type>@<vcc>[@<campaign>[@<member>]]".
std::string ChannelLimitVcc(const std::string& key) {
  // For "CHAT@v1@c1" the separators are at 4 and 7, so two characters from position 5 give "v1".
  // With a single '@' the rest of the key is taken, and a key without one gives an empty text.
  const size_t first = key.find('@');
  if (first == std::string::npos) return std::string();
  const size_t second = key.find('@', first + 1);
  return key.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// Gives the listed accounts zero counters, with the same zero record for both ways.
CCampaign::CInteractions ZeroInteractions(const std::vector<std::string>& accounts) {
  const CCampaign::CInteractions::CByWay zero(0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0);
  return CCampaign::CInteractions(accounts, zero, zero);
}

// Campaign-local seconds of a window bound; 0 (no bound) when not configured.
double WindowBound(const Columns& columns, const std::string& name) {
  // A missing column means no bound, but a text that is no time throws. LoadCampaignBasicData
  // catches that and leaves out the whole campaign rather than open it without its window.
  auto found = columns.find(name);
  if (found == columns.end()) return 0;
  return GlobalTime::FromPosixTime(boost::posix_time::time_from_string(found->second));
}

// Where an account cell is written in messages: its super column and column.
struct AccountCell {
  // The members are references, so the cell must not outlive the strings it was built from;
  // LoadAccounts makes one for each account inside its loop.
  const std::string& VCC;
  const std::string& campaignKey;
  const std::string& superColumn;

  void Report(const char* column, const std::string& reason) const {
    ReportUnreadableCell(VCC, "CampaignAccounts", campaignKey, superColumn + "/" + column, reason);
  }
};

// A JSON cell of an account; null, reported, when it does not parse.
JSONObject ParseAccountCell(const Columns& account, const char* column, const AccountCell& cell) {
  // Both callers test for an empty cell first, so an account without the column is not reported as
  // unreadable. After a failure they go on with the account's other cells.
  try {
    return JSONObject::StaticParse(Value(account, column));
  } catch (const std::exception& e) {
    cell.Report(column, e.what());
    return JSONObject();
  }
}

std::set<std::string> RequiredSkills(const Columns& account, const AccountCell& cell) {
  std::set<std::string> skills;
  // The skill list counts only under the SKILL algorithm. An account with another algorithm gets
  // no required skills even if its list marks some as required.
  if (Value(account, "CCAlgorithm") != "SKILL" || Value(account, "Skills").empty()) return skills;
  const JSONObject list = ParseAccountCell(account, "Skills", cell);
  // This also catches the null object that ParseAccountCell returns for a cell it could not parse
  // and has already reported.
  if (list.GetType() != JSONObject::JST_ARRAY) return skills;
  bool unreadable = false;
  for (const JSONObject& element : list.toArray()) {
    // The order matters: each test guards the access after it. From X with required true, Y with
    // false and Z without the member, only X passes.
    if (!element.Exists("required") || element["required"].GetType() != JSONObject::JST_BOOL ||
        !element["required"].toBool() || !element.Exists("skill"))
      continue;
    if (element["skill"].GetType() == JSONObject::JST_STRING)
      skills.insert(element["skill"].GetText());
    else
      unreadable = true;
  }
  // Reported once after the loop, however many elements are affected; the readable skills are
  // kept.
  if (unreadable) cell.Report("Skills", "a required skill is not a text");
  return skills;
}

// Accounts, their attention levels and the campaign's interaction types.
void LoadAccounts(libcassandra::CassandraPool& pool, const std::string& VCC,
                  const std::string& campaignKey, CCampaign& campaign) {
  std::vector<SuperColumn> superColumns;
  // A failed read does not fail the load: the campaign is still added, without accounts or
  // interaction types, and super columns read before the error are not used.
  if (!GetAllSuperColumns(pool, "Agent", "CampaignAccounts", campaignKey, superColumns)) {
    g_logger->Warning("Unable to load accounts for campaign %s.", campaignKey.c_str());
    return;
  }
  std::map<std::string, std::vector<std::string>> accountsByType;
  std::map<std::string, CCampaign::CAccount> accounts;
  for (const SuperColumn& superColumn : superColumns) {
    const Columns account = ByName(superColumn.columns);
    const std::string& id = Value(account, "id");
    const std::string& type = Value(account, "proxyType");
    if (id.empty() || type.empty()) {
      g_logger->Warning("Campaign account %s lacks id or proxyType. Ignoring account.",
                        superColumn.name.c_str());
      continue;
    }
    const AccountCell cell{VCC, campaignKey, superColumn.name};
    accountsByType[type].push_back(id);
    // References into a std::map stay valid while other accounts are inserted, so the entry can be
    // filled in place below.
    CCampaign::CAccount& entry = accounts[id] = CCampaign::CAccount(id, type);
    entry.SetAccountName(Value(account, "name"));

    std::map<std::string, CCampaign::CAttentionLevel> attentionLevels;
    if (!Value(account, "AttentionLevels").empty()) {
      const JSONObject levels = ParseAccountCell(account, "AttentionLevels", cell);
      for (const auto& level : levels) {
        // Only the member names of the JSON object are used as levels; their values are not read.
        // The level goes into the account's own map and, with the account id, into the campaign's.
        CCampaign::CAttentionLevel& attentionLevel = attentionLevels[level.first] =
            CCampaign::CAttentionLevel(level.first, type);
        attentionLevel.SetInteractions(ZeroInteractions({id}));
        campaign.AddAttentionLevels(level.first, id);
      }
    }
    entry.SetRequiredSkills(RequiredSkills(account, cell));
    entry.SetAttentionLevels(attentionLevels);
    entry.SetInteractions(ZeroInteractions({id}));
  }

  std::map<std::string, CCampaign::CInteractions> interactions;
  std::set<std::string> types;
  for (const auto& type : accountsByType) {
    interactions[type.first] = ZeroInteractions(type.second);
    types.insert(type.first);
    // CALL accounts also get counters under VOICEMAIL. With A as the only CALL account, both types
    // hold zero counters for A.
    if (type.first == "CALL") {
      interactions["VOICEMAIL"] = ZeroInteractions(type.second);
      types.insert("VOICEMAIL");
    }
  }
  campaign.SetInteractions(interactions);
  campaign.SetConfiguredAccountsTypes(types);
  campaign.SetConfiguredAccounts(accounts);
}

}  // namespace

// Fills m_VCCs and must run before LoadRealtimeLapses, which only extends the records found there.
// It returns false when one of the two families cannot be read or a stop is requested; a single
// bad campaign is logged and skipped. After a stop, the records added so far remain.
bool CPollingThread::LoadCampaignBasicData() {
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  logTime("[CPollingThread:LoadCampaignBasicData] Begin Loading campaigns basic data.", start,
          "PROFILE");
  const std::vector<std::string> campaignColumns = {"VCC",
                                                    "Name",
                                                    "ValidationTimeZone",
                                                    "ValidationStartTime",
                                                    "ValidationEndTime",
                                                    "AlwaysValid"};
  const std::vector<std::string> typeColumns = {"attentionCapability"};
  std::vector<Row> campaigns, types;
  if (!GetAllSlices(m_cassandraPool, "Agent", "Campaigns", campaignColumns, campaigns)) return false;
  // Both families are read before m_VCCs is touched, so a failed read adds no record.
  if (!GetAllSlices(m_cassandraPool, "Agent", "InteractionTypes", typeColumns, types)) return false;

  // Capacities and channel limits come from this family alone.
  if (types.empty())
    g_logger->Warning("InteractionTypes has no rows: no channel capacities or limits");
  // Keyed by the whole row key, such as "CALL@system", and handed unfiltered to every campaign
  // below.
  std::map<std::string, int> capabilities;
  for (const Row& row : types)
    for (const Column& column : row.columns) {
      try {
        capabilities[row.key] = CastString<int>(column.value);
      } catch (const boost::bad_lexical_cast&) {
        ReportUnreadableCell(ChannelLimitVcc(row.key), "InteractionTypes", row.key, column.name,
                             "'" + column.value + "' is not an integer");
      }
    }

  // Zones are kept for the length of one load, so campaigns that share a zone cost one lookup, and
  // a badly configured zone is warned about once.
  std::map<std::string, CTimeZone> timezones;
  for (const Row& row : campaigns) {
    // Checked for each campaign, because each one may need several reads of its own.
    if (StopRequested()) return false;
    try {
      const Columns columns = ByName(row.columns);
      std::string campaignID, VCC;
      // "s@v" without a VCC column gives campaign "s" of VCC "v". A key without '@' and without
      // that column belongs to no VCC and is left out.
      if (!StripVCC(row.key, Value(columns, "VCC"), campaignID, VCC))
        throw std::runtime_error("Unable to get VCC from campaign");

      // Only the exact text "1" counts; "true" leaves the window and the schedule in force.
      const bool alwaysValid = Value(columns, "AlwaysValid") == "1";
      CSchedule schedule(row.key);
      // An unreadable schedule drops the campaign, whereas one without any periods keeps it,
      // closed every day.
      if (!alwaysValid && !GetSchedule(m_cassandraPool, row.key, schedule))
        throw std::runtime_error("Unable to get schedule from cassandra");

      std::string timezoneID = Value(columns, "ValidationTimeZone");
      if (timezoneID.empty()) {
        g_logger->Warning("Campaign %s lacks timezone. Treated as UTC.", row.key.c_str());
        timezoneID = "UTC";
      }
      auto zone = timezones.find(timezoneID);
      if (zone == timezones.end())
        zone = timezones.emplace(timezoneID, GetTimezone(m_cassandraPool, timezoneID)).first;

      double startTime = 0, endTime = 0;
      // The bounds of an always valid campaign are not even parsed, so a bad text there cannot
      // cost the campaign.
      if (!alwaysValid) {
        endTime = WindowBound(columns, "ValidationEndTime");
        startTime = WindowBound(columns, "ValidationStartTime");
      }

      CCampaign campaign(campaignID, Value(columns, "Name"), timezoneID, zone->second, alwaysValid,
                         startTime, endTime, schedule, capabilities);
      LoadAccounts(m_cassandraPool, VCC, row.key, campaign);

      // The record is created only now, after the loading steps that may throw, so a VCC whose
      // campaigns all fail to load gets none.
      vccdata_ptr& record = m_VCCs[VCC];
      if (!record) record = std::make_shared<CVCCData>(VCC);
      record->AddCampaign(campaignID, campaign);
    } catch (const std::exception& e) {
      g_logger->Warning("Unable to load campaign %s: %s", row.key.c_str(), e.what());
    }
  }
  logTime("[CPollingThread:LoadCampaignBasicData] End Loading campaigns basic data.", start,
          "PROFILE");
  return true;
}

bool CPollingThread::LoadRealtimeLapses() {
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  logTime("CPollingThread: Begin Loading realtime lapses.", start, "PROFILE");
  std::vector<Row> lapses;
  // The values of size and expire are not used, but naming them matters: GetAllSlices leaves out
  // rows that have neither.
  if (!GetAllSlices(m_cassandraPool, "Provisioning", "RealTimeLapses", {"size", "expire"}, lapses))
    return false;
  for (const Row& row : lapses)
    for (auto& vcc : m_VCCs) vcc.second->AddRealtimeLapse(row.key);
  logTime("CPollingThread: End Loading realtime lapses.", start, "INFO");
  return true;
}

}  // namespace NTessaview
