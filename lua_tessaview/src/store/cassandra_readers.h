// Every Cassandra read of the supervisor store goes through these readers:
// they page through large results 1000 items at a time, copy names and values
// into small records, and turn a failed read into a logged error and a false
// result or an empty value, so that each caller decides whether to skip one
// item or to fail its whole load. Beside them stand the decoders that give
// meaning to what was read: keys, schedule column names, schedules and zones.
#pragma once

#include <string>
#include <vector>

#include "JSONObject.h"
#include "libcassandra/cassandra_pool.h"
#include "schedule.h"

namespace NTessaview {

struct Column {
  std::string name;
  std::string value;
};

struct SuperColumn {
  std::string name;
  std::vector<Column> columns;
};

struct Row {
  std::string key;
  std::vector<Column> columns;
};

// Readers with a vector output append to it. Each borrows its own client, so
// they may run on several threads at once over one pool.
bool GetColumns(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                const std::string& columnFamily, const std::string& key, const std::string& from,
                const std::string& to, std::vector<Column>& result);
bool GetAllColumns(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                   const std::string& columnFamily, const std::string& key,
                   std::vector<Column>& result);
// Empty when missing (silently) or when the read failed (logged).
SuperColumn GetSuperColumn(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                           const std::string& columnFamily, const std::string& key,
                           const std::string& columnName);
bool GetAllSuperColumns(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                        const std::string& columnFamily, const std::string& key,
                        std::vector<SuperColumn>& result);
// Naming columns gives the rows that hold at least one of them; naming none
// gives every non-empty row whole.
bool GetAllSlices(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                  const std::string& columnFamily, const std::vector<std::string>& columns,
                  std::vector<Row>& result);
// A missing column, an empty one and a failed read all give "".
std::string GetColumnValue(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                           const std::string& columnFamily, const std::string& key,
                           const std::string& columnName);
std::string GetColumnValue(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                           const std::string& columnFamily, const std::string& key,
                           const std::string& superColumnName, const std::string& columnName);
// For reads where a failure must not pass for an absent value (access
// rights): false when the column or row does not exist, true with the value
// otherwise; a failed read throws std::runtime_error naming the column.
bool ReadColumnValue(libcassandra::CassandraPool& cassandraPool, const std::string& keyspace,
                     const std::string& columnFamily, const std::string& key,
                     const std::string& columnName, std::string& value);

// Each column's value as a JSON string member named by the column.
JSONObject MakeColumnsJson(const std::vector<Column>& columns);

// One bad configuration cell must not cost a whole VCC: the loads skip it (or
// give it its default) and report it once with this Warning naming the cell.
// The reason quotes the value only where it cannot be a secret (numbers).
void ReportUnreadableCell(const std::string& VCC, const std::string& columnFamily,
                          const std::string& key, const std::string& column,
                          const std::string& reason);

}  // namespace NTessaview

// "<id>@<vcc>" split at the known VCC (compared with case) or, with none, at
// the last at sign; false only when there is neither.
bool StripVCC(const std::string& campaignAtVCC, const std::string& knownVCC,
              std::string& campaignID, std::string& VCC);
// Cuts the first "_"-separated field off `input`; false when there is none.
bool EatDash(std::string& input, std::string& upToDash);
// The weekly days of a campaign's schedule, its own or its template's.
bool GetSchedule(libcassandra::CassandraPool& cassandraPool, const std::string& campaignAtVCC,
                 NTessaview::CSchedule& result);
// UTC, with a warning, when a part is missing, no number, or minutes above 59.
NTessaview::CTimeZone GetTimezone(libcassandra::CassandraPool& cassandraPool,
                                  const std::string& timezoneID);
