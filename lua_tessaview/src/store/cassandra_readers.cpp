/*
 * Reads columns, super columns and whole families from Cassandra page by page into plain
 * structures, and builds campaign schedules and time zones on top of those reads. The readers turn
 * exceptions into a logged error and a false or empty result, except ReadColumnValue, which throws
 * when a read fails. GetSchedule takes a campaign's periods from its template or from its own
 * columns, gathers them in a ScheduleData and copies them into the result only if the source could
 * be read. One bad period or zone part is logged and skipped or replaced, so that it does not stop
 * the rest.
 */
#include "cassandra_readers.h"

#include <algorithm>
#include <stdexcept>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>

#include "libcassandra/cassandra.h"
#include "libcassandra/exceptions.h"
#include "logging.h"

namespace cass = org::apache::cassandra;

namespace NTessaview {

namespace {

// One more than a page, so that a full page shows that more follow; that
// extra item starts the next page (start bounds are inclusive).
const int kSlice = 1000;
const libcassandra::ConsistencyLevel kConsistency = cass::ConsistencyLevel::DEFAULT;

// No super column is set, so reads with this parent cover the top level of a row.
cass::ColumnParent Parent(const std::string& columnFamily) {
  cass::ColumnParent parent;
  parent.column_family = columnFamily;
  return parent;
}

// Empty bounds leave that end of the range open. The __isset flag has to be set by hand: Thrift
// sends an optional field only when it is marked, and without it the range would be lost.
cass::SlicePredicate RangePredicate(const std::string& from, const std::string& to, int count) {
  cass::SlicePredicate predicate;
  predicate.slice_range.start = from;
  predicate.slice_range.finish = to;
  predicate.slice_range.reversed = false;
  predicate.slice_range.count = count;
  predicate.__isset.slice_range = true;
  return predicate;
}

// Keeps name and value only; the timestamp is dropped.
Column CopyColumn(const cass::Column& column) { return Column{column.name, column.value}; }

SuperColumn CopySuperColumn(const cass::SuperColumn& superColumn) {
  SuperColumn result;
  result.name = superColumn.name;
  result.columns.reserve(superColumn.columns.size());
  for (const cass::Column& column : superColumn.columns) result.columns.push_back(CopyColumn(column));
  return result;
}

}  // namespace

// Appends the columns from one name to another, both included, to result. A row without columns is
// a success that adds nothing. After a failure result may already hold earlier pages, so callers
// must not use it when this returns false.
bool GetColumns(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                const std::string& columnFamily, const std::string& key, const std::string& from,
                const std::string& to, std::vector<Column>& result) {
  try {
    const cass::ColumnParent parent = Parent(columnFamily);
    cass::SlicePredicate predicate = RangePredicate(from, to, kSlice + 1);
    libcassandra::ManagedCassandra client(keyspace, cassandraPool);
    while (true) {
      std::vector<cass::Column> page = client.getSliceRange(key, parent, predicate, kConsistency);
      // With 2500 columns the first request returns 1001 and keeps 1000, the second starts at
      // column 1001 and does the same, and the third returns the last 500 and ends the loop.
      const size_t kept = std::min(page.size(), static_cast<size_t>(kSlice));
      for (size_t i = 0; i < kept; ++i) result.push_back(CopyColumn(page[i]));
      // Exactly 1000 columns also end here, without a further request.
      if (page.size() <= static_cast<size_t>(kSlice)) return true;
      // The last column was not kept above, so starting with it neither skips nor doubles a
      // column.
      predicate.slice_range.start = page.back().name;
    }
  } catch (const std::exception& e) {
    g_logger->Error("%s get %s' columns failed: %s", columnFamily.c_str(), key.c_str(), e.what());
    return false;
  }
}

bool GetAllColumns(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                   const std::string& columnFamily, const std::string& key,
                   std::vector<Column>& result) {
  return GetColumns(cassandraPool, keyspace, columnFamily, key, "", "", result);
}

// Returns an empty super column both when it does not exist and when the read fails. Only the
// failure is logged, so callers that must tell the two apart cannot do so from the result.
SuperColumn GetSuperColumn(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                           const std::string& columnFamily, const std::string& key,
                           const std::string& columnName) {
  try {
    libcassandra::ManagedCassandra client(keyspace, cassandraPool);
    return CopySuperColumn(client.getSuperColumn(key, columnFamily, columnName, kConsistency));
  } catch (const libcassandra::NotFoundException&) {
    return SuperColumn();
  } catch (const std::exception& e) {
    g_logger->Error("%s GetSuperColumn failed: %s", columnFamily.c_str(), e.what());
    return SuperColumn();
  }
}

// Reads one row through a range request whose start and end are the same key, and pages through
// its super columns as GetColumns does through columns. Here too, result may be partly filled when
// false is returned.
bool GetAllSuperColumns(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                        const std::string& columnFamily, const std::string& key,
                        std::vector<SuperColumn>& result) {
  try {
    const cass::ColumnParent parent = Parent(columnFamily);
    cass::SlicePredicate predicate = RangePredicate("", "", kSlice + 1);
    while (true) {
      libcassandra::ManagedCassandra client(keyspace, cassandraPool);
      libcassandra::SuperRangeSliceRows rows =
          client.getSuperRangeSlice(parent, predicate, key, key, kSlice + 1, kConsistency);
      // No such row is not an error: the caller gets true and no super columns.
      if (rows.empty()) return true;
      const std::vector<cass::SuperColumn>& page = rows.front().second;
      const size_t kept = std::min(page.size(), static_cast<size_t>(kSlice));
      for (size_t i = 0; i < kept; ++i) result.push_back(CopySuperColumn(page[i]));
      if (page.size() <= static_cast<size_t>(kSlice)) return true;
      predicate.slice_range.start = page.back().name;
    }
  } catch (const std::exception& e) {
    g_logger->Error("%s get %s supercolumns failed: %s", columnFamily.c_str(), key.c_str(),
                    e.what());
    return false;
  }
}

// Reads all rows of a family. A list of names limits each row to those columns, and an empty list
// asks for whole rows. Rows are appended to result, which may be incomplete when false is
// returned.
bool GetAllSlices(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                  const std::string& columnFamily, const std::vector<std::string>& columns,
                  std::vector<Row>& result) {
  // Serves as the row page size and, for whole rows, also as the column limit; in that second case
  // the list is empty and the value is simply kSlice.
  const int slice = std::max(kSlice, static_cast<int>(columns.size()));
  try {
    const cass::ColumnParent parent = Parent(columnFamily);
    cass::SlicePredicate predicate;
    if (columns.empty()) {
      predicate = RangePredicate("", "", slice);
    } else {
      // Columns chosen by name carry no count, so such a row cannot be cut short and needs no
      // second read.
      predicate.column_names = columns;
      predicate.__isset.column_names = true;
    }
    std::string startKey;
    while (true) {
      libcassandra::RangeSliceRows page;
      {
        // The block ends this client's life before GetAllColumns below makes one of its own from
        // the same pool.
        libcassandra::ManagedCassandra client(keyspace, cassandraPool);
        // The empty end key leaves the range open, and the one extra row serves as the start of
        // the next page.
        page = client.getRangeSlice(parent, predicate, startKey, "", slice + 1, kConsistency);
      }
      const size_t kept = std::min(page.size(), static_cast<size_t>(slice));
      for (size_t i = 0; i < kept; ++i) {
        Row row;
        row.key = page[i].first;
        const std::vector<cass::Column>& found = page[i].second;
        // A row of 1500 columns arrives here with its first 1000. Those are discarded and the row
        // is read again from its first column, so nothing is doubled. A row of exactly 1000 is
        // read twice for the same result.
        if (columns.empty() && found.size() == static_cast<size_t>(slice)) {
          // A whole row that filled its page may hold more: read it all.
          if (!GetAllColumns(cassandraPool, keyspace, columnFamily, row.key, row.columns))
            return false;
        } else {
          row.columns.reserve(found.size());
          for (const cass::Column& column : found) row.columns.push_back(CopyColumn(column));
        }
        // A range read also returns keys without columns, for deleted rows and for rows that have
        // none of the named columns.
        if (!row.columns.empty()) result.push_back(std::move(row));
      }
      if (page.size() <= static_cast<size_t>(slice)) return true;
      startKey = page.back().first;
    }
  } catch (const std::exception& e) {
    g_logger->Error("%s get failed: %s", columnFamily.c_str(), e.what());
    return false;
  }
}

// Any failure gives an empty text, without a log line, just as a missing or empty column does.
// ReadColumnValue is the one to use where a failed read must not pass for a missing value.
std::string GetColumnValue(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                           const std::string& columnFamily, const std::string& key,
                           const std::string& columnName) {
  try {
    libcassandra::ManagedCassandra client(keyspace, cassandraPool);
    return client.getColumnValue(key, columnFamily, columnName);
  } catch (const std::exception&) {
    return std::string();
  }
}

// The same for a column inside a super column, with the same silent empty result.
std::string GetColumnValue(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                           const std::string& columnFamily, const std::string& key,
                           const std::string& superColumnName, const std::string& columnName) {
  try {
    libcassandra::ManagedCassandra client(keyspace, cassandraPool);
    return client.getColumnValue(key, columnFamily, superColumnName, columnName);
  } catch (const std::exception&) {
    return std::string();
  }
}

// Keeps three outcomes apart: true with the value, false when the column does not exist, and an
// exception naming the cell when the read itself failed. Without a value, the caller's string
// stays as it was.
bool ReadColumnValue(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                     const std::string& columnFamily, const std::string& key,
                     const std::string& columnName, std::string& value) {
  try {
    libcassandra::ManagedCassandra client(keyspace, cassandraPool);
    value = client.getColumnValue(key, columnFamily, columnName);
    return true;
  } catch (const libcassandra::NotFoundException&) {
    return false;
  } catch (const std::exception& e) {
    throw std::runtime_error("Unable to read " + columnFamily + " " + key + " " + columnName +
                             ": " + e.what());
  }
}

// Every value becomes a JSON text, even one that itself holds JSON, so such a cell has to be
// parsed again by the caller. For a repeated name the later column wins.
JSONObject MakeColumnsJson(const std::vector<Column>& columns) {
  JSONObject result;
  for (const Column& column : columns) result[column.name] = JSONObject(column.value);
  return result;
}

// Only logs. The caller decides what takes the place of the cell and carries on.
void ReportUnreadableCell(const std::string& VCC, const std::string& columnFamily,
                          const std::string& key, const std::string& column,
                          const std::string& reason) {
  g_logger->Warning("VCC %s: ignoring the unreadable cell of %s, row %s, column %s: %s",
                    VCC.c_str(), columnFamily.c_str(), key.c_str(), column.c_str(),
                    reason.c_str());
}

}  // namespace NTessaview

using NTessaview::Column;
using NTessaview::DayPeriod;
using NTessaview::ScheduleData;

namespace {

// A schedule time as "<date> <time of day>"; only hour and minute are kept.
void ReadTimeOfDay(const std::string& text, uint16_t& hour, uint16_t& minute) {
  // "2004-01-01 08:30:59" gives hour 8 and minute 30; the date and the seconds are dropped. A text
  // that is no time throws, and the callers of AddPeriod catch that for each period.
  const boost::posix_time::time_duration time =
      boost::posix_time::time_from_string(text).time_of_day();
  hour = static_cast<uint16_t>(time.hours());
  minute = static_cast<uint16_t>(time.minutes());
}

// Days run from 1 to 7 and are stored at index 0 to 6. The period is appended only after both
// times were read, so a failure leaves data unchanged. The order of start and end is not checked.
void AddPeriod(ScheduleData& data, int day, const std::string& start, const std::string& end) {
  if (day < 1 || day > 7) throw std::out_of_range("day of the week out of range");
  DayPeriod period;
  ReadTimeOfDay(start, period.startTimeHour, period.startTimeMinutes);
  ReadTimeOfDay(end, period.endTimeHour, period.endTimeMinutes);
  data.normalDays[day - 1].push_back(period);
}

// "<day>_<start>_<end>": the campaign's own opening periods.
bool ReadOwnSchedule(libcassandra::CassandraPool& pool, const std::string& campaignAtVCC,
                     ScheduleData& data) {
  g_logger->Profile("Getting scheduler for campaign %s", campaignAtVCC.c_str());
  std::vector<Column> columns;
  // Only a failed read gives false. A campaign without scheduler columns gives true and no
  // periods, which leaves it closed every day.
  if (!NTessaview::GetAllColumns(pool, "Agent", "CampaignSchedulers", campaignAtVCC, columns))
    return false;
  for (const Column& column : columns) {
    try {
      // EatDash shortens its input, so it works on a copy and the warning can still show the whole
      // name.
      std::string rest = column.name;
      std::string day, start;
      // "1_2004-01-01 08:00:00_2004-01-01 18:00:00" gives day "1" and start "2004-01-01 08:00:00",
      // and leaves the end time in rest.
      if (!EatDash(rest, day) || !EatDash(rest, start))
        throw std::invalid_argument("expected <day>_<start>_<end>");
      AddPeriod(data, boost::lexical_cast<int>(day), start, rest);
    } catch (const std::exception& e) {
      g_logger->Warning("Invalid schedule definition for schedule %s: %s - %s",
                        campaignAtVCC.c_str(), column.name.c_str(), e.what());
    }
  }
  return true;
}

// Turns an absent member into an exception that names it, so the warning for a bad schedule
// element can say what it lacks.
const JSONObject& Member(const JSONObject& object, const char* name) {
  if (!object.Exists(name)) throw std::invalid_argument(std::string("missing ") + name);
  return object[name];
}

bool ReadTemplateSchedule(libcassandra::CassandraPool& pool, const std::string& campaignAtVCC,
                          const std::string& templateId, ScheduleData& data) {
  g_logger->Profile("Getting scheduler for campaign %s from template %s", campaignAtVCC.c_str(),
                    templateId.c_str());
  // Template rows are keyed by VCC: "s@v" looks in row "v", and a key without '@' is used whole.
  const size_t at = campaignAtVCC.rfind('@');
  const std::string vcc = at == std::string::npos ? campaignAtVCC : campaignAtVCC.substr(at + 1);
  const JSONObject templateData = NTessaview::MakeColumnsJson(
      NTessaview::GetSuperColumn(pool, "Agent", "EntityTemplates", vcc, templateId).columns);
  // GetSuperColumn returns no columns for a failed read as well, so an unreadable template also
  // ends here and not only an absent one.
  if (!templateData.Exists("Scheduler")) {
    g_logger->Error("Template %s scheduler data not found for campaign %s", templateId.c_str(),
                    campaignAtVCC.c_str());
    return false;
  }
  try {
    // The cell is a text that holds JSON, so it needs a parse of its own.
    const JSONObject scheduler = JSONObject::StaticParse(templateData["Scheduler"].toString());
    if (!scheduler.Exists("scheduleDays")) {
      g_logger->Error("No Template %s scheduleDays for campaign [%s]", templateId.c_str(),
                      campaignAtVCC.c_str());
      return false;
    }
    for (const JSONObject& element : scheduler["scheduleDays"].toArray()) {
      // The inner handler gives up one element and keeps the others. The outer one rejects the
      // template when the scheduler as a whole cannot be parsed, and the schedule then counts as
      // unreadable.
      try {
        const int day = Member(element, "dayOfWeek").toInt();
        AddPeriod(data, day, Member(element, "startTime").toString(),
                  Member(element, "endTime").toString());
      } catch (const std::exception& e) {
        g_logger->Warning("Error in the schedule Days fields of the template [%s] for the campaign [%s]: %s",
                          templateId.c_str(), campaignAtVCC.c_str(), e.what());
      }
    }
  } catch (const std::exception& e) {
    g_logger->Error("Failed to parse Template Scheduler [%s] for campaign [%s]: %s",
                    templateId.c_str(), campaignAtVCC.c_str(), e.what());
    return false;
  }
  return true;
}

}  // namespace

// Splits a campaign key into id and VCC. A known VCC takes precedence over the one in the key, and
// the split then always succeeds; otherwise the key must contain '@'. When the result is false,
// neither output has been changed.
bool StripVCC(const std::string& campaignAtVCC, const std::string& knownVCC,
              std::string& campaignID, std::string& VCC) {
  if (!knownVCC.empty()) {
    VCC = knownVCC;
    const std::string ending = "@" + knownVCC;
    // The length is compared first, because the subtraction would wrap around for a key shorter
    // than the ending. "s@v" with VCC "v" gives "s", while "t@v" with VCC "w" keeps the whole key.
    const bool endsWithVCC =
        campaignAtVCC.size() >= ending.size() &&
        campaignAtVCC.compare(campaignAtVCC.size() - ending.size(), ending.size(), ending) == 0;
    campaignID = endsWithVCC ? campaignAtVCC.substr(0, campaignAtVCC.size() - ending.size())
                             : campaignAtVCC;
    return true;
  }
  // The last '@' counts, so "a@b@v" gives campaign "a@b" of VCC "v".
  const size_t at = campaignAtVCC.rfind('@');
  if (at == std::string::npos) return false;
  campaignID = campaignAtVCC.substr(0, at);
  VCC = campaignAtVCC.substr(at + 1);
  return true;
}

// Moves the text before the first underscore into upToDash and drops the underscore: "1_a_b" gives
// "1" and leaves "a_b". Without an underscore both strings stay unchanged. They must be two
// different strings, as the second step still reads the input.
bool EatDash(std::string& input, std::string& upToDash) {
  const size_t underscore = input.find('_');
  if (underscore == std::string::npos) return false;
  upToDash = input.substr(0, underscore);
  input = input.substr(underscore + 1);
  return true;
}

bool GetSchedule(libcassandra::CassandraPool& cassandraPool, const std::string& campaignAtVCC,
                 NTessaview::CSchedule& result) {
  ScheduleData data;
  std::vector<Column> templates;
  // An unreadable template list counts as none: the campaign's own schedule.
  NTessaview::GetAllColumns(cassandraPool, "Agent", "EntityTemplatesByCampaign", campaignAtVCC,
                            templates);
  // As soon as a template is assigned, the campaign's own columns are ignored, even if the
  // template turns out to be unreadable. Of several templates the first returned is used; the name
  // of its column is the template id.
  const bool read = templates.empty()
                        ? ReadOwnSchedule(cassandraPool, campaignAtVCC, data)
                        : ReadTemplateSchedule(cassandraPool, campaignAtVCC,
                                               templates.front().name, data);
  // The result has not been touched up to here, so a failure leaves the caller's schedule as it
  // was.
  if (!read) return false;
  // All seven days are set, those without periods too, so that no earlier day remains in the
  // result. Index 0 holds day 1.
  for (unsigned short index = 0; index < 7; ++index) {
    NTessaview::CScheduleDay day;
    for (const DayPeriod& period : data.normalDays[index])
      day.addPeriod(NTessaview::CScheduleTimePeriod(period.startTimeHour, period.startTimeMinutes,
                                                    period.endTimeHour, period.endTimeMinutes));
    result.setDay(index, day);
  }
  return true;
}

NTessaview::CTimeZone GetTimezone(libcassandra::CassandraPool& cassandraPool,
                                  const std::string& timezoneID) {
  // GetColumnValue returns an empty text for a failed read as well, so an unreachable server leads
  // to the same UTC fallback as an unconfigured zone.
  const std::string hours =
      NTessaview::GetColumnValue(cassandraPool, "Agent", "Timezones", timezoneID, "TimeZone");
  const std::string minutes = NTessaview::GetColumnValue(cassandraPool, "Agent", "Timezones",
                                                         timezoneID, "TimeZoneMinutes");
  const std::string summer = NTessaview::GetColumnValue(cassandraPool, "Agent", "Timezones",
                                                        timezoneID, "DaylightSavingTime");
  // A part that is missing or no number leaves the zone unknown; one zone
  // row must not cost every campaign that uses it.
  if (!hours.empty() && !minutes.empty() && !summer.empty()) {
    try {
      // The summer value is a number of hours added to the offset: "-3" and "1" give -2. The sum
      // of two shorts is an int, hence the cast back.
      const short offset = static_cast<short>(boost::lexical_cast<short>(hours) +
                                              boost::lexical_cast<short>(summer));
      return NTessaview::CTimeZone(offset, boost::lexical_cast<unsigned short>(minutes));
    } catch (const std::exception&) {
    }
  }
  // Reached when a part is empty and, through the empty handler above, when one is no number. The
  // raw texts in the message show which part is at fault.
  g_logger->Warning("Timezone %s not properly configured (H:%s, M:%s, DST:%s), assuming UTC",
                    timezoneID.c_str(), hours.c_str(), minutes.c_str(), summer.c_str());
  return NTessaview::CTimeZone();
}
