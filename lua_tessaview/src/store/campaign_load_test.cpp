/*
 * Runs the campaign and lapse steps of CPollingThread against a StoreCassandra filled from JSON,
 * then looks at the VCC records they built and the warnings they logged. One shared data set mixes
 * good campaigns with ones that lack a VCC, a zone or a readable window, so a single load shows
 * what is kept and what is dropped. The failure tests make chosen families unreadable to tell
 * reads that fail the load from those that only cost a campaign its accounts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Quillet.h"
#include "TimeTexts.h"
#include "log_capture.h"
#include "store_testing.h"

using namespace NTessaview;
using NTessaviewTest::LogCapture;
using NTessaviewTest::StoreCassandra;

namespace {

// Each campaign stands for one case: s is always valid in spite of a start in 2030, t names a VCC
// other than the one in its key, plain has no VCC, u has no schedule, x has no zone, and bad has a
// window that cannot be parsed.
const char* const kCampaigns = R"({
  "Agent": {
    "Campaigns": [
      {"key": "s@v", "columns": {"Name": "Sales", "ValidationTimeZone": "Z", "AlwaysValid": "1",
                                 "ValidationStartTime": "2030-01-01 00:00:00"}},
      {"key": "t@v", "columns": {"VCC": "w", "Name": "Tech", "ValidationTimeZone": "Z",
                                 "AlwaysValid": "true",
                                 "ValidationStartTime": "2026-01-01 00:00:00",
                                 "ValidationEndTime": "2026-12-31 00:00:00"}},
      {"key": "plain", "columns": {"Name": "No VCC"}},
      {"key": "u@v", "columns": {"Name": "Closed"}},
      {"key": "x@v", "columns": {"Name": "Also UTC", "AlwaysValid": "1"}},
      {"key": "bad@v", "columns": {"Name": "Bad window", "ValidationStartTime": "garbage"}}],
    "InteractionTypes": [{"key": "CALL@system", "columns": {"attentionCapability": "2"}}],
    "CampaignSchedulers": [{"key": "t@v", "columns": {
      "1_2004-01-01 00:00:00_2004-01-01 00:00:00": "", "2_2004-01-01 00:00:00_2004-01-01 00:00:00": "",
      "3_2004-01-01 00:00:00_2004-01-01 00:00:00": "", "4_2004-01-01 00:00:00_2004-01-01 00:00:00": "",
      "5_2004-01-01 00:00:00_2004-01-01 00:00:00": "", "6_2004-01-01 00:00:00_2004-01-01 00:00:00": "",
      "7_2004-01-01 00:00:00_2004-01-01 00:00:00": ""}}],
    "Timezones": [{"key": "Z", "columns": {"TimeZone": "-3", "TimeZoneMinutes": "30",
                                           "DaylightSavingTime": "1"}}],
    "CampaignAccounts": [{"key": "s@v", "super_columns": {
      "acc1": {"id": "A", "name": "Inbound", "proxyType": "CALL",
               "AttentionLevels": "{\"L1\": {}, \"L2\": {}}", "CCAlgorithm": "SKILL",
               "Skills": "[{\"skill\": \"X\", \"required\": true}, {\"skill\": \"Y\", \"required\": false}, {\"skill\": \"Z\"}]"},
      "acc2": {"id": "B", "proxyType": "CHAT", "CCAlgorithm": "ROUND",
               "Skills": "[{\"skill\": \"X\", \"required\": true}]"},
      "acc3": {"name": "No id", "proxyType": "CHAT"}}}]
  },
  "Provisioning": {
    "RealTimeLapses": [{"key": "15", "columns": {"size": "15"}},
                       {"key": "5", "columns": {"expire": "60"}},
                       {"key": "none", "columns": {"other": "1"}}]
  }
})";

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Reduces a map to its key set, so that one comparison shows both absent and unexpected entries.
template <typename Map>
std::set<std::string> Keys(const Map& map) {
  std::set<std::string> keys;
  for (const auto& entry : map) keys.insert(entry.first);
  return keys;
}

// Each test gets a server of its own with the full data set, so no test sees another's changes.
class CampaignLoadTest : public ::testing::Test {
protected:
  CampaignLoadTest() : m_cassandra(kCampaigns) {}

  StoreCassandra m_cassandra;
};

TEST_F(CampaignLoadTest, BuildsVccsCampaignsAccountsAndLapses) {
  auto store = m_cassandra.MakeStore();
  CPollingThread thread = NTessaviewTest::MakePollingThread(store);
  LogCapture log;
  // The campaigns must come first, because lapses are added only to VCC records that already
  // exist.
  ASSERT_TRUE(thread.LoadCampaignBasicData());
  ASSERT_TRUE(thread.LoadRealtimeLapses());
  const auto& vccs = CPollingThreadTestAccess::VCCs(thread);
  // w comes from the VCC column of "t@v", and "plain" adds no VCC.
  ASSERT_EQ(Keys(vccs), (std::set<std::string>{"v", "w"}));

  const CVCCData& v = *vccs.at("v");
  const CVCCData& w = *vccs.at("w");
  // "bad@v" is absent: its start text throws before the campaign is added to the record.
  EXPECT_EQ(Keys(v.GetCampaigns()), (std::set<std::string>{"s", "u", "x"}));
  // The key does not end in "@w", so nothing is cut off and the whole key becomes the campaign id.
  EXPECT_EQ(Keys(w.GetCampaigns()), (std::set<std::string>{"t@v"}));
  // The row "none" has neither size nor expire and is therefore dropped.
  EXPECT_EQ(v.GetRealtimeLapses(), (std::set<std::string>{"15", "5"}));
  EXPECT_EQ(w.GetRealtimeLapses(), (std::set<std::string>{"15", "5"}));

  // The id was stored as "s"; finding it as "S" shows that the campaign map ignores case.
  const CCampaign& s = v.GetCampaigns().at("S");
  EXPECT_EQ(s.GetName(), "Sales");
  // The summer hour is added to the offset, -3 + 1 = -2, and the 30 minutes follow the sign of the
  // hours. The zone is thus 2.5 hours behind UTC, and 1000000 becomes 991000.
  EXPECT_DOUBLE_EQ(s.GetTimeZone().convertToHere(1e6, CTimeZone()), 1e6 - 2.5 * 3600);
  // No account has the type VOICEMAIL; it comes with the CALL account.
  EXPECT_EQ(Keys(s.GetInteractions()), (std::set<std::string>{"CALL", "CHAT", "VOICEMAIL"}));
  EXPECT_EQ(s.GetAccountConfiguredTypes(), (std::set<std::string>{"CALL", "CHAT", "VOICEMAIL"}));
  const auto& accounts = s.GetConfiguredAccounts();
  // acc3 has no id and is left out; the others are keyed by their id, not by their super column
  // name.
  ASSERT_EQ(Keys(accounts), (std::set<std::string>{"A", "B"}));
  EXPECT_EQ(accounts.at("A").GetName(), "Inbound");
  EXPECT_EQ(accounts.at("A").GetType(), "CALL");
  EXPECT_EQ(accounts.at("A").GetRequiredSkills(), std::set<std::string>{"X"});
  // B's list does require X, but its algorithm is ROUND, so the list is not used.
  EXPECT_TRUE(accounts.at("B").GetRequiredSkills().empty());
  ASSERT_EQ(Keys(accounts.at("A").GetAttentionLevels()), (std::set<std::string>{"L1", "L2"}));
  EXPECT_EQ(accounts.at("A").GetAttentionLevels().at("L1").GetType(), "CALL");
  EXPECT_EQ(s.GetAttentionLevels().at("L1"), std::list<std::string>{"A"});
  EXPECT_EQ(s.GetAttentionLevels().at("L2"), std::list<std::string>{"A"});

  // Always valid: no window and no schedule, whatever the columns say.
  EXPECT_TRUE(s.IsOnSchedule(GlobalTime::TimeDoubleFromString("2020-03-04 05:06:07")));
  // "true" is not "1": the window and the all-day schedule apply.
  const CCampaign& t = w.GetCampaigns().at("t@v");
  // Each day from 1 to 7 has a period from 00:00 to 00:00, which counts as the whole day. Only the
  // 2026 window can therefore close this campaign, as the next two dates show.
  EXPECT_TRUE(t.IsOnSchedule(GlobalTime::TimeDoubleFromString("2026-06-01 12:00:00")));
  EXPECT_FALSE(t.IsOnSchedule(GlobalTime::TimeDoubleFromString("2027-06-01 12:00:00")));
  EXPECT_FALSE(t.IsOnSchedule(GlobalTime::TimeDoubleFromString("2025-06-01 12:00:00")));
  // No schedule columns: closed every day.
  EXPECT_FALSE(v.GetCampaigns().at("u").IsOnSchedule(
      GlobalTime::TimeDoubleFromString("2026-06-01 12:00:00")));

  const auto warnings = log.Lines(Quillet::LEVEL_WARNING);
  EXPECT_TRUE(Contains(warnings, "Unable to load campaign plain: Unable to get VCC from campaign"));
  EXPECT_TRUE(Contains(warnings, "Campaign u@v lacks timezone. Treated as UTC."));
  EXPECT_TRUE(Contains(warnings, "Campaign x@v lacks timezone. Treated as UTC."));
  EXPECT_TRUE(Contains(warnings, "Campaign account acc3 lacks id or proxyType. Ignoring account."));
  // Three campaigns, u, x and bad, fall back to UTC, which has no Timezones row here; a lookup for
  // each would give three warnings.
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& line) {
                            return line.rfind("Timezone UTC not properly configured", 0) == 0;
                          }),
            1);  // each zone is read once per load
  // Only the beginning is compared, since the rest is the text of the exception.
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& line) {
                            return line.rfind("Unable to load campaign bad@v: ", 0) == 0;
                          }),
            1);
  // The lapse load ends at Info level, its beginning at Profile level.
  const auto info = log.Lines(Quillet::LEVEL_INFO);
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info.back().rfind("CPollingThread: End Loading realtime lapses. - time: ", 0), 0u);
}

TEST(CampaignLoadFailureTest, UnreadableFamiliesFailTheLoad) {
  for (const char* family : {"Campaigns", "InteractionTypes"}) {
    SCOPED_TRACE(family);
    StoreCassandra cassandra(kCampaigns, {family});
    auto store = cassandra.MakeStore();
    CPollingThread thread = NTessaviewTest::MakePollingThread(store);
    EXPECT_FALSE(thread.LoadCampaignBasicData());
    // Both families are read before any campaign is handled, so even with readable campaigns no
    // record exists.
    EXPECT_TRUE(CPollingThreadTestAccess::VCCs(thread).empty());
  }
  StoreCassandra noLapses(kCampaigns, {"RealTimeLapses"});
  auto store = noLapses.MakeStore();
  CPollingThread thread = NTessaviewTest::MakePollingThread(store);
  // False although no VCC is loaded: the result tells whether the read worked, not whether a lapse
  // was stored.
  EXPECT_FALSE(thread.LoadRealtimeLapses());
}

TEST(CampaignLoadFailureTest, UnreadableAccountsLeaveACampaignWithoutAccounts) {
  StoreCassandra cassandra(R"({"Agent": {
      "Campaigns": [{"key": "s@v", "columns": {"AlwaysValid": "1"}}]}})",
                           {"CampaignAccounts"});
  auto store = cassandra.MakeStore();
  CPollingThread thread = NTessaviewTest::MakePollingThread(store);
  LogCapture log;
  // Without any InteractionTypes rows the load still succeeds, and so it does when the accounts
  // cannot be read.
  ASSERT_TRUE(thread.LoadCampaignBasicData());
  const CCampaign& s = CPollingThreadTestAccess::VCCs(thread).at("v")->GetCampaigns().at("s");
  EXPECT_TRUE(s.GetConfiguredAccounts().empty());
  EXPECT_TRUE(Contains(log.Lines(Quillet::LEVEL_WARNING), "Unable to load accounts for campaign s@v."));
}

}  // namespace
