/*
 * Checks the text, number and time helpers, the caseless map and the Lua field writer against
 * worked values. Times come from fixed texts rather than the clock, so results do not depend on
 * when the tests run. The day slice tests use a zone of +05:30, where local midnight falls in the
 * middle of a UTC hour and a mix-up of the two shows.
 */
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <strings.h>

#include <gtest/gtest.h>

#include "builders.h"
#include "data.h"

using namespace NTessaview;
using NTessaviewTest::Utc;

namespace {

// One input pair, then the results expected from GetValueWithoutVcc and GetValueWithVcc.
struct VccCase {
  std::string value, vcc, withoutVcc, withVcc;
};

TEST(Helpers, IdsJoinAndSplitAtTheLastAtSign) {
  const VccCase cases[] = {
      {"ag1@v1", "v2", "ag1", "ag1@v2"},
      {"a@b@v1", "v2", "a@b", "a@b@v2"},
      {"@v1", "v2", "", "@v2"},
      {"ag1", "v2", "ag1", "ag1@v2"},
      {"ag1@v1", "", "ag1", "ag1@v1"},  // an empty VCC leaves the value alone
      {"", "v2", "", "@v2"},
      {"", "", "", ""},
  };
  for (const VccCase& c : cases) {
    EXPECT_EQ(GetValueWithoutVcc(c.value), c.withoutVcc) << c.value;
    EXPECT_EQ(GetValueWithVcc(c.value, c.vcc), c.withVcc) << c.value << " " << c.vcc;
  }
  EXPECT_EQ(NTessaview::toupper("ag1-ñ@v"), "AG1-ñ@V");
  EXPECT_EQ(FormatNamePart(""), "");
  EXPECT_EQ(FormatNamePart("Lee"), " Lee");
}

TEST(Helpers, DateKeys) {
  const std::pair<int, std::string> parts[] = {
      {7, "07"}, {0, "00"}, {9, "09"}, {10, "10"}, {12, "12"}, {2026, "2026"}, {-3, "0-3"}};
  for (const auto& p : parts) EXPECT_EQ(datePartNumber(p.first), p.second) << p.first;
  EXPECT_EQ(makeDateKey(5, 3, 2026), "2026-03-05");
  EXPECT_EQ(makeDateKey(29, 2, 0), "02-29");
  EXPECT_EQ(makeDateKey(1, 1, -1), "01-01");
  EXPECT_EQ(makeDateKey(1, 12, 7), "07-12-01");  // a year below 10 gets one "0" only
}

TEST(Helpers, Numbers) {
  // A total of zero or less gives 0 instead of a division; 150 shows that the result is not capped
  // at 100.
  EXPECT_EQ(PercentageValue(3, 0), 0);
  EXPECT_EQ(PercentageValue(3, -1), 0);
  EXPECT_EQ(PercentageValue(3, 2), 150);

  const std::pair<JSONObject, int> values[] = {
      {JSONObject(5), 5},
      {JSONObject(-2.7), -2},
      {JSONObject(2.9), 2},
      {JSONObject("12"), 0},
      {JSONObject(true), 0},
      {JSONObject(), 0},
      // Out of the int range: clamped instead of an undefined conversion.
      {JSONObject(1e20), INT_MAX},
      {JSONObject(-1e20), INT_MIN},
      {JSONObject(std::nan("")), 0},
      {JSONObject(int64_t(1) << 40), INT_MAX},
      {JSONObject(std::numeric_limits<uint64_t>::max()), INT_MAX},
  };
  for (const auto& v : values) EXPECT_EQ(IntValue(v.first), v.second) << v.first.Stringify();

  EXPECT_EQ(CastString<int>(""), 0);
  EXPECT_EQ(CastString<int>("-42"), -42);
  EXPECT_DOUBLE_EQ(CastString<double>("2.5"), 2.5);
  for (const char* bad : {"12a", " 12", "12 ", "1.5", "99999999999"})
    EXPECT_THROW(CastString<int>(bad), boost::bad_lexical_cast) << bad;
}

TEST(Helpers, NowPartsReadsTheLocalWallClock) {
  // 2026-03-05 is a Thursday.
  const double now = Utc("2026-03-05 13:00:00.5");
  // An offset of 60 moves 13:00:00.5 to 14:00:00.5; the half second survives in "timestamp" but
  // not in "time".
  const JSONObject parts = NowParts(now, 60);
  EXPECT_DOUBLE_EQ(parts["timestamp"].toDouble(), now + 3600);
  EXPECT_EQ(parts["timezoneOffsetMinutes"].GetType(), JSONObject::JST_INT);
  EXPECT_EQ(parts["timezoneOffsetMinutes"].toInt(), 60);
  // Days count from Sunday as 1, which makes Thursday 5.
  EXPECT_EQ(parts["dayOfWeekShort"].toString(), "5");
  EXPECT_EQ(parts["dayOfWeek"].toString(), "05");
  EXPECT_EQ(parts["date"].toString(), "2026-03-05");
  EXPECT_EQ(parts["dateHours"].toString(), "2026-03-05 14");
  EXPECT_EQ(parts["allYearsDate"].toString(), "03-05");
  EXPECT_EQ(parts["month"].toString(), "2026-03");
  EXPECT_EQ(parts["time"].toString(), "14:00:00");
  EXPECT_EQ(parts["hours"].toInt(), 14);
  EXPECT_EQ(parts["minutes"].toInt(), 0);

  // Crossing midnight backwards, and a Sunday.
  const JSONObject west = NowParts(Utc("2026-03-08 02:30:00"), -180);
  // Three hours before 02:30 on Sunday the 8th is 23:30 on Saturday, the 7th and also day 7.
  EXPECT_EQ(west["date"].toString(), "2026-03-07");
  EXPECT_EQ(west["dayOfWeekShort"].toString(), "7");
  EXPECT_EQ(west["time"].toString(), "23:30:00");
  EXPECT_EQ(NowParts(Utc("2026-03-08 12:00:00"), 0)["dayOfWeekShort"].toString(), "1");
}

TEST(Helpers, TimesBeyondThirtyTwoBitSecondsAreReadAndNonsenseIsRefused) {
  // Signed 32-bit seconds run from December 1901 to January 2038, so both years fall outside them.
  EXPECT_EQ(NowParts(Utc("2040-02-29 10:00:00"), 0)["date"].toString(), "2040-02-29");
  EXPECT_EQ(NowParts(Utc("1890-01-01 10:00:00"), 0)["date"].toString(), "1890-01-01");
  EXPECT_DOUBLE_EQ(MidnightTimestamp(Utc("2040-02-29 10:00:00")), Utc("2040-02-29 00:00:00"));
  for (double bad : {1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(NowParts(bad, 0), std::out_of_range) << bad;
    EXPECT_THROW(MidnightTimestamp(bad), std::out_of_range) << bad;
  }
}

TEST(Helpers, ZoneShifts) {
  EXPECT_DOUBLE_EQ(MidnightTimestamp(Utc("2026-03-05 23:59:59.999")), Utc("2026-03-05 00:00:00"));
  // Noon is -43200 and its midnight -86400; rounding the number toward zero would give 1970-01-01
  // instead.
  EXPECT_DOUBLE_EQ(MidnightTimestamp(Utc("1969-12-31 12:00:00")), Utc("1969-12-31 00:00:00"));
  EXPECT_DOUBLE_EQ(TimezoneDate(1000, 90), 1000 + 5400);
  EXPECT_DOUBLE_EQ(TimezoneToUtc(1000, 90), 1000 - 5400);
}

TEST(Helpers, HalfHourSlices) {
  EXPECT_EQ(HalfHourSlices(Utc("2026-03-05 00:10:00"), 0),
            (std::vector<std::string>{"2026-03-05 00:00:00", "2026-03-05 00:30:00"}));
  const std::vector<std::string> twoDays = HalfHourSlices(Utc("2026-03-05 00:10:00"), 1);
  // Yesterday gives 24 hours and today one, at two slices an hour: 50, with yesterday's last at
  // index 47.
  ASSERT_EQ(twoDays.size(), 50u);
  EXPECT_EQ(twoDays.front(), "2026-03-04 00:00:00");
  EXPECT_EQ(twoDays[47], "2026-03-04 23:30:00");
  EXPECT_TRUE(HalfHourSlices(Utc("2026-03-05 00:10:00"), -1).empty());

  EXPECT_EQ(HalfHourToHourSlice("2026-03-05 10:30:00"), "2026-03-05 10:00");
  EXPECT_EQ(HalfHourToHourSlice("2026-03-05 10:00"), "2026-03-05 10:00");
  EXPECT_EQ(HalfHourToHourSlice("a::"), "a:00");
  EXPECT_EQ(HalfHourToHourSlice("a:b:c:d"), "a:b:c:d");
}

TEST(Helpers, DayHourSlicesInAZoneOfHalfHours) {
  const double now = Utc("2026-03-05 12:00:00");  // 17:30 local at +05:30
  std::vector<std::string> slices, view;
  std::string day;
  // Local midnight of 2026-03-04 is 18:30 UTC on the 3rd, and the UTC key keeps only the hour, so
  // the first slice is 18:00 while the view starts at 00:00.
  MakeDayHourSlices(now, 1, 330, slices, view, day);
  ASSERT_EQ(slices.size(), 24u);
  ASSERT_EQ(view.size(), 24u);
  EXPECT_EQ(slices.front(), "2026-03-03 18:00");
  EXPECT_EQ(slices.back(), "2026-03-04 17:00");
  EXPECT_EQ(view.front(), "2026-03-04 00:00");
  EXPECT_EQ(view.back(), "2026-03-04 23:00");
  EXPECT_EQ(day, "2026-03-04");

  // Today stops at the hour holding now; the vectors are appended to.
  MakeDayHourSlices(now, 0, 330, slices, view, day);
  // Local hours 00 to 17 have begun at 17:30, which adds 18 to the 24 already there.
  EXPECT_EQ(slices.size(), 24u + 18u);
  EXPECT_EQ(day, "2026-03-05");

  // A future day gives nothing and leaves the day text alone.
  std::vector<std::string> none, noneView;
  std::string untouched = "kept";
  // Tomorrow's first hour is later than now, so the loop never runs and nothing is written.
  MakeDayHourSlices(now, -1, 330, none, noneView, untouched);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(untouched, "kept");

  std::vector<std::vector<std::string>> days;
  std::vector<std::string> dayViews;
  // Two days back up to today makes three entries, oldest first; only today is cut short.
  MakeLastDaysHourSlices(now, 2, 330, days, dayViews);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(dayViews, (std::vector<std::string>{"2026-03-03", "2026-03-04", "2026-03-05"}));
  EXPECT_EQ(days[0].size(), 24u);
  EXPECT_EQ(days[2].size(), 18u);
  days.clear();
  dayViews.clear();
  MakeLastDaysHourSlices(now, -1, 330, days, dayViews);
  EXPECT_TRUE(days.empty());
  EXPECT_TRUE(dayViews.empty());
}

TEST(Helpers, CaselessMapKeepsTheFirstSpelling) {
  caseless_map<int> agents;
  agents["AgentOne"] = 1;
  ASSERT_NE(agents.find("AGENTONE"), agents.end());
  // This finds the existing entry, so the value changes and the spelling of the key stays.
  agents["agentone"] = 2;
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents.begin()->first, "AgentOne");
  EXPECT_EQ(agents.begin()->second, 2);
  agents["b"] = 3;
  agents["A"] = 4;
  // "A" is a prefix of "AgentOne", so it sorts first although it was inserted last.
  EXPECT_EQ(agents.begin()->first, "A");
  caseless_map<int> copy(agents);
  EXPECT_EQ(copy.size(), 3u);
}

// Every byte of a name counts, a zero byte too; without zero bytes the order
// is strcasecmp's.
TEST(Helpers, CaselessMapComparesEveryByte) {
  // Lengths are given because a std::string built from the bare literal would stop at the zero
  // byte.
  const std::string a0b("a\0b", 3), A0B("A\0B", 3), a0c("a\0c", 3), a0("a\0", 2);
  caseless_map<int> names;
  names["a"] = 1;
  names[a0b] = 2;
  names[A0B] = 3;
  names[a0c] = 4;
  names[a0] = 5;
  // Five assignments make four entries: A0B folds onto a0b and overwrites its 2 with 3.
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(names.at("A"), 1);
  EXPECT_EQ(names.at(a0b), 3);
  EXPECT_EQ(names.begin()->first, "a");
  EXPECT_EQ(names.find(std::string("a\0d", 3)), names.end());

  // "_" and "[" lie between the upper and lower case letters in ASCII, so they reveal which case
  // is folded to; "\xe9" reveals a signed byte comparison.
  const std::pair<const char*, const char*> pairs[] = {
      {"a", "B"}, {"abc", "ab"}, {"Zeta", "alpha"},    {"_", "a"},
      {"[", "A"}, {"\xe9", "E"}, {"same", "SAME"}, {"", "x"}};
  // strcasecmp promises only the sign of its result, not the size.
  auto sign = [](int value) { return (value > 0) - (value < 0); };
  for (const auto& pair : pairs) {
    for (const auto& order : {pair, std::make_pair(pair.second, pair.first)}) {
      EXPECT_EQ(sign(CaselessCompare(order.first, order.second)),
                sign(strcasecmp(order.first, order.second)))
          << order.first << " " << order.second;
    }
  }
}

TEST(Helpers, AddFieldToLuaTable) {
  lua_State* L = luaL_newstate();
  lua_newtable(L);
  // An absolute index, which stays right while values are pushed above the table.
  const int table = lua_gettop(L);
  AddFieldToLuaTable(L, table, "text", std::string("ab\0cd", 5));
  AddFieldToLuaTable(L, table, "literal", "x");
  AddFieldToLuaTable(L, table, "flag", true);
  AddFieldToLuaTable(L, table, "count", 7);
  AddFieldToLuaTable(L, table, "ratio", 2.5);
  EXPECT_EQ(lua_gettop(L), table);

  lua_getfield(L, table, "text");
  EXPECT_STREQ(lua_tostring(L, -1), "ab");  // up to the first zero byte
  // The comparison above stops at a zero byte by itself; the length proves the text was cut.
  EXPECT_EQ(lua_objlen(L, -1), 2u);
  lua_getfield(L, table, "literal");
  // A literal converts to bool more readily than to std::string, so the type is checked.
  EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
  lua_getfield(L, table, "flag");
  // lua_toboolean is true for numbers and strings as well, so the type is checked first.
  EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_getfield(L, table, "count");
  EXPECT_EQ(lua_tointeger(L, -1), 7);
  lua_getfield(L, table, "ratio");
  EXPECT_EQ(lua_tonumber(L, -1), 2.5);
  lua_close(L);
}

}  // namespace
