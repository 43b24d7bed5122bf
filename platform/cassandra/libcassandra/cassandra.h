// The client calls: reads, writes, counters, batches, removals and schema
// changes on one keyspace. Every call resolves ConsistencyLevel::DEFAULT to
// the configured read or write level first. Failures: NotFoundException where
// Cassandra finds nothing for get; ConnectionException when the connection
// breaks (it is then dropped); Cassandra's own exceptions otherwise. A client
// is used by one thread at a time; threads share a pool, not a client.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <cassandra_thrift/cassandra_types.h>

#include "libcassandra/cassandra_pool.h"
#include "libcassandra/definitions.h"
#include "libcassandra/indexed_slices_query.h"

namespace libcassandra {

using ConsistencyLevel = org::apache::cassandra::ConsistencyLevel::type;

// Rows of a key range in the server's key order, each with the columns that
// the predicate selected (possibly none).
typedef std::vector<std::pair<std::string, std::vector<org::apache::cassandra::Column>>> RangeSliceRows;
typedef std::vector<std::pair<std::string, std::vector<org::apache::cassandra::SuperColumn>>> SuperRangeSliceRows;

class Cassandra {
public:
  struct ColumnInsertData {
    std::string column_family;
    std::string key;
    std::string column_name;
    std::string value;
  };
  struct SuperColumnInsertData {
    std::string column_family;
    std::string key;
    std::string super_column_name;
    std::string column_name;
    std::string value;
  };

  virtual ~Cassandra() = default;
  Cassandra(const Cassandra&) = delete;
  Cassandra& operator=(const Cassandra&) = delete;

  // Gives up the connection; a later call takes another one.
  virtual void close() = 0;

  std::string getClusterName();
  std::string getServerVersion();  // the Thrift API version of the server
  const std::string& getCurrentKeyspace() const { return m_keyspace; }
  void setKeyspace(const std::string& keyspace);

  // An empty superColumn names a column of a standard column family. A counter
  // column comes back as a Column whose value is serializeLong of the count.
  org::apache::cassandra::Column getColumn(const std::string& key, const std::string& columnFamily,
                                           const std::string& superColumn, const std::string& column,
                                           ConsistencyLevel level);
  org::apache::cassandra::SuperColumn getSuperColumn(const std::string& key, const std::string& columnFamily,
                                                     const std::string& superColumn, ConsistencyLevel level);
  std::string getColumnValue(const std::string& key, const std::string& columnFamily, const std::string& column);
  std::string getColumnValue(const std::string& key, const std::string& columnFamily,
                             const std::string& superColumn, const std::string& column);

  // Both send the predicate as given; the names only tell which part is used.
  std::vector<org::apache::cassandra::Column> getSliceNames(const std::string& key,
                                                            const org::apache::cassandra::ColumnParent& parent,
                                                            const org::apache::cassandra::SlicePredicate& predicate,
                                                            ConsistencyLevel level);
  std::vector<org::apache::cassandra::Column> getSliceRange(const std::string& key,
                                                            const org::apache::cassandra::ColumnParent& parent,
                                                            const org::apache::cassandra::SlicePredicate& predicate,
                                                            ConsistencyLevel level);
  // Keys from startKey to endKey, both inclusive; an empty bound is open.
  RangeSliceRows getRangeSlice(const org::apache::cassandra::ColumnParent& parent,
                               const org::apache::cassandra::SlicePredicate& predicate, const std::string& startKey,
                               const std::string& endKey, int32_t rowCount, ConsistencyLevel level);
  SuperRangeSliceRows getSuperRangeSlice(const org::apache::cassandra::ColumnParent& parent,
                                         const org::apache::cassandra::SlicePredicate& predicate,
                                         const std::string& startKey, const std::string& endKey, int32_t rowCount,
                                         ConsistencyLevel level);
  int32_t getCount(const std::string& key, const org::apache::cassandra::ColumnParent& parent,
                   const org::apache::cassandra::SlicePredicate& predicate, ConsistencyLevel level);
  RangeSliceRows getIndexedSlices(const IndexedSlicesQuery& query);

  // ttl 0 keeps the column until it is removed.
  void insertColumn(const std::string& key, const std::string& columnFamily, const std::string& superColumn,
                    const std::string& column, const std::string& value, ConsistencyLevel level, int32_t ttl);
  // One batch_mutate for all of them; nothing is sent when both are empty.
  void batchInsert(const std::vector<ColumnInsertData>& columns,
                   const std::vector<SuperColumnInsertData>& superColumns, ConsistencyLevel level);
  // A path naming only the column family removes the whole row.
  void remove(const std::string& key, const org::apache::cassandra::ColumnPath& path, ConsistencyLevel level);

  void incrementCounter(const std::string& key, const std::string& columnFamily, const std::string& column,
                        int64_t value, ConsistencyLevel level);
  void incrementCounter(const std::string& key, const std::string& columnFamily, const std::string& superColumn,
                        const std::string& column, int64_t value, ConsistencyLevel level);
  int64_t getCounterValue(const std::string& key, const std::string& columnFamily, const std::string& superColumn,
                          const std::string& column, ConsistencyLevel level);
  void removeCounter(const std::string& key, const org::apache::cassandra::ColumnPath& path, ConsistencyLevel level);
  void truncate(const std::string& columnFamily);

  // Schema calls return the cluster's new schema version.
  std::vector<KeyspaceDefinition> getKeyspaces();
  std::string createKeyspace(const KeyspaceDefinition& definition);
  std::string updateKeyspace(const KeyspaceDefinition& definition);
  std::string dropKeyspace(const std::string& name);
  std::string createColumnFamily(const ColumnFamilyDefinition& definition);
  std::string updateColumnFamily(const ColumnFamilyDefinition& definition);
  std::string dropColumnFamily(const std::string& name);

protected:
  explicit Cassandra(const std::string& keyspace) : m_keyspace(keyspace) {}

  // A connection switched to m_keyspace; throws when none can be had.
  virtual Connection& Acquire() = 0;
  // The acquired connection broke: drop it.
  virtual void Discard() = 0;

  std::string m_keyspace;

private:
  template <typename Call>
  auto Run(const char* operation, Call&& call);

  // Reused by slice reads so that paging does not allocate a reply buffer per page.
  std::vector<org::apache::cassandra::ColumnOrSuperColumn> m_found;
};

// A client on a connection borrowed from a pool. The connection goes back to
// the pool when the client is destroyed or closed, whatever the way out; one
// that broke is dropped instead, and the next call borrows a fresh one. Each
// call first checks the held connection as the pool checks its idle ones, so
// one that the server closed meanwhile (a restart) is replaced, not used.
class ManagedCassandra : public Cassandra {
public:
  // Borrows at once and switches to the keyspace (none when empty): throws
  // PoolException when no node answers, InvalidRequestException when the
  // cluster refuses the keyspace; nothing stays borrowed then.
  ManagedCassandra(const std::string& keyspace, CassandraPool& pool);
  ~ManagedCassandra() override;

  void close() override;

protected:
  Connection& Acquire() override;
  void Discard() override;

private:
  CassandraPool m_pool;
  std::unique_ptr<Connection> m_connection;
};

}  // namespace libcassandra
