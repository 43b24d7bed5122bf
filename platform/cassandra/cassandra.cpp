/*
 * Carries column, slice, counter and schema calls to a Cassandra node over Thrift. The methods of
 * Cassandra build the Thrift structures, resolve the consistency level and hand a callable to Run,
 * which gets its connection from Acquire and decides by the kind of failure whether that
 * connection is kept or dropped through Discard. ManagedCassandra implements both hooks on top of
 * a CassandraPool: it borrows when it holds nothing usable, selects the keyspace, and gives the
 * connection back on close or destruction. A client holds one connection and one reply buffer,
 * m_found, without locking here, so calls on the same object must not overlap.
 */
#include "libcassandra/cassandra.h"

#include <atomic>
#include <chrono>
#include <map>

#include <thrift/TApplicationException.h>

#include "libcassandra/exceptions.h"
#include "libcassandra/util.h"

namespace libcassandra {

namespace cass = org::apache::cassandra;

namespace {

// DEFAULT is looked up at each call, so a change of the configured level takes effect with the
// next read of an existing client.
ConsistencyLevel ReadLevel(ConsistencyLevel level) {
  return level == cass::ConsistencyLevel::DEFAULT ? get_default_read_consistency_level() : level;
}

// Removals, batches and counter updates go through here as well as inserts.
ConsistencyLevel WriteLevel(ConsistencyLevel level) {
  return level == cass::ConsistencyLevel::DEFAULT ? get_default_write_consistency_level() : level;
}

// Microseconds since the epoch, strictly increasing within the process, so
// that a quick overwrite of a column always wins over the value before it.
int64_t NextTimestamp() {
  // One value for the whole process, so two clients on different threads cannot draw the same
  // timestamp either.
  static std::atomic<int64_t> s_last{0};
  int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  int64_t last = s_last.load();
  int64_t next;
  // A failed exchange reloads `last`, so the retry builds on the newer value; the clock need not
  // be read again because last + 1 covers that case.
  do {
    // Covers a clock that stands still or steps back: with last = 1000, a now of 1000 or 990 gives
    // 1001, while a now of 1005 gives 1005.
    next = now > last ? now : last + 1;
  } while (!s_last.compare_exchange_weak(last, next));
  return next;
}

// Gives a counter the shape of a plain column, its number as the eight bytes of serializeLong, so
// callers read it back with deserializeLong. The timestamp stays unset, as a counter has none to
// pass on.
cass::Column CounterAsColumn(const cass::CounterColumn& counter) {
  cass::Column column;
  column.__set_name(counter.name);
  column.__set_value(serializeLong(counter.value));
  return column;
}

cass::SuperColumn CounterAsSuperColumn(const cass::CounterSuperColumn& counter) {
  cass::SuperColumn super;
  super.name = counter.name;
  for (const cass::CounterColumn& column : counter.columns) super.columns.push_back(CounterAsColumn(column));
  return super;
}

// Moves the contents out of `found`, which the caller must not read afterwards. Order is kept, and
// super columns are skipped, so the result can be shorter than the input.
std::vector<cass::Column> Columns(std::vector<cass::ColumnOrSuperColumn>& found) {
  std::vector<cass::Column> columns;
  columns.reserve(found.size());
  for (cass::ColumnOrSuperColumn& item : found) {
    // The union-like Thrift struct marks the member the server filled only in __isset; the others
    // are present but default-built.
    if (item.__isset.column)
      columns.push_back(std::move(item.column));
    else if (item.__isset.counter_column)
      columns.push_back(CounterAsColumn(item.counter_column));
  }
  return columns;
}

// The counterpart of Columns for super column families: here the plain columns and counters are
// the ones skipped.
std::vector<cass::SuperColumn> SuperColumns(std::vector<cass::ColumnOrSuperColumn>& found) {
  std::vector<cass::SuperColumn> supers;
  supers.reserve(found.size());
  for (cass::ColumnOrSuperColumn& item : found) {
    if (item.__isset.super_column)
      supers.push_back(std::move(item.super_column));
    else if (item.__isset.counter_super_column)
      supers.push_back(CounterAsSuperColumn(item.counter_super_column));
  }
  return supers;
}

// An empty name stays unset and is therefore not sent at all. Callers for which the name is
// mandatory set it again themselves, so that an empty one reaches the server as an empty name.
cass::ColumnPath Path(const std::string& columnFamily, const std::string& superColumn, const std::string& column) {
  cass::ColumnPath path;
  path.column_family = columnFamily;
  if (!superColumn.empty()) path.__set_super_column(superColumn);
  if (!column.empty()) path.__set_column(column);
  return path;
}

// Without a super column the parent is the top level of the row; with one it is the inside of that
// super column.
cass::ColumnParent Parent(const std::string& columnFamily, const std::string& superColumn) {
  cass::ColumnParent parent;
  parent.column_family = columnFamily;
  if (!superColumn.empty()) parent.__set_super_column(superColumn);
  return parent;
}

// Selects rows by key and not by token. Both ends are inclusive and an empty key leaves that end
// open.
cass::KeyRange KeyRange(const std::string& startKey, const std::string& endKey, int32_t rowCount) {
  cass::KeyRange range;
  range.__set_start_key(startKey);
  range.__set_end_key(endKey);
  range.count = rowCount;
  return range;
}

// A call for Run to make through a Thrift method that gives its answer in its
// first parameter; the arguments must outlive the Run.
template <typename Answer, typename... Parameters, typename... Arguments>
auto AnswerOf(void (cass::CassandraClient::*method)(Answer&, Parameters...), const Arguments&... arguments) {
  // Arguments are captured by reference. Temporaries such as ReadLevel(level) or toThrift() live
  // until the end of the full expression, so building the call inside the argument list of Run
  // works, but keeping it in a variable would leave dangling references.
  return [method, &arguments...](cass::CassandraClient& client) {
    Answer answer;
    (client.*method)(answer, arguments...);
    return answer;
  };
}

}  // namespace

// Runs one Thrift call. Cassandra's answers (including its refusals) leave the
// connection usable; a transport or protocol failure leaves it in an unknown
// state, so it is dropped and reported with the node it was talking to.
template <typename Call>
auto Cassandra::Run(const char* operation, Call&& call) {
  // Stands outside the try block: a failure to connect or to select the keyspace reaches the
  // caller as Acquire threw it, with no Discard.
  Connection& connection = Acquire();
  try {
    return call(connection.Client());
  } catch (const cass::NotFoundException&) {
    // The one refusal that changes type: callers catch the library's own exception, whose text
    // names the operation.
    throw NotFoundException(std::string(operation) + ": not found");
  } catch (const cass::InvalidRequestException&) {
    // These Thrift types all derive from TException, so their clauses must come before the general
    // one; otherwise a mere refusal would cost the connection and be reported as a connection
    // failure.
    throw;
  } catch (const cass::UnavailableException&) {
    throw;
  } catch (const cass::TimedOutException&) {
    throw;
  } catch (const cass::SchemaDisagreementException&) {
    throw;
  } catch (const apache::thrift::TApplicationException&) {
    throw;
  } catch (const apache::thrift::TException& e) {
    // Copied first, because Discard may destroy the object that `connection` refers to.
    std::string endpoint = connection.Endpoint();
    Discard();
    throw ConnectionException(std::string("cassandra ") + operation + " on " + endpoint + " failed: " + e.what());
  } catch (...) {
    Discard();  // whatever broke the call may have left half a message behind
    throw;
  }
}

std::string Cassandra::getClusterName() {
  return Run("describe_cluster_name", AnswerOf(&cass::CassandraClient::describe_cluster_name));
}

std::string Cassandra::getServerVersion() {
  return Run("describe_version", AnswerOf(&cass::CassandraClient::describe_version));
}

// SetKeyspace belongs to Connection and not to the Thrift client Run passes in, hence the separate
// Acquire; Run still supplies the error handling.
void Cassandra::setKeyspace(const std::string& keyspace) {
  Connection& connection = Acquire();
  Run("set_keyspace", [&](cass::CassandraClient&) { connection.SetKeyspace(keyspace); });
  // Reached only when the server accepted the name, so a refusal leaves the old keyspace in force.
  // Acquire selects this name on connections borrowed later.
  m_keyspace = keyspace;
}

cass::Column Cassandra::getColumn(const std::string& key, const std::string& columnFamily,
                                  const std::string& superColumn, const std::string& column, ConsistencyLevel level) {
  cass::ColumnPath path = Path(columnFamily, superColumn, column);
  // Path leaves out an empty name, but this request has to name a column.
  path.__set_column(column);
  cass::ColumnOrSuperColumn found = Run("get", AnswerOf(&cass::CassandraClient::get, key, path, ReadLevel(level)));
  if (found.__isset.counter_column) return CounterAsColumn(found.counter_column);
  // A member of a local is not moved implicitly, so without std::move the column would be copied.
  return std::move(found.column);
}

cass::SuperColumn Cassandra::getSuperColumn(const std::string& key, const std::string& columnFamily,
                                            const std::string& superColumn, ConsistencyLevel level) {
  cass::ColumnPath path = Path(columnFamily, "", "");
  // Set here and not through Path, so that even an empty name is sent as a super column.
  path.__set_super_column(superColumn);
  cass::ColumnOrSuperColumn found = Run("get", AnswerOf(&cass::CassandraClient::get, key, path, ReadLevel(level)));
  if (found.__isset.counter_super_column) return CounterAsSuperColumn(found.counter_super_column);
  return std::move(found.super_column);
}

// A missing row or column surfaces as NotFoundException, never as an empty string, so an empty
// result is a stored empty value.
std::string Cassandra::getColumnValue(const std::string& key, const std::string& columnFamily,
                                      const std::string& column) {
  return getColumn(key, columnFamily, "", column, cass::ConsistencyLevel::DEFAULT).value;
}

std::string Cassandra::getColumnValue(const std::string& key, const std::string& columnFamily,
                                      const std::string& superColumn, const std::string& column) {
  return getColumn(key, columnFamily, superColumn, column, cass::ConsistencyLevel::DEFAULT).value;
}

// The predicate itself says whether it holds names or a range, so both methods make the same call.
std::vector<cass::Column> Cassandra::getSliceNames(const std::string& key, const cass::ColumnParent& parent,
                                                   const cass::SlicePredicate& predicate, ConsistencyLevel level) {
  return getSliceRange(key, parent, predicate, level);
}

std::vector<cass::Column> Cassandra::getSliceRange(const std::string& key, const cass::ColumnParent& parent,
                                                   const cass::SlicePredicate& predicate, ConsistencyLevel level) {
  return Run("get_slice", [&](cass::CassandraClient& client) {
    // The buffer is a member, so its storage carries over between slices; Columns moves the
    // contents out and the next reply overwrites what is left.
    client.get_slice(m_found, key, parent, predicate, ReadLevel(level));
    return Columns(m_found);
  });
}

// A row can come back with an empty column list when nothing in it matches the predicate, so
// callers must not assume a first column.
RangeSliceRows Cassandra::getRangeSlice(const cass::ColumnParent& parent, const cass::SlicePredicate& predicate,
                                        const std::string& startKey, const std::string& endKey, int32_t rowCount,
                                        ConsistencyLevel level) {
  cass::KeyRange range = KeyRange(startKey, endKey, rowCount);
  return Run("get_range_slices", [&](cass::CassandraClient& client) {
    std::vector<cass::KeySlice> slices;
    client.get_range_slices(slices, parent, predicate, range, ReadLevel(level));
    RangeSliceRows rows;
    rows.reserve(slices.size());
    for (cass::KeySlice& slice : slices) rows.emplace_back(std::move(slice.key), Columns(slice.columns));
    return rows;
  });
}

// Meant for a parent without a super column in a super column family; elsewhere SuperColumns skips
// the plain columns and the rows arrive empty.
SuperRangeSliceRows Cassandra::getSuperRangeSlice(const cass::ColumnParent& parent,
                                                  const cass::SlicePredicate& predicate, const std::string& startKey,
                                                  const std::string& endKey, int32_t rowCount,
                                                  ConsistencyLevel level) {
  cass::KeyRange range = KeyRange(startKey, endKey, rowCount);
  return Run("get_range_slices", [&](cass::CassandraClient& client) {
    std::vector<cass::KeySlice> slices;
    client.get_range_slices(slices, parent, predicate, range, ReadLevel(level));
    SuperRangeSliceRows rows;
    rows.reserve(slices.size());
    for (cass::KeySlice& slice : slices) rows.emplace_back(std::move(slice.key), SuperColumns(slice.columns));
    return rows;
  });
}

// The server does the counting, so only a number travels back.
int32_t Cassandra::getCount(const std::string& key, const cass::ColumnParent& parent,
                            const cass::SlicePredicate& predicate, ConsistencyLevel level) {
  return Run("get_count", [&](cass::CassandraClient& client) {
    return client.get_count(key, parent, predicate, ReadLevel(level));
  });
}

// The server wants at least one equality test on an indexed column and refuses the query
// otherwise. The start key is inclusive, so a caller paging with the last key gets that row again.
RangeSliceRows Cassandra::getIndexedSlices(const IndexedSlicesQuery& query) {
  cass::IndexClause clause;
  clause.expressions = query.getExpressions();
  clause.start_key = query.getStartKey();
  clause.count = query.getRowCount();
  cass::ColumnParent parent = Parent(query.getColumnFamily(), "");
  cass::SlicePredicate predicate = query.getPredicate();
  return Run("get_indexed_slices", [&](cass::CassandraClient& client) {
    std::vector<cass::KeySlice> slices;
    client.get_indexed_slices(slices, parent, clause, predicate, ReadLevel(query.getConsistencyLevel()));
    RangeSliceRows rows;
    rows.reserve(slices.size());
    for (cass::KeySlice& slice : slices) rows.emplace_back(std::move(slice.key), Columns(slice.columns));
    return rows;
  });
}

void Cassandra::insertColumn(const std::string& key, const std::string& columnFamily, const std::string& superColumn,
                             const std::string& column, const std::string& value, ConsistencyLevel level,
                             int32_t ttl) {
  cass::ColumnParent parent = Parent(columnFamily, superColumn);
  cass::Column data;
  data.__set_name(column);
  data.__set_value(value);
  data.__set_timestamp(NextTimestamp());
  // Zero or less means the column does not expire: the field stays unset and is not sent.
  if (ttl > 0) data.__set_ttl(ttl);
  Run("insert", [&](cass::CassandraClient& client) { client.insert(key, parent, data, WriteLevel(level)); });
}

void Cassandra::batchInsert(const std::vector<ColumnInsertData>& columns,
                            const std::vector<SuperColumnInsertData>& superColumns, ConsistencyLevel level) {
  if (columns.empty() && superColumns.empty()) return;
  // All entries share one timestamp, so the order inside the vectors does not decide between two
  // entries for the same column.
  int64_t timestamp = NextTimestamp();
  // Row key, then column family, then the changes: the nesting batch_mutate takes. Entries for the
  // same row and family gather in one list.
  std::map<std::string, std::map<std::string, std::vector<cass::Mutation>>> mutations;
  auto makeColumn = [timestamp](const std::string& name, const std::string& value) {
    cass::Column column;
    column.__set_name(name);
    column.__set_value(value);
    column.__set_timestamp(timestamp);
    return column;
  };
  for (const ColumnInsertData& insert : columns) {
    cass::Mutation mutation;
    mutation.column_or_supercolumn.__set_column(makeColumn(insert.column_name, insert.value));
    // Filling the nested struct in place raises only its own flags; without this one Thrift would
    // leave the whole column out of the message.
    mutation.__isset.column_or_supercolumn = true;
    mutations[insert.key][insert.column_family].push_back(std::move(mutation));
  }
  for (const SuperColumnInsertData& insert : superColumns) {
    // Each entry becomes a super column with a single column; entries naming the same super column
    // are merged by the server.
    cass::SuperColumn super;
    super.name = insert.super_column_name;
    super.columns.push_back(makeColumn(insert.column_name, insert.value));
    cass::Mutation mutation;
    mutation.column_or_supercolumn.__set_super_column(super);
    mutation.__isset.column_or_supercolumn = true;
    mutations[insert.key][insert.column_family].push_back(std::move(mutation));
  }
  Run("batch_mutate", [&](cass::CassandraClient& client) { client.batch_mutate(mutations, WriteLevel(level)); });
}

// The path sets the extent: a column, a super column or, with neither set, the whole row. The
// fresh timestamp puts the removal after every earlier write of this process.
void Cassandra::remove(const std::string& key, const cass::ColumnPath& path, ConsistencyLevel level) {
  int64_t timestamp = NextTimestamp();
  Run("remove", [&](cass::CassandraClient& client) { client.remove(key, path, timestamp, WriteLevel(level)); });
}

void Cassandra::incrementCounter(const std::string& key, const std::string& columnFamily, const std::string& column,
                                 int64_t value, ConsistencyLevel level) {
  incrementCounter(key, columnFamily, "", column, value, level);
}

// `value` is a difference, and a negative one counts down. No timestamp goes along, so repeating a
// call that timed out may count twice.
void Cassandra::incrementCounter(const std::string& key, const std::string& columnFamily,
                                 const std::string& superColumn, const std::string& column, int64_t value,
                                 ConsistencyLevel level) {
  cass::ColumnParent parent = Parent(columnFamily, superColumn);
  cass::CounterColumn counter;
  counter.name = column;
  counter.value = value;
  Run("add", [&](cass::CassandraClient& client) { client.add(key, parent, counter, WriteLevel(level)); });
}

int64_t Cassandra::getCounterValue(const std::string& key, const std::string& columnFamily,
                                   const std::string& superColumn, const std::string& column,
                                   ConsistencyLevel level) {
  cass::ColumnPath path = Path(columnFamily, superColumn, column);
  path.__set_column(column);
  cass::ColumnOrSuperColumn found = Run("get", AnswerOf(&cass::CassandraClient::get, key, path, ReadLevel(level)));
  // A plain column is reported as an error and not as 0, which would look like a real count.
  if (!found.__isset.counter_column)
    throw CassandraException("column of " + columnFamily + " is not a counter");
  return found.counter_column.value;
}

// Unlike remove, takes no timestamp.
void Cassandra::removeCounter(const std::string& key, const cass::ColumnPath& path, ConsistencyLevel level) {
  Run("remove_counter", [&](cass::CassandraClient& client) { client.remove_counter(key, path, WriteLevel(level)); });
}

void Cassandra::truncate(const std::string& columnFamily) {
  Run("truncate", [&](cass::CassandraClient& client) { client.truncate(columnFamily); });
}

std::vector<KeyspaceDefinition> Cassandra::getKeyspaces() {
  return Run("describe_keyspaces", [](cass::CassandraClient& client) {
    std::vector<cass::KsDef> found;
    client.describe_keyspaces(found);
    return std::vector<KeyspaceDefinition>(found.begin(), found.end());
  });
}

// The answer is the schema version after the change, as with the other schema calls below.
std::string Cassandra::createKeyspace(const KeyspaceDefinition& definition) {
  return Run("system_add_keyspace", AnswerOf(&cass::CassandraClient::system_add_keyspace, definition.toThrift()));
}

std::string Cassandra::updateKeyspace(const KeyspaceDefinition& definition) {
  return Run("system_update_keyspace",
             AnswerOf(&cass::CassandraClient::system_update_keyspace, definition.toThrift()));
}

std::string Cassandra::dropKeyspace(const std::string& name) {
  return Run("system_drop_keyspace", AnswerOf(&cass::CassandraClient::system_drop_keyspace, name));
}

std::string Cassandra::createColumnFamily(const ColumnFamilyDefinition& definition) {
  return Run("system_add_column_family",
             AnswerOf(&cass::CassandraClient::system_add_column_family, definition.toThrift()));
}

std::string Cassandra::updateColumnFamily(const ColumnFamilyDefinition& definition) {
  return Run("system_update_column_family",
             AnswerOf(&cass::CassandraClient::system_update_column_family, definition.toThrift()));
}

std::string Cassandra::dropColumnFamily(const std::string& name) {
  return Run("system_drop_column_family", AnswerOf(&cass::CassandraClient::system_drop_column_family, name));
}

ManagedCassandra::ManagedCassandra(const std::string& keyspace, CassandraPool& pool)
    : Cassandra(keyspace), m_pool(pool) {
  // Connects at once, so an unreachable node or a refused keyspace fails the constructor and not
  // the first call. During construction the virtual call resolves to this class.
  Acquire();
}

ManagedCassandra::~ManagedCassandra() { close(); }

// The client stays usable, since the next call borrows again. After a Discard or an earlier close,
// Return is handed an empty pointer and has to cope with it. The pool must outlive the client.
void ManagedCassandra::close() { m_pool.Return(std::move(m_connection)); }

Connection& ManagedCassandra::Acquire() {
  // The held connection is checked as the pool checks its idle ones: after a
  // server restart it has been closed by the peer, and the call would fail.
  if (m_connection && !m_connection->IsAlive()) m_connection.reset();
  if (!m_connection) {
    std::unique_ptr<Connection> connection = m_pool.Borrow();
    // A pooled connection still has the keyspace of its last user. Selecting only on a difference
    // saves a round trip; with no keyspace of our own, the one found stays.
    if (!m_keyspace.empty() && connection->Keyspace() != m_keyspace) {
      try {
        connection->SetKeyspace(m_keyspace);
      } catch (const cass::InvalidRequestException&) {
        // Refused keyspace: the connection itself is fine.
        m_pool.Return(std::move(connection));
        throw;
      } catch (const apache::thrift::TException& e) {
        // The local pointer destroys the connection while the exception leaves, so a broken one
        // does not get back into the pool.
        throw ConnectionException("cassandra set_keyspace on " + connection->Endpoint() + " failed: " + e.what());
      }
    }
    // Stored only once the keyspace is right; after a failure above, the next call starts over
    // with a new connection.
    m_connection = std::move(connection);
  }
  return *m_connection;
}

// Destroys the connection instead of returning it, so no other client can pick up a half-read
// reply.
void ManagedCassandra::Discard() { m_connection.reset(); }

}  // namespace libcassandra
