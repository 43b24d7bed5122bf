// Campaign time zones and weekly opening schedules with special days.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace NTessaview {

// An offset given as whole hours and minutes, as hours in a real number. The
// minutes take the sign of the hours, so a zone between -01:00 and 00:00
// cannot be written. Minutes above 59 throw std::runtime_error.
double hourInts2Double(short hours, unsigned short minutes);
// Whole hours (cut toward zero, carrying the sign) and minutes. Offsets beyond
// the range of a short, or not finite, throw std::out_of_range.
void hourDouble2Ints(double d, short& hours, unsigned short& minutes);

class CTimeZone {
public:
  CTimeZone();
  CTimeZone(short timeZoneHours, unsigned short timeZoneMinutes);

  // Whole hours only: +5.5 gives 300, -3.5 gives -180.
  int GetTimezoneMinutes() const;
  // A UTC time stamp as local seconds of this zone; 0 (not set) stays 0.
  double convertToHere(double srcTimeStamp, const CTimeZone& srcTimeZone) const;
  boost::posix_time::ptime convertToHere(const boost::posix_time::ptime& srcTimeStamp,
                                         const CTimeZone& srcTimeZone) const;

private:
  double m_timeZone;  // hours; minutes as a fraction of the hour
};

struct DayPeriod {
  uint16_t startTimeHour = 0;
  uint16_t startTimeMinutes = 0;
  uint16_t endTimeHour = 0;  // an end of 00:00 is the end of the day
  uint16_t endTimeMinutes = 0;
};

struct SpecialDay {
  boost::gregorian::date date;  // not-a-date when default-built
  std::vector<DayPeriod> periods;
  bool allYears = false;
  bool overrides = false;
};

struct ScheduleData {
  std::vector<std::vector<DayPeriod>> normalDays = std::vector<std::vector<DayPeriod>>(7);
  std::vector<SpecialDay> specialDays;
};

// One opening period laid on the reference day 2004-01-01, start included and
// end excluded; an end of 00:00 is 24:00.
class CScheduleTimePeriod {
public:
  CScheduleTimePeriod(unsigned short startTimeHour, unsigned short startTimeMinutes,
                      unsigned short endTimeHour, unsigned short endTimeMinutes);

  bool included(const boost::posix_time::time_duration& timestamp,
                boost::posix_time::time_duration& until) const;

private:
  friend class CScheduleDay;
  explicit CScheduleTimePeriod(const boost::posix_time::time_period& period);

  boost::posix_time::time_period m_period;
};

// The opening periods of one day, sorted and merged; none means closed.
class CScheduleDay {
public:
  CScheduleDay() = default;

  void addPeriod(const CScheduleTimePeriod& period);
  // Whether the time of day is open; `until` is the next change within the
  // day, 00:00 when nothing changes before midnight.
  bool included(const boost::posix_time::time_duration& timestamp,
                boost::posix_time::time_duration& until) const;
  bool excludesAllDay() const;
  bool includesAllDay() const;
  std::vector<DayPeriod> getPeriods() const;

private:
  friend class CScheduleSpecialDay;
  std::list<CScheduleTimePeriod> m_periods;
};

// A date whose periods replace (overrides) or extend those of its weekday.
class CScheduleSpecialDay {
public:
  CScheduleSpecialDay();
  explicit CScheduleSpecialDay(bool overrides);

  void addPeriod(const CScheduleTimePeriod& period);
  bool included(CScheduleDay normalDay, const boost::posix_time::time_duration& timestamp,
                boost::posix_time::time_duration& until) const;
  bool excludesAllDay() const;
  bool includesAllDay() const;
  SpecialDay getDayData() const;  // date and allYears are the caller's

private:
  bool m_overrides;
  CScheduleDay m_day;
};

class CSchedule {
public:
  explicit CSchedule(std::string name);

  const std::string& getName() const;
  void setDay(unsigned short DoW, const CScheduleDay& day);  // 0 Sunday .. 6 Saturday
  void addSpecialDay(const boost::gregorian::date& day, const CScheduleSpecialDay& specialDay);
  void addSpecialDayAllYears(unsigned short month, unsigned short day,
                             const CScheduleSpecialDay& specialDay);

  // `timestamp` is a local time of the schedule's zone; `until` receives the
  // moment the answer next changes, not-a-date-time when it never does.
  bool included(const boost::posix_time::ptime& timestamp,
                boost::posix_time::ptime& until) const;
  // The first open (closed) moment from `since` at 00:00 on; not-a-date-time
  // when there is none within about nine years.
  void nextIncluded(const boost::gregorian::date& since, boost::posix_time::ptime& until) const;
  void nextExcluded(const boost::gregorian::date& since, boost::posix_time::ptime& until) const;
  ScheduleData getScheduledData() const;

private:
  typedef std::map<boost::gregorian::date, CScheduleSpecialDay> SpecialDays;

  const CScheduleSpecialDay* findSpecialDay(const boost::gregorian::date& day) const;
  // nextIncluded (`included`) or nextExcluded.
  void nextWhere(bool included, const boost::gregorian::date& since, boost::posix_time::ptime& until) const;
  bool includedOnDay(const boost::gregorian::date& day,
                     const boost::posix_time::time_duration& timeOfDay,
                     boost::posix_time::time_duration& todayUntil) const;
  boost::gregorian::date searchEnd(const boost::gregorian::date& since) const;

  std::string m_name;
  std::vector<CScheduleDay> m_scheduleDays;
  SpecialDays m_scheduleSpecialDays;
  SpecialDays m_scheduleSpecialDaysAllYears;  // keyed in year 2004
};

}  // namespace NTessaview
