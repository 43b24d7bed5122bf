/*
 * Runs the store's readers and decoders against a test Cassandra server whose contents are given
 * as JSON text, and checks both what they return and what they log. The paging tests build rows of
 * predictable names and values around the page size of 1000, so that an item lost or repeated
 * between two pages shows up as a wrong size or a shifted index. The failure tests start the
 * server with a list of column families whose reads fail. A test that reads first starts a server,
 * then seeds a pool with its port; a LogCapture has to exist before the calls whose lines it is to
 * collect.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Quillet.h"
#include "cassandra_readers.h"
#include "log_capture.h"
#include "store_testing.h"

using namespace NTessaview;
using NTessaviewTest::LogCapture;
using NTessaviewTest::StoreCassandra;

namespace {

// Zero padding makes the text order of the names equal their numeric order, which the
// index-by-index checks rely on: Name("c", 7) is "c00007" and sorts before "c00010". This holds up
// to 99999.
std::string Name(const char* prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%05d", prefix, i);
  return text;
}

// {"key": key, "columns": {"c00000": "v0", ...}} with `count` columns.
std::string WideRow(const std::string& key, int count, const char* prefix = "c") {
  std::string row = "{\"key\": \"" + key + "\", \"columns\": {";
  // The separator goes before each column except the first, so a count of 0 still closes to a
  // valid empty object.
  for (int i = 0; i < count; ++i)
    row += (i ? ", \"" : "\"") + Name(prefix, i) + "\": \"v" + std::to_string(i) + "\"";
  return row + "}}";
}

// Gives a comma-separated list without the surrounding brackets, which the caller adds. Row i has
// the key Name("k", i) and one column "a" holding i.
std::string Rows(int count) {
  std::string rows;
  for (int i = 0; i < count; ++i)
    rows += (i ? ", " : "") + std::string("{\"key\": \"") + Name("k", i) +
            "\", \"columns\": {\"a\": \"" + std::to_string(i) + "\"}}";
  return rows;
}

void ExpectEveryColumnOnce(const std::vector<Column>& columns, int count) {
  // A fatal assertion leaves this helper but not the test that called it; it keeps the loop from
  // indexing past the end of a short result.
  ASSERT_EQ(columns.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(columns[i].name, Name("c", i));
    EXPECT_EQ(columns[i].value, "v" + std::to_string(i));
  }
}

// One server shared by the tests on wide rows: rows of exactly one page, one column more than a
// page and a page and a half, plus a row with the single column "c".
class ReadersTest : public ::testing::Test {
protected:
  ReadersTest()
      : m_cassandra("{\"Agent\": {\"Wide\": [" + WideRow("r1000", 1000) + ", " +
                    WideRow("r1001", 1001) + ", " + WideRow("r1500", 1500) +
                    ", {\"key\": \"small\", \"columns\": {\"c\": \"1\"}}]}}") {
    m_pool.Seed("127.0.0.1", m_cassandra.Port());
  }

  // Declared before the pool because members are built in this order and destroyed in reverse: the
  // port is known when the constructor seeds the pool, and the server outlives the pool's clients.
  StoreCassandra m_cassandra;
  libcassandra::CassandraPool m_pool;
};

TEST_F(ReadersTest, GetColumnsPagesThroughRowsOfEverySize) {
  for (int count : {1000, 1001, 1500}) {
    SCOPED_TRACE(count);
    std::vector<Column> columns;
    ASSERT_TRUE(GetAllColumns(m_pool, "Agent", "Wide", "r" + std::to_string(count), columns));
    ExpectEveryColumnOnce(columns, count);
  }
  std::vector<Column> slice;
  // Both bounds belong to the slice: c00998 to c01002 gives five columns.
  ASSERT_TRUE(GetColumns(m_pool, "Agent", "Wide", "r1500", Name("c", 998), Name("c", 1002), slice));
  ASSERT_EQ(slice.size(), 5u);
  EXPECT_EQ(slice.front().name, Name("c", 998));
  EXPECT_EQ(slice.back().name, Name("c", 1002));
}

TEST_F(ReadersTest, GetAllSlicesReadsWideRowsWhole) {
  std::vector<Row> rows;
  // With no column named, rows come back whole, so a row wider than a page must be completed by
  // further reads before the next row is taken.
  ASSERT_TRUE(GetAllSlices(m_pool, "Agent", "Wide", {}, rows));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].key, "r1000");
  ExpectEveryColumnOnce(rows[0].columns, 1000);
  ExpectEveryColumnOnce(rows[1].columns, 1001);
  ExpectEveryColumnOnce(rows[2].columns, 1500);
  EXPECT_EQ(rows[3].key, "small");
}

TEST_F(ReadersTest, NamedColumnsGiveOnlyRowsHoldingThem) {
  std::vector<Row> rows;
  ASSERT_TRUE(GetAllSlices(m_pool, "Agent", "Wide", {"a", "b"}, rows));
  // No row holds "a" or "b"; this is a successful read with an empty result, not a failure. The
  // vector must still be empty here, since the next call appends to it.
  EXPECT_TRUE(rows.empty());
  // Each name is held by one row: "c" by "small", and c01400 by r1500, as the columns of r1001 end
  // at c01000. The other two rows must be left out rather than returned empty.
  ASSERT_TRUE(GetAllSlices(m_pool, "Agent", "Wide", {"c", Name("c", 1400)}, rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key, "r1500");
  ASSERT_EQ(rows[0].columns.size(), 1u);
  EXPECT_EQ(rows[1].key, "small");
  EXPECT_EQ(rows[1].columns[0].value, "1");
}

TEST(ReadersPagingTest, RangeReadsDeliverEveryRowOnce) {
  // Here the number of rows crosses the page size, not the number of columns: a full page, one row
  // more, and a result that needs more than two pages.
  for (int count : {1000, 1001, 2500}) {
    SCOPED_TRACE(count);
    StoreCassandra cassandra("{\"Agent\": {\"Users\": [" + Rows(count) + "]}}");
    libcassandra::CassandraPool pool;
    pool.Seed("127.0.0.1", cassandra.Port());
    std::vector<Row> rows;
    ASSERT_TRUE(GetAllSlices(pool, "Agent", "Users", {"a"}, rows));
    ASSERT_EQ(rows.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(rows[i].key, Name("k", i));
  }
}

TEST(ReadersPagingTest, SuperColumnsArePagedAndReadOneByOne) {
  std::string supers;
  // Builds s00000 to s01000, one super column more than a page, each with a column "x" holding its
  // own index.
  for (int i = 0; i < 1001; ++i)
    supers += (i ? ", \"" : "\"") + Name("s", i) + "\": {\"x\": \"" + std::to_string(i) + "\"}";
  StoreCassandra cassandra("{\"Agent\": {\"WideSuper\": [{\"key\": \"row\", \"super_columns\": {" +
                           supers + "}}]}}");
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", cassandra.Port());

  std::vector<SuperColumn> all;
  ASSERT_TRUE(GetAllSuperColumns(pool, "Agent", "WideSuper", "row", all));
  ASSERT_EQ(all.size(), 1001u);
  for (int i = 0; i < 1001; ++i) {
    EXPECT_EQ(all[i].name, Name("s", i));
    ASSERT_EQ(all[i].columns.size(), 1u);
    EXPECT_EQ(all[i].columns[0].value, std::to_string(i));
  }
  std::vector<SuperColumn> none;
  // A row that does not exist reads as true with nothing appended, unlike a failed read, which
  // gives false.
  EXPECT_TRUE(GetAllSuperColumns(pool, "Agent", "WideSuper", "other", none));
  EXPECT_TRUE(none.empty());

  LogCapture log;
  const SuperColumn one = GetSuperColumn(pool, "Agent", "WideSuper", "row", Name("s", 7));
  EXPECT_EQ(one.name, Name("s", 7));
  const SuperColumn missing = GetSuperColumn(pool, "Agent", "WideSuper", "row", "nope");
  EXPECT_TRUE(missing.name.empty());
  EXPECT_TRUE(missing.columns.empty());
  // A missing super column is an ordinary answer, so looking up "nope" must leave no error line.
  EXPECT_TRUE(log.Lines(Quillet::LEVEL_ERROR).empty());
  EXPECT_EQ(GetColumnValue(pool, "Agent", "WideSuper", "row", Name("s", 3), "x"), "3");
}

TEST(ReadersFailureTest, FailedReadsAreLoggedAndReported) {
  // The second argument names the column families whose reads the server fails.
  StoreCassandra cassandra("", {"Users", "WideSuper", "Wide"});
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", cassandra.Port());
  LogCapture log;

  std::vector<Row> rows;
  EXPECT_FALSE(GetAllSlices(pool, "Agent", "Users", {"a"}, rows));
  std::vector<Column> columns;
  EXPECT_FALSE(GetAllColumns(pool, "Agent", "Wide", "k", columns));
  std::vector<SuperColumn> supers;
  EXPECT_FALSE(GetAllSuperColumns(pool, "Agent", "WideSuper", "k", supers));
  EXPECT_TRUE(GetSuperColumn(pool, "Agent", "WideSuper", "k", "s").name.empty());
  EXPECT_EQ(GetColumnValue(pool, "Agent", "Wide", "k", "c"), "");

  const std::vector<std::string> errors = log.Lines(Quillet::LEVEL_ERROR);
  // Five reads failed but four lines are expected: GetColumnValue gives "" without adding an error
  // line. The lines are collected before the strict read below, so it cannot change the count.
  ASSERT_EQ(errors.size(), 4u);
  // A search with rfind from position 0 matches at the start of the text only, so this is a prefix
  // test; the error text after the prefix is left open.
  EXPECT_EQ(errors[0].rfind("Users get failed: ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("Wide get k' columns failed: ", 0), 0u) << errors[1];
  EXPECT_EQ(errors[2].rfind("WideSuper get k supercolumns failed: ", 0), 0u) << errors[2];
  EXPECT_EQ(errors[3].rfind("WideSuper GetSuperColumn failed: ", 0), 0u) << errors[3];

  // The strict single-column read tells a failure from an absent column.
  std::string value;
  EXPECT_THROW(ReadColumnValue(pool, "Agent", "Wide", "k", "c", value), std::runtime_error);
}

TEST(ReadersFailureTest, StrictReadSeparatesAbsentFromPresent) {
  StoreCassandra cassandra(R"({"Agent": {"Users": [{"key": "k", "columns": {"c": "", "d": "x"}}]}})");
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", cassandra.Port());
  std::string value = "untouched";
  EXPECT_FALSE(ReadColumnValue(pool, "Agent", "Users", "k", "missing", value));
  EXPECT_FALSE(ReadColumnValue(pool, "Agent", "Users", "nobody", "c", value));
  EXPECT_TRUE(ReadColumnValue(pool, "Agent", "Users", "k", "d", value));
  EXPECT_EQ(value, "x");
  // The value still holds "x" from the read before, so a present but empty column has to overwrite
  // it with "" and not merely return true.
  EXPECT_TRUE(ReadColumnValue(pool, "Agent", "Users", "k", "c", value));
  EXPECT_EQ(value, "");
}

TEST(DecodersTest, StripVCCSplitsKeys) {
  struct Case {
    std::string key, known;
    bool ok;
    std::string id, vcc;
  };
  // A known VCC that does not match the end of the key, by case or because there is no at sign,
  // leaves the whole key as the id and is itself given as the VCC. With none known the last at
  // sign splits, so "a@b@c" gives "a@b" and "c".
  const Case cases[] = {
      {"s@vcc", "vcc", true, "s", "vcc"},
      {"s@vcc", "VCC", true, "s@vcc", "VCC"},
      {"a@b@c", "", true, "a@b", "c"},
      {"s@vcc", "", true, "s", "vcc"},
      {"ab", "vcc", true, "ab", "vcc"},
      {"vcc", "vcc", true, "vcc", "vcc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " / " + c.known);
    std::string id = "?", vcc = "?";
    EXPECT_EQ(StripVCC(c.key, c.known, id, vcc), c.ok);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(vcc, c.vcc);
  }
  std::string id = "?", vcc = "?";
  // With neither a known VCC nor an at sign the split fails, and both outputs keep what they held.
  EXPECT_FALSE(StripVCC("plain", "", id, vcc));
  EXPECT_EQ(id, "?");
  EXPECT_EQ(vcc, "?");
}

TEST(DecodersTest, EatDashTakesTheFirstUnderscoreField) {
  std::string input = "2_start_end", first;
  EXPECT_TRUE(EatDash(input, first));
  EXPECT_EQ(first, "2");
  EXPECT_EQ(input, "start_end");
  // Dashes do not separate fields, whatever the name suggests; on failure both arguments stay as
  // they were.
  input = "a-b-c";
  first = "?";
  EXPECT_FALSE(EatDash(input, first));
  EXPECT_EQ(input, "a-b-c");
  EXPECT_EQ(first, "?");
  // A leading underscore ends an empty first field, which counts as success.
  input = "_rest";
  EXPECT_TRUE(EatDash(input, first));
  EXPECT_EQ(first, "");
  EXPECT_EQ(input, "rest");
}

TEST(DecodersTest, MakeColumnsJsonGivesStringMembers) {
  const JSONObject json = MakeColumnsJson({{"a", "1"}, {"b", "x"}});
  EXPECT_EQ(json["a"].toString(), "1");
  EXPECT_EQ(json["b"].GetType(), JSONObject::JST_STRING);
  // No columns give a null JSONObject, not an empty object, so callers can tell by IsNull.
  EXPECT_TRUE(MakeColumnsJson({}).IsNull());
}

// The outer index is the stored day number minus one: day 2 is at index 1, day 7 at index 6.
std::vector<std::vector<DayPeriod>> Days(const CSchedule& schedule) {
  return schedule.getScheduledData().normalDays;
}

// Writes a day as "HH:MM-HH:MM" periods joined by commas, so that one string comparison checks
// their number, order and bounds.
std::string Periods(const std::vector<DayPeriod>& periods) {
  std::string text;
  for (const DayPeriod& p : periods) {
    char one[32];
    std::snprintf(one, sizeof one, "%s%02d:%02d-%02d:%02d", text.empty() ? "" : ",",
                  p.startTimeHour, p.startTimeMinutes, p.endTimeHour, p.endTimeMinutes);
    text += one;
  }
  return text;
}

TEST(ScheduleTest, OwnScheduleColumnsGiveWeekdays) {
  StoreCassandra cassandra(R"({"Agent": {"CampaignSchedulers": [{"key": "c1@v", "columns": {
      "2_2004-01-01 08:30:00_2004-01-01 17:00:45": "",
      "7_2004-01-01 10:00:00_2004-01-01 11:00:00": "",
      "0_2004-01-01 10:00:00_2004-01-01 11:00:00": "",
      "8_2004-01-01 10:00:00_2004-01-01 11:00:00": "",
      "3_bad_2004-01-01 11:00:00": "",
      "nounderscore": ""}}]}})");
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", cassandra.Port());
  LogCapture log;
  CSchedule schedule("c1@v");
  ASSERT_TRUE(GetSchedule(pool, "c1@v", schedule));
  const auto days = Days(schedule);
  // The column's end time is 17:00:45; periods hold hours and minutes, so the seconds are dropped.
  EXPECT_EQ(Periods(days[1]), "08:30-17:00");  // Monday
  EXPECT_EQ(Periods(days[6]), "10:00-11:00");  // Saturday
  for (int day : {0, 2, 3, 4, 5}) EXPECT_TRUE(days[day].empty()) << day;
  const auto warnings = log.Lines(Quillet::LEVEL_WARNING);
  // One warning for each bad column: days 0 and 8 lie outside 1 to 7, "bad" is no start time, and
  // the last name has no underscore. The two good columns load all the same.
  ASSERT_EQ(warnings.size(), 4u);
  for (const std::string& line : warnings)
    EXPECT_EQ(line.rfind("Invalid schedule definition for schedule c1@v: ", 0), 0u) << line;
  EXPECT_EQ(log.Lines(Quillet::LEVEL_PROFILE),
            std::vector<std::string>{"Getting scheduler for campaign c1@v"});
}

TEST(ScheduleTest, TemplatesMergeOverlappingPeriods) {
  // The scheduler is JSON kept as text inside a JSON string, hence the escaped quotes: the
  // server's configuration parser removes them, and GetSchedule then parses the plain document.
  const std::string scheduler =
      R"({\"scheduleDays\": [{\"dayOfWeek\": 3, \"startTime\": \"2004-01-01 09:00:00\", \"endTime\": \"2004-01-01 12:00:00\"},)"
      R"( {\"dayOfWeek\": 3, \"startTime\": \"2004-01-01 11:00:00\", \"endTime\": \"2004-01-01 14:00:00\"},)"
      R"( {\"dayOfWeek\": 9, \"startTime\": \"2004-01-01 11:00:00\", \"endTime\": \"2004-01-01 14:00:00\"},)"
      R"( {\"startTime\": \"2004-01-01 11:00:00\", \"endTime\": \"2004-01-01 14:00:00\"}]})";
  StoreCassandra cassandra(
      R"({"Agent": {"EntityTemplatesByCampaign": [{"key": "c1@v", "columns": {"t1": ""}},
                                                  {"key": "c2@v", "columns": {"t2": ""}},
                                                  {"key": "c3@v", "columns": {"t3": ""}},
                                                  {"key": "c4@v", "columns": {"t4": ""}}],
                    "EntityTemplates": [{"key": "v", "super_columns": {
                        "t1": {"Scheduler": ")" + scheduler + R"("},
                        "t2": {"Scheduler": "not json"},
                        "t3": {"Other": "x"},
                        "t4": {"Scheduler": "{}"}}}]}})");
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", cassandra.Port());
  LogCapture log;

  CSchedule schedule("c1@v");
  // The campaign has no schedule columns of its own, so its row in EntityTemplatesByCampaign names
  // the template, which is the super column t1 in the row of the VCC, "v".
  ASSERT_TRUE(GetSchedule(pool, "c1@v", schedule));
  // 09:00-12:00 and 11:00-14:00 on day 3 overlap and become one period at index 2.
  EXPECT_EQ(Periods(Days(schedule)[2]), "09:00-14:00");
  const auto warnings = log.Lines(Quillet::LEVEL_WARNING);
  // Day 9 and the entry without dayOfWeek each cost a warning, while the load still succeeds.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].rfind("Error in the schedule Days fields of the template [t1] for the campaign [c1@v]: ", 0), 0u);

  CSchedule other("x");
  // A fault in the template as a whole fails the load, with one error each: text that is not JSON,
  // no Scheduler column, and a document without scheduleDays.
  EXPECT_FALSE(GetSchedule(pool, "c2@v", other));
  EXPECT_FALSE(GetSchedule(pool, "c3@v", other));
  EXPECT_FALSE(GetSchedule(pool, "c4@v", other));
  const auto errors = log.Lines(Quillet::LEVEL_ERROR);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].rfind("Failed to parse Template Scheduler [t2] for campaign [c2@v]: ", 0), 0u);
  EXPECT_EQ(errors[1], "Template t3 scheduler data not found for campaign c3@v");
  EXPECT_EQ(errors[2], "No Template t4 scheduleDays for campaign [c4@v]");
}

TEST(ScheduleTest, UnreadableOwnScheduleFails) {
  StoreCassandra cassandra("", {"CampaignSchedulers"});
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", cassandra.Port());
  CSchedule schedule("c1@v");
  // The failed read must come out as false, so that the caller cannot take it for a schedule with
  // no periods.
  EXPECT_FALSE(GetSchedule(pool, "c1@v", schedule));
}

TEST(TimezoneTest, ZonesAddSummerTimeAndFallBackToUtc) {
  StoreCassandra cassandra(R"({"Agent": {"Timezones": [
      {"key": "BA", "columns": {"TimeZone": "-3", "TimeZoneMinutes": "30", "DaylightSavingTime": "1"}},
      {"key": "Half", "columns": {"TimeZone": "5", "TimeZoneMinutes": "", "DaylightSavingTime": "0"}},
      {"key": "Bad", "columns": {"TimeZone": "x", "TimeZoneMinutes": "0", "DaylightSavingTime": "0"}},
      {"key": "Wide", "columns": {"TimeZone": "1", "TimeZoneMinutes": "75", "DaylightSavingTime": "0"}}]}})");
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", cassandra.Port());
  LogCapture log;
  const double t = 1000000;
  // The minutes take the sign of the hours and summer time adds one hour: -3:30 plus 1:00 is
  // -2:30, so t moves back by 9000 seconds.
  EXPECT_DOUBLE_EQ(GetTimezone(pool, "BA").convertToHere(t, CTimeZone()), t - 2.5 * 3600);
  EXPECT_DOUBLE_EQ(GetTimezone(pool, "Half").convertToHere(t, CTimeZone()), t);
  EXPECT_DOUBLE_EQ(GetTimezone(pool, "Missing").convertToHere(t, CTimeZone()), t);
  // A part that is no number, or minutes beyond the hour: UTC as well.
  EXPECT_DOUBLE_EQ(GetTimezone(pool, "Bad").convertToHere(t, CTimeZone()), t);
  EXPECT_DOUBLE_EQ(GetTimezone(pool, "Wide").convertToHere(t, CTimeZone()), t);
  // Comparing the whole list also shows that the valid zone BA gives no warning. The texts appear
  // as stored, so an empty or missing part leaves a gap after its label.
  EXPECT_EQ(log.Lines(Quillet::LEVEL_WARNING),
            (std::vector<std::string>{
                "Timezone Half not properly configured (H:5, M:, DST:0), assuming UTC",
                "Timezone Missing not properly configured (H:, M:, DST:), assuming UTC",
                "Timezone Bad not properly configured (H:x, M:0, DST:0), assuming UTC",
                "Timezone Wide not properly configured (H:1, M:75, DST:0), assuming UTC"}));
}

}  // namespace
