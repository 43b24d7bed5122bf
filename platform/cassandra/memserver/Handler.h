// One connection's session on the in-memory store: the generated service
// interface over CStore, with the keyspace this connection has chosen.
#pragma once

#include <memory>
#include <string>

#include <cassandra_thrift/Cassandra.h>

#include "Store.h"

namespace memcassandra {

// Holds one session's state, the chosen keyspace, beside a store shared with the other sessions.
// Results come back through the first reference parameter, except for get_count, which returns its
// number. An instance must not serve two connections, since set_keyspace on one would redirect the
// calls of the other.
class CHandler : public cass::CassandraIf {
public:
  // m_keyspace starts out empty, which the store reads as no keyspace chosen.
  CHandler(std::shared_ptr<CStore> store, std::string clusterName)
      : m_store(std::move(store)), m_clusterName(std::move(clusterName)) {}

  // Must succeed before data calls; describe calls and adding a keyspace work without it.
  void set_keyspace(const std::string& keyspace) override;
  void get(cass::ColumnOrSuperColumn& result, const std::string& key, const cass::ColumnPath& path,
           cass::ConsistencyLevel::type level) override;
  void get_slice(std::vector<cass::ColumnOrSuperColumn>& result, const std::string& key,
                 const cass::ColumnParent& parent, const cass::SlicePredicate& predicate,
                 cass::ConsistencyLevel::type level) override;
  // Gives the size of the slice that get_slice would return for the same arguments.
  int32_t get_count(const std::string& key, const cass::ColumnParent& parent, const cass::SlicePredicate& predicate,
                    cass::ConsistencyLevel::type level) override;
  void multiget_slice(std::map<std::string, std::vector<cass::ColumnOrSuperColumn>>& result,
                      const std::vector<std::string>& keys, const cass::ColumnParent& parent,
                      const cass::SlicePredicate& predicate, cass::ConsistencyLevel::type level) override;
  void get_range_slices(std::vector<cass::KeySlice>& result, const cass::ColumnParent& parent,
                        const cass::SlicePredicate& predicate, const cass::KeyRange& range,
                        cass::ConsistencyLevel::type level) override;
  void get_indexed_slices(std::vector<cass::KeySlice>& result, const cass::ColumnParent& parent,
                          const cass::IndexClause& clause, const cass::SlicePredicate& predicate,
                          cass::ConsistencyLevel::type level) override;
  void insert(const std::string& key, const cass::ColumnParent& parent, const cass::Column& column,
              cass::ConsistencyLevel::type level) override;
  // The column's value is an amount to add to the counter, so a negative one counts down.
  void add(const std::string& key, const cass::ColumnParent& parent, const cass::CounterColumn& column,
           cass::ConsistencyLevel::type level) override;
  // Cells with a timestamp later than the one given survive; for counter families the timestamp is
  // ignored.
  void remove(const std::string& key, const cass::ColumnPath& path, int64_t timestamp,
              cass::ConsistencyLevel::type level) override;
  void remove_counter(const std::string& key, const cass::ColumnPath& path,
                      cass::ConsistencyLevel::type level) override;
  // The map runs from row key to column family to the list of mutations. One refused mutation
  // keeps the whole batch from being applied.
  void batch_mutate(const CStore::MutationMap& mutations, cass::ConsistencyLevel::type level) override;
  void truncate(const std::string& columnFamily) override;
  void describe_schema_versions(std::map<std::string, std::vector<std::string>>& result) override;
  void describe_keyspaces(std::vector<cass::KsDef>& result) override;
  void describe_cluster_name(std::string& result) override;
  void describe_version(std::string& result) override;
  void describe_partitioner(std::string& result) override;
  void describe_keyspace(cass::KsDef& result, const std::string& keyspace) override;
  void system_add_column_family(std::string& result, const cass::CfDef& definition) override;
  void system_drop_column_family(std::string& result, const std::string& columnFamily) override;
  void system_add_keyspace(std::string& result, const cass::KsDef& definition) override;
  void system_drop_keyspace(std::string& result, const std::string& keyspace) override;
  void system_update_keyspace(std::string& result, const cass::KsDef& definition) override;
  void system_update_column_family(std::string& result, const cass::CfDef& definition) override;

private:
  // Shared ownership keeps the store alive for as long as a session still uses it.
  std::shared_ptr<CStore> m_store;
  std::string m_clusterName;
  // Changed by set_keyspace alone, and passed to the store with each data call.
  std::string m_keyspace;
};

}  // namespace memcassandra
