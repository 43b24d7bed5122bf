// Text, number and time-slice helpers shared by the supervisor records, the
// polling thread and the views. The texts they build are keys in Redis, in
// JSON replies and in Lua tables, so every format here is exact.
#pragma once

#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "JSONObject.h"

namespace NTessaview {

// Ids of a VCC are written "<id>@<vcc>"; the split is at the last at sign.
std::string toupper(const std::string& s);
std::string GetValueWithoutVcc(const std::string& valueAtVcc);
std::string GetValueWithVcc(const std::string& valueAtVcc, const std::string& vcc);
std::string FormatNamePart(const std::string& namePart);

double PercentageValue(double value, double total);
// Integers and reals (truncated toward zero, clamped to the int range) give
// their value; every other type gives 0.
int IntValue(const JSONObject& value);

// 0 for an empty text; otherwise the whole text must be a number of type T
// (boost::bad_lexical_cast when it is not, blanks included).
template <typename T>
T CastString(const std::string& text) {
  if (text.empty()) return T(0);
  return boost::lexical_cast<T>(text);
}

// Times are seconds since 1970-01-01 UTC with a millisecond fraction; offsets
// are whole minutes. Calendar reads accept 1400-01-01 to 9999-12-31 and throw
// std::out_of_range for anything else (NaN and infinities included).
double MidnightTimestamp(double date);
double TimezoneDate(double date, int offsetMinutes);
double TimezoneToUtc(double date, int offsetMinutes);

std::string datePartNumber(int number);
std::string makeDateKey(int day, int month, int year);

JSONObject NowParts(double now, int timezoneOffsetMinutes);

std::string HalfHourToHourSlice(const std::string& halfHourSlice);
std::vector<std::string> HalfHourSlices(double now, int lastDays);
void MakeDayHourSlices(double now, int daysAgo, int offsetMinutes,
                       std::vector<std::string>& slices,
                       std::vector<std::string>& slicesView, std::string& daySliceView);
void MakeLastDaysHourSlices(double now, int lastDays, int offsetMinutes,
                            std::vector<std::vector<std::string>>& slices,
                            std::vector<std::string>& slicesView);

}  // namespace NTessaview
