/*
 * Answers whether a weekly schedule is open at a local time and when that answer next changes, and
 * converts times between zone offsets. Periods lie on one reference day, so a time of day is
 * compared as a full time stamp. A day reports its next change as a time of day, where 00:00 means
 * none before midnight; the schedule then walks the following days until it meets the opposite
 * state. Special days are consulted before the weekday, and both the first lookup and the walk go
 * through the same per-day check.
 */
#include "schedule.h"

#include <cmath>
#include <stdexcept>

namespace NTessaview {

using boost::gregorian::date;
using boost::posix_time::hours;
using boost::posix_time::minutes;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;
using boost::posix_time::time_period;

namespace {

const date kReferenceDay(2004, 1, 1);  // a leap year, so 29 February can be stored
const unsigned short kAllYears = 2004;
// A yearly special day on 29 February may be the only open day: up to eight
// years apart. The walk ends a little after that instead of running forever.
const int kMaxSearchDays = 9 * 366;

}  // namespace

double hourInts2Double(short hours, unsigned short minutes) {
  if (minutes > 59) throw std::runtime_error("Invalid time zone minutes parameter.");
  // The product is negative only for negative hours with nonzero minutes: -3 and 30 give -3 - 0.5
  // = -3.5.
  if (hours * minutes < 0) return hours - minutes / 60.0;
  return hours + minutes / 60.0;
}

void hourDouble2Ints(double d, short& hours, unsigned short& minutes) {
  const double whole = std::trunc(d);
  // Checked before either output is written, so a throw leaves both as they were. NaN passes both
  // comparisons, hence the separate isfinite.
  if (!std::isfinite(d) || whole < -32768.0 || whole > 32767.0)
    throw std::out_of_range("Time zone offset out of range.");
  hours = static_cast<short>(whole);
  // The small addition makes up for binary fractions: 5.1 leaves slightly less than 0.1, which
  // times 60 would be cut to 5 minutes instead of 6.
  minutes = static_cast<unsigned short>(std::fabs(whole - d) * 60 + 0.00001);
}

CTimeZone::CTimeZone() : m_timeZone(0) {}

CTimeZone::CTimeZone(short timeZoneHours, unsigned short timeZoneMinutes)
    : m_timeZone(hourInts2Double(timeZoneHours, timeZoneMinutes)) {}

int CTimeZone::GetTimezoneMinutes() const {
  // Built from a short and minutes below 60, so the whole hours fit an int.
  return static_cast<int>(std::trunc(m_timeZone)) * 60;
}

double CTimeZone::convertToHere(double srcTimeStamp, const CTimeZone& srcTimeZone) const {
  if (srcTimeStamp == 0) return 0;
  return srcTimeStamp + m_timeZone * 3600;
}

ptime CTimeZone::convertToHere(const ptime& srcTimeStamp, const CTimeZone& srcTimeZone) const {
  if (srcTimeStamp.is_not_a_date_time()) return srcTimeStamp;
  const double difference = m_timeZone - srcTimeZone.m_timeZone;
  short wholeHours = 0;
  unsigned short wholeMinutes = 0;
  hourDouble2Ints(difference, wholeHours, wholeMinutes);
  const time_duration minutesPart = minutes(wholeMinutes);
  // The minutes come back without a sign, and a difference of -0.5 has whole hours of 0, so the
  // sign is taken from the difference itself. For -5.5, 10:00 goes back 5 hours and then 30
  // minutes to 04:30.
  return srcTimeStamp + hours(wholeHours) + (difference < 0 ? -minutesPart : minutesPart);
}

// An end of 00:00 is moved to midnight of the next day; left on the reference day, 22:00-00:00
// would end before it starts and hold no time.
CScheduleTimePeriod::CScheduleTimePeriod(unsigned short startTimeHour,
                                         unsigned short startTimeMinutes,
                                         unsigned short endTimeHour,
                                         unsigned short endTimeMinutes)
    : m_period(ptime(kReferenceDay, hours(startTimeHour) + minutes(startTimeMinutes)),
               endTimeHour == 0 && endTimeMinutes == 0
                   ? ptime(kReferenceDay + boost::gregorian::days(1))
                   : ptime(kReferenceDay, hours(endTimeHour) + minutes(endTimeMinutes))) {}

CScheduleTimePeriod::CScheduleTimePeriod(const time_period& period) : m_period(period) {}

bool CScheduleTimePeriod::included(const time_duration& timestamp, time_duration& until) const {
  if (!m_period.contains(ptime(kReferenceDay, timestamp))) return false;
  // For a period that runs to midnight this yields 00:00, which callers read as "no change today".
  // `until` is left alone when the time is outside.
  until = m_period.end().time_of_day();
  return true;
}

// Keeps the list sorted, with a gap between neighbours, by absorbing each held period that
// overlaps or touches the new one.
void CScheduleDay::addPeriod(const CScheduleTimePeriod& period) {
  // A period that does not start before it ends holds no time of day; kept in
  // the list it would break the ordering that the walks below rely on.
  if (period.m_period.is_null()) return;
  time_period added = period.m_period;
  auto current = m_periods.begin();
  while (current != m_periods.end()) {
    const time_period& held = current->m_period;
    if (held.contains(added)) return;
    // Touching periods must merge as well: with 09:00-12:00 and 12:00-14:00 held apart, a query at
    // 10:00 would report a change at 12:00 although the day stays open.
    if (held.end() == added.begin() || added.end() == held.begin() || held.intersects(added)) {
      // The grown period may now reach later ones, so the walk goes on with it: 09:00-10:00 and
      // 09:30-13:30 become 09:00-13:30, which then swallows a held 11:00-12:00.
      added = added.span(held);
      current = m_periods.erase(current);
      continue;
    }
    if (added.end() < held.begin()) {
      m_periods.insert(current, CScheduleTimePeriod(added));
      return;
    }
    ++current;
  }
  m_periods.push_back(CScheduleTimePeriod(added));
}

bool CScheduleDay::included(const time_duration& timestamp, time_duration& until) const {
  const ptime moment(kReferenceDay, timestamp);
  for (const CScheduleTimePeriod& period : m_periods) {
    if (period.included(timestamp, until)) return true;
    // As the list is sorted, the first period that starts after the moment is the next opening.
    if (moment < period.m_period.begin()) {
      until = period.m_period.begin().time_of_day();
      return false;
    }
  }
  until = time_duration(0, 0, 0);
  return false;
}

bool CScheduleDay::excludesAllDay() const { return m_periods.empty(); }

// Checking a single period is enough because addPeriod joins touching ones, so a fully open day
// cannot be held in pieces.
bool CScheduleDay::includesAllDay() const {
  return m_periods.size() == 1 &&
         m_periods.front().m_period.begin() == ptime(kReferenceDay) &&
         m_periods.front().m_period.end() == ptime(kReferenceDay + boost::gregorian::days(1));
}

std::vector<DayPeriod> CScheduleDay::getPeriods() const {
  std::vector<DayPeriod> periods;
  for (const CScheduleTimePeriod& period : m_periods) {
    const time_duration start = period.m_period.begin().time_of_day();
    const time_duration end = period.m_period.end().time_of_day();
    DayPeriod flat;
    flat.startTimeHour = static_cast<uint16_t>(start.hours());
    flat.startTimeMinutes = static_cast<uint16_t>(start.minutes());
    flat.endTimeHour = static_cast<uint16_t>(end.hours());
    flat.endTimeMinutes = static_cast<uint16_t>(end.minutes());
    periods.push_back(flat);
  }
  return periods;
}

CScheduleSpecialDay::CScheduleSpecialDay() : m_overrides(false) {}

CScheduleSpecialDay::CScheduleSpecialDay(bool overrides) : m_overrides(overrides) {}

void CScheduleSpecialDay::addPeriod(const CScheduleTimePeriod& period) { m_day.addPeriod(period); }

// `normalDay` is taken by value: the special periods are merged into the copy, and the schedule's
// weekday stays unchanged.
bool CScheduleSpecialDay::included(CScheduleDay normalDay, const time_duration& timestamp,
                                   time_duration& until) const {
  if (m_overrides) return m_day.included(timestamp, until);
  for (const CScheduleTimePeriod& period : m_day.m_periods) normalDay.addPeriod(period);
  return normalDay.included(timestamp, until);
}

bool CScheduleSpecialDay::excludesAllDay() const { return m_day.excludesAllDay(); }

// An extending special day only adds open time, so it cannot bring a closed moment of its own; any
// such moment comes from the weekday, which nextWhere tests separately.
bool CScheduleSpecialDay::includesAllDay() const {
  return !m_overrides || m_day.includesAllDay();
}

SpecialDay CScheduleSpecialDay::getDayData() const {
  SpecialDay data;
  data.periods = m_day.getPeriods();
  data.overrides = m_overrides;
  return data;
}

CSchedule::CSchedule(std::string name) : m_name(std::move(name)), m_scheduleDays(7) {}

const std::string& CSchedule::getName() const { return m_name; }

void CSchedule::setDay(unsigned short DoW, const CScheduleDay& day) {
  if (DoW > 6) throw std::runtime_error("Day of the week must be between 0 and 6.");
  m_scheduleDays[DoW] = day;
}

void CSchedule::addSpecialDay(const date& day, const CScheduleSpecialDay& specialDay) {
  // A special value would never match a day and would confuse the searches.
  if (day.is_special()) throw std::out_of_range("A special day needs a calendar date.");
  m_scheduleSpecialDays[day] = specialDay;
}

void CSchedule::addSpecialDayAllYears(unsigned short month, unsigned short day,
                                      const CScheduleSpecialDay& specialDay) {
  // The date is built before the map is touched, so an impossible day such as 30 February throws
  // and stores nothing. A repeated month and day replaces the earlier entry.
  m_scheduleSpecialDaysAllYears[date(kAllYears, month, day)] = specialDay;
}

// A dated special day hides a yearly one on the same day; the two are not combined. The pointer
// refers into the maps and is good only while its entry stays there.
const CScheduleSpecialDay* CSchedule::findSpecialDay(const date& day) const {
  auto dated = m_scheduleSpecialDays.find(day);
  if (dated != m_scheduleSpecialDays.end()) return &dated->second;
  auto yearly = m_scheduleSpecialDaysAllYears.find(date(kAllYears, day.month(), day.day()));
  if (yearly != m_scheduleSpecialDaysAllYears.end()) return &yearly->second;
  return nullptr;
}

bool CSchedule::includedOnDay(const date& day, const time_duration& timeOfDay,
                              time_duration& todayUntil) const {
  const CScheduleDay& weekday = m_scheduleDays[day.day_of_week().as_number()];
  if (const CScheduleSpecialDay* special = findSpecialDay(day))
    return special->included(weekday, timeOfDay, todayUntil);
  return weekday.included(timeOfDay, todayUntil);
}

bool CSchedule::included(const ptime& timestamp, ptime& until) const {
  if (timestamp.is_special()) {
    until = ptime(boost::posix_time::not_a_date_time);
    return false;
  }
  const date day = timestamp.date();
  time_duration todayUntil(0, 0, 0);
  const bool found = includedOnDay(day, timestamp.time_of_day(), todayUntil);
  // A nonzero time is a change within this day. Otherwise the state holds until midnight, and the
  // search for the opposite state starts on the next day: open on Friday at 23:00 until 00:00,
  // with Saturday 00:00-02:00 open, gives Saturday 02:00.
  if (todayUntil != time_duration(0, 0, 0))
    until = ptime(day, todayUntil);
  else if (found)
    nextExcluded(day + boost::gregorian::days(1), until);
  else
    nextIncluded(day + boost::gregorian::days(1), until);
  return found;
}

date CSchedule::searchEnd(const date& since) const {
  const date last(9999, 12, 31);
  // Compared before adding, so the result does not pass the last date.
  if (since > last - boost::gregorian::days(kMaxSearchDays)) return last;
  return since + boost::gregorian::days(kMaxSearchDays);
}

void CSchedule::nextIncluded(const date& since, ptime& until) const { nextWhere(true, since, until); }

void CSchedule::nextExcluded(const date& since, ptime& until) const { nextWhere(false, since, until); }

// Looks for the first moment in the wanted state, in two stages: a quick test whether any day
// could supply it, then a walk day by day. `until` is cleared first, so each exit without a find
// leaves not-a-date-time.
void CSchedule::nextWhere(bool included, const date& since, ptime& until) const {
  until = ptime(boost::posix_time::not_a_date_time);
  if (since.is_special()) return;
  // None to find when every day is wholly the other way.
  const auto possibleOn = [included](const auto& day) {
    return included ? !day.excludesAllDay() : !day.includesAllDay();
  };
  // Passing this test does not promise a find, since special days may cover every weekday that
  // qualifies; the walk therefore needs its own limit. Dated special days before `since` are left
  // out because the walk cannot reach them.
  bool possible = false;
  for (const CScheduleDay& day : m_scheduleDays) possible = possible || possibleOn(day);
  for (const auto& yearly : m_scheduleSpecialDaysAllYears) possible = possible || possibleOn(yearly.second);
  for (auto dated = m_scheduleSpecialDays.lower_bound(since);
       dated != m_scheduleSpecialDays.end(); ++dated)
    possible = possible || possibleOn(dated->second);
  if (!possible) return;

  const date end = searchEnd(since);
  for (date current = since;; current += boost::gregorian::days(1)) {
    time_duration todayUntil(0, 0, 0);
    if (includedOnDay(current, time_duration(0, 0, 0), todayUntil) == included) {
      until = ptime(current);
      return;
    }
    // The day began in the unwanted state, and there are only two states, so its first change is
    // the moment sought.
    if (todayUntil != time_duration(0, 0, 0)) {
      until = ptime(current, todayUntil);
      return;
    }
    // Tested before the step, so `end` itself is searched and `current` does not go beyond it.
    if (current == end) return;
  }
}

// Lists dated special days first and yearly ones after them, each group in date order because the
// maps are sorted. Yearly entries carry their 2004 key as the date, so readers must look at
// allYears before using the year.
ScheduleData CSchedule::getScheduledData() const {
  ScheduleData data;
  for (size_t i = 0; i < m_scheduleDays.size(); ++i)
    data.normalDays[i] = m_scheduleDays[i].getPeriods();
  for (const auto& dated : m_scheduleSpecialDays) {
    SpecialDay special = dated.second.getDayData();
    special.date = dated.first;
    special.allYears = false;
    data.specialDays.push_back(special);
  }
  for (const auto& yearly : m_scheduleSpecialDaysAllYears) {
    SpecialDay special = yearly.second.getDayData();
    special.date = yearly.first;
    special.allYears = true;
    data.specialDays.push_back(special);
  }
  return data;
}

}  // namespace NTessaview
