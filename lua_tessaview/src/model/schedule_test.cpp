/*
 * Checks offset arithmetic, the merging of periods within a day, and the open or closed answers of
 * whole schedules with the moment they next change. Many tests run a table of cases and attach the
 * input to each check, so a failure names its case. Outputs are often preset to a value that no
 * case expects, which exposes a call that forgets to write them. Schedules are written as compact
 * strings that the test builders turn into objects.
 */
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include "builders.h"
#include "schedule.h"

using namespace NTessaview;
using namespace NTessaviewTest;
using boost::posix_time::ptime;

namespace {

// Joins periods with commas; an empty list gives an empty text, which the cases use for a closed
// day. The buffer holds even five-digit values: 20 digits, 4 separators and the terminator make 25
// characters.
std::string Text(const std::vector<DayPeriod>& periods) {
  std::string text;
  char part[32];
  for (const DayPeriod& p : periods) {
    snprintf(part, sizeof part, "%s%02u:%02u-%02u:%02u", text.empty() ? "" : ",",
             p.startTimeHour, p.startTimeMinutes, p.endTimeHour, p.endTimeMinutes);
    text += part;
  }
  return text;
}

std::string Text(const ptime& time) {
  return time.is_not_a_date_time() ? "never" : boost::posix_time::to_simple_string(time);
}

TEST(TimeZone, OffsetConversions) {
  EXPECT_DOUBLE_EQ(hourInts2Double(-3, 30), -3.5);
  EXPECT_DOUBLE_EQ(hourInts2Double(5, 30), 5.5);
  EXPECT_DOUBLE_EQ(hourInts2Double(0, 30), 0.5);
  // The inner handler checks the message and rethrows, so that EXPECT_THROW can still check the
  // type.
  EXPECT_THROW(
      {
        try {
          hourInts2Double(5, 60);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Invalid time zone minutes parameter.");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(CTimeZone(1, 75), std::runtime_error);

  struct Split {
    double offset;
    short hours;
    unsigned short minutes;
  };
  // 5.1 and 5 + 1/6 guard the rounding of minutes, as neither fraction is exact in binary. -0.5
  // comes back as 0 and 30: the sign is lost here, and callers must take it from the offset.
  for (const Split& s : {Split{-3.5, -3, 30}, Split{5.1, 5, 6}, Split{5 + 1.0 / 6, 5, 10},
                         Split{-0.5, 0, 30}, Split{0, 0, 0}}) {
    short hours = 99;
    unsigned short minutes = 99;
    hourDouble2Ints(s.offset, hours, minutes);
    EXPECT_EQ(hours, s.hours) << s.offset;
    EXPECT_EQ(minutes, s.minutes) << s.offset;
  }
  short hours;
  unsigned short minutes;
  // 70000 is beyond the 32767 a short can hold, and NaN fails the finite test.
  EXPECT_THROW(hourDouble2Ints(70000, hours, minutes), std::out_of_range);
  EXPECT_THROW(hourDouble2Ints(std::nan(""), hours, minutes), std::out_of_range);
}

TEST(TimeZone, ConversionsIntoTheZone) {
  const CTimeZone utc;
  const CTimeZone india(5, 30);
  const CTimeZone newfoundland(-3, 30);
  EXPECT_EQ(india.GetTimezoneMinutes(), 300);  // whole hours only, as callers expect
  EXPECT_EQ(newfoundland.GetTimezoneMinutes(), -180);
  // Zero stands for a time that is not set, so no offset may be added to it.
  EXPECT_EQ(india.convertToHere(0.0, utc), 0);
  EXPECT_EQ(newfoundland.convertToHere(0.0, utc), 0);
  // 5.5 hours are 19800 seconds.
  EXPECT_DOUBLE_EQ(india.convertToHere(1000.0, utc), 1000 + 19800);

  EXPECT_EQ(india.convertToHere(At("2026-03-05 10:00"), utc), At("2026-03-05 15:30"));
  // The minutes must follow the sign of the hours: 10:00 less 3:30 is 06:30, while adding the 30
  // minutes would give 07:30.
  EXPECT_EQ(newfoundland.convertToHere(At("2026-03-05 10:00"), utc), At("2026-03-05 06:30"));
  // Converting out of a zone uses the difference of both offsets, here 0 - 5.5.
  EXPECT_EQ(utc.convertToHere(At("2026-03-05 10:00"), india), At("2026-03-05 04:30"));
  EXPECT_TRUE(india.convertToHere(ptime(), utc).is_not_a_date_time());
}

TEST(ScheduleDay, PeriodsMerge) {
  struct Case {
    std::vector<std::string> added;
    std::string periods;
  };
  // Pairs appear in both orders because the result must not depend on the order of adding. The
  // cases cover touching, separate and contained periods, and one that bridges three others:
  // 09:30-13:30 grows to 09:00-14:00 as it absorbs them. The period ending at 00:00 sorts last
  // because its end is really 24:00.
  const Case cases[] = {
      {{"09:00-12:00", "12:00-14:00"}, "09:00-14:00"},
      {{"12:00-14:00", "09:00-12:00"}, "09:00-14:00"},
      {{"13:00-14:00", "09:00-10:00"}, "09:00-10:00,13:00-14:00"},
      {{"09:00-17:00", "10:00-11:00"}, "09:00-17:00"},
      {{"10:00-11:00", "09:00-17:00"}, "09:00-17:00"},
      {{"09:00-10:00", "11:00-12:00", "13:00-14:00", "09:30-13:30"}, "09:00-14:00"},
      {{"22:00-00:00", "08:00-09:00"}, "08:00-09:00,22:00-00:00"},
      {{"17:00-09:00"}, ""},  // ends before it starts: holds no time
      {{"09:00-09:00", "10:00-11:00"}, "10:00-11:00"},
  };
  for (const Case& c : cases) {
    CScheduleDay day;
    for (const std::string& period : c.added) day.addPeriod(PeriodOf(period));
    EXPECT_EQ(Text(day.getPeriods()), c.periods) << ::testing::PrintToString(c.added);
  }
  EXPECT_TRUE(DayOf("00:00-00:00").includesAllDay());
  // The last minute stays closed, so this is not a whole day.
  EXPECT_FALSE(DayOf("00:00-23:59").includesAllDay());
  EXPECT_TRUE(DayOf("").excludesAllDay());
  // The halves touch at noon and merge into one period, which includesAllDay requires.
  EXPECT_TRUE(DayOf("00:00-12:00,12:00-00:00").includesAllDay());
}

TEST(ScheduleDay, IncludedTellsTheNextChangeWithinTheDay) {
  const CScheduleDay day = DayOf("09:00-12:00,13:00-14:00,22:00-00:00");
  struct Case {
    std::string time;
    bool open;
    std::string until;
  };
  // A start belongs to its period and an end does not: 09:00 is open, 12:00 is closed. At 23:59:59
  // the answer is 00:00 because the period runs to midnight and the day itself knows no later
  // change.
  for (const Case& c : {Case{"08:00", false, "09:00"}, Case{"09:00", true, "12:00"},
                        Case{"12:00", false, "13:00"}, Case{"13:30", true, "14:00"},
                        Case{"14:00", false, "22:00"}, Case{"23:59:59", true, "00:00"},
                        Case{"00:00", false, "09:00"}}) {
    boost::posix_time::time_duration until(7, 7, 7);
    const auto time = boost::posix_time::duration_from_string(c.time);
    EXPECT_EQ(day.included(time, until), c.open) << c.time;
    EXPECT_EQ(until, boost::posix_time::duration_from_string(c.until)) << c.time;
  }
  boost::posix_time::time_duration until(7, 7, 7);
  // After the last period nothing more changes that day, which is also reported as 00:00.
  EXPECT_FALSE(DayOf("09:00-10:00").included(boost::posix_time::hours(11), until));
  EXPECT_EQ(until, boost::posix_time::time_duration(0, 0, 0));
}

TEST(Schedule, SetDayRefusesDaysAfterSaturday) {
  CSchedule schedule("s");
  try {
    schedule.setDay(7, DayOf("09:00-10:00"));
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Day of the week must be between 0 and 6.");
  }
  // 30 February is missing even from the leap year used as key, and there is no month 13. Boost's
  // date errors derive from std::out_of_range.
  EXPECT_THROW(schedule.addSpecialDayAllYears(2, 30, CScheduleSpecialDay()), std::out_of_range);
  EXPECT_THROW(schedule.addSpecialDayAllYears(13, 1, CScheduleSpecialDay()), std::out_of_range);
  // A default-built date is not-a-date, which addSpecialDay refuses.
  EXPECT_THROW(schedule.addSpecialDay(boost::gregorian::date(), CScheduleSpecialDay()),
               std::out_of_range);
  // None of the refused days may have left an entry behind.
  EXPECT_TRUE(schedule.getScheduledData().specialDays.empty());
}

// 2026-03-02 is a Monday.
TEST(Schedule, IncludedAndUntil) {
  // Wednesday has no periods of its own, so the extending special day on 2026-03-04 supplies its
  // only opening. The yearly entry for 10 March overrides whichever weekday it falls on: a Tuesday
  // in 2026, a Wednesday in 2027.
  const CSchedule office = Schedule()
                               .Day(1, "09:00-12:00,13:00-17:00")
                               .Day(2, "09:00-17:00")
                               .Day(5, "22:00-00:00")
                               .Day(6, "00:00-02:00")
                               .Special("2026-03-03", true, "")  // Tuesday closed
                               .Special("2026-03-04", false, "10:00-11:00")
                               .Special("--03-10", true, "08:00-09:00");
  struct Case {
    std::string at;
    bool open;
    std::string until;
  };
  // The cases go from changes within one day to searches across days. Monday 17:00 is the end of
  // the last period, so the walk starts on Tuesday, finds it closed throughout, and stops at
  // Wednesday's first change, 10:00.
  const Case cases[] = {
      {"2026-03-02 08:00", false, "2026-03-02 09:00"},
      {"2026-03-02 10:00", true, "2026-03-02 12:00"},
      {"2026-03-02 12:00", false, "2026-03-02 13:00"},  // exactly at an end
      // Closed Tuesday (overriding special day with no period) and Wednesday
      // (its added period is the whole day): the next opening is on Wednesday.
      {"2026-03-02 17:00", false, "2026-03-04 10:00"},
      {"2026-03-03 10:00", false, "2026-03-04 10:00"},
      {"2026-03-04 10:30", true, "2026-03-04 11:00"},
      // Friday 22:00 to Saturday 02:00 runs through midnight.
      {"2026-03-06 23:00", true, "2026-03-07 02:00"},
      {"2026-03-07 01:00", true, "2026-03-07 02:00"},
      // A yearly special day replaces Tuesday's periods.
      {"2026-03-10 08:30", true, "2026-03-10 09:00"},
      {"2027-03-10 07:00", false, "2027-03-10 08:00"},
  };
  for (const Case& c : cases) {
    ptime until;
    EXPECT_EQ(office.included(At(c.at), until), c.open) << c.at;
    EXPECT_EQ(Text(until), Text(At(c.until))) << c.at;
  }
}

TEST(Schedule, AllClosedAndAllOpenNeverChange) {
  ptime until = At("2000-01-01 00:00");
  // With no periods at all, the test ahead of the walk finds no day that could open, and the
  // preset `until` must still be cleared.
  EXPECT_FALSE(Schedule().Build().included(At("2026-03-02 10:00"), until));
  EXPECT_TRUE(until.is_not_a_date_time());

  until = At("2000-01-01 00:00");
  EXPECT_TRUE(Schedule().EveryDay("00:00-00:00").Build().included(At("2026-03-02 10:00"), until));
  EXPECT_TRUE(until.is_not_a_date_time());

  // A time that is no time is outside every schedule.
  until = At("2000-01-01 00:00");
  EXPECT_FALSE(Schedule().EveryDay("00:00-00:00").Build().included(ptime(), until));
  EXPECT_TRUE(until.is_not_a_date_time());

  // Closed on one date only: open until that date begins.
  until = ptime();
  const CSchedule allButOne = Schedule().EveryDay("00:00-00:00").Special("2026-12-25", true, "");
  // The day stays open to midnight, so the search starts on 21 December and stops on the 25th,
  // which is already closed at 00:00.
  EXPECT_TRUE(allButOne.included(At("2026-12-20 10:00"), until));
  EXPECT_EQ(until, At("2026-12-25 00:00"));
  // Once that date is past nothing closes any more.
  EXPECT_TRUE(allButOne.included(At("2026-12-26 10:00"), until));
  // The search starts on 27 December, beyond the only closing date, so no remaining day can close.
  EXPECT_TRUE(until.is_not_a_date_time());
}

TEST(Schedule, TwentyNinthOfFebruaryEveryLeapYear) {
  // The yearly special day is the only open time, which makes the gap between two openings as long
  // as the calendar allows.
  const CSchedule leap = Schedule().Special("--02-29", true, "10:00-11:00");
  ptime until;
  EXPECT_TRUE(leap.included(At("2028-02-29 10:30"), until));
  EXPECT_EQ(until, At("2028-02-29 11:00"));
  // From 1 March 2096 the next 29 February is in 2104 (2100 is no leap year).
  EXPECT_FALSE(leap.included(At("2096-03-01 12:00"), until));
  // The search starts on 2096-03-02 and the hit lies 2919 days ahead, inside the limit of 9 * 366
  // = 3294 days. A limit of four years would miss it.
  EXPECT_EQ(until, At("2104-02-29 10:00"));
}

TEST(Schedule, SearchesEndWhenSpecialDaysCloseEveryOpenDay) {
  // Only Mondays open, and the yearly special days close every Monday date:
  // there is no open moment at all, and the search must still end.
  ScheduleBuilder closed = Schedule();
  // Open Mondays let the quick test in nextWhere pass, so only the limit on the walk can end this
  // search.
  closed.Day(1, "09:00-17:00");
  for (int month = 1; month <= 12; ++month)
    for (int day = 1; day <= boost::gregorian::gregorian_calendar::end_of_month_day(2004, month);
         ++day) {
      // Days run up to the month lengths of 2004, so 29 February is covered too and no Monday
      // escapes.
      char date[16];
      snprintf(date, sizeof date, "--%02d-%02d", month, day);
      closed.Special(date, true, "");
    }
  ptime until = At("2000-01-01 00:00");
  EXPECT_FALSE(closed.Build().included(At("2026-03-02 10:00"), until));
  EXPECT_TRUE(until.is_not_a_date_time());

  // The mirror: Mondays close at 23:00, but yearly special days add the last
  // hour to every date, so nothing ever closes.
  ScheduleBuilder open = Schedule().EveryDay("00:00-00:00").Day(1, "00:00-23:00");
  for (int month = 1; month <= 12; ++month)
    for (int day = 1; day <= boost::gregorian::gregorian_calendar::end_of_month_day(2004, month);
         ++day) {
      char date[16];
      snprintf(date, sizeof date, "--%02d-%02d", month, day);
      // These days extend the weekday instead of replacing it. On Mondays 00:00-23:00 and
      // 23:00-00:00 touch and merge into a whole day; on other weekdays the hour is already
      // contained.
      open.Special(date, false, "23:00-00:00");
    }
  until = At("2000-01-01 00:00");
  // Monday alone is not open all day, so the quick test passes here as well and the walk must run
  // to its limit without a find.
  EXPECT_TRUE(open.Build().included(At("2026-03-02 10:00"), until));
  EXPECT_TRUE(until.is_not_a_date_time());
}

TEST(Schedule, ScheduledDataIsAFlatCopy) {
  // The dated special days are added out of order on purpose, to show that the result is sorted.
  const CSchedule schedule = Schedule("office")
                                 .Day(1, "09:00-12:00")
                                 .Day(5, "22:00-00:00")
                                 .Special("2026-12-25", true, "")
                                 .Special("2026-01-01", false, "10:00-11:00")
                                 .Special("--02-29", true, "08:00-09:00");
  EXPECT_EQ(schedule.getName(), "office");
  const ScheduleData data = schedule.getScheduledData();
  ASSERT_EQ(data.normalDays.size(), 7u);
  EXPECT_EQ(Text(data.normalDays[1]), "09:00-12:00");
  // A period up to midnight comes back with the end 00:00 it was given, not 24:00.
  EXPECT_EQ(Text(data.normalDays[5]), "22:00-00:00");
  EXPECT_TRUE(data.normalDays[0].empty());
  ASSERT_EQ(data.specialDays.size(), 3u);
  // January precedes December although it was added later. The yearly day follows both, even
  // though its 2004 date is earlier, because yearly entries are appended after the dated ones.
  EXPECT_EQ(data.specialDays[0].date, boost::gregorian::date(2026, 1, 1));
  EXPECT_FALSE(data.specialDays[0].overrides);
  EXPECT_EQ(Text(data.specialDays[0].periods), "10:00-11:00");
  EXPECT_EQ(data.specialDays[1].date, boost::gregorian::date(2026, 12, 25));
  // An overriding day without periods must be kept in the copy: it means closed, which differs
  // from having no special day.
  EXPECT_TRUE(data.specialDays[1].periods.empty());
  EXPECT_FALSE(data.specialDays[1].allYears);
  EXPECT_EQ(data.specialDays[2].date, boost::gregorian::date(2004, 2, 29));
  EXPECT_TRUE(data.specialDays[2].allYears);
}

}  // namespace
