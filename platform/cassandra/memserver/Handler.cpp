/*
 * Answers the Cassandra Thrift calls of one session by passing them on to the shared CStore. Data
 * calls first have their consistency level checked and then run against m_keyspace, which stays
 * empty until set_keyspace succeeds; truncate carries no level and goes straight to the store.
 * Schema calls hand back the string the store returns, its new schema version, while the describe
 * calls mix store data with fixed answers about version and partitioner. Refusals leave as Thrift
 * exceptions, thrown here or by the store, and nothing here catches them.
 */
#include "Handler.h"

#include <cassandra_thrift/cassandra_constants.h>

namespace memcassandra {

namespace {

// Cassandra refuses levels it does not know and ANY for reads; DEFAULT is the
// client library's placeholder and must never arrive here.
void CheckLevel(cass::ConsistencyLevel::type level, bool write) {
  // The level comes off the wire as a plain number, so values outside the enum can arrive. ONE is
  // 1 and LOCAL_ONE is 11, so 0 or 99 is refused before the store is touched.
  if (level < cass::ConsistencyLevel::ONE || level > cass::ConsistencyLevel::LOCAL_ONE) {
    cass::InvalidRequestException refusal;
    refusal.why = "invalid consistency level " + std::to_string(level);
    throw refusal;
  }
  // ANY lies inside the range tested above, so reads need this test of their own.
  if (!write && level == cass::ConsistencyLevel::ANY) {
    cass::InvalidRequestException refusal;
    refusal.why = "ANY ConsistencyLevel is only supported for writes";
    throw refusal;
  }
}

}  // namespace

void CHandler::set_keyspace(const std::string& keyspace) {
  // A refused name leaves the earlier choice in place, because m_keyspace is assigned after this
  // test. If the keyspace is dropped later, the store's own lookup refuses the next call that
  // needs it.
  if (!m_store->HasKeyspace(keyspace)) {
    cass::InvalidRequestException refusal;
    refusal.why = "Keyspace '" + keyspace + "' does not exist";
    throw refusal;
  }
  m_keyspace = keyspace;
}

void CHandler::get(cass::ColumnOrSuperColumn& result, const std::string& key, const cass::ColumnPath& path,
                   cass::ConsistencyLevel::type level) {
  CheckLevel(level, false);
  result = m_store->Get(m_keyspace, key, path);
}

void CHandler::get_slice(std::vector<cass::ColumnOrSuperColumn>& result, const std::string& key,
                         const cass::ColumnParent& parent, const cass::SlicePredicate& predicate,
                         cass::ConsistencyLevel::type level) {
  CheckLevel(level, false);
  result = m_store->GetSlice(m_keyspace, key, parent, predicate);
}

int32_t CHandler::get_count(const std::string& key, const cass::ColumnParent& parent,
                            const cass::SlicePredicate& predicate, cass::ConsistencyLevel::type level) {
  CheckLevel(level, false);
  // The count obeys the predicate: with a slice range whose count is 100, a row of 250 live
  // columns yields 100.
  return m_store->GetCount(m_keyspace, key, parent, predicate);
}

void CHandler::multiget_slice(std::map<std::string, std::vector<cass::ColumnOrSuperColumn>>& result,
                              const std::vector<std::string>& keys, const cass::ColumnParent& parent,
                              const cass::SlicePredicate& predicate, cass::ConsistencyLevel::type level) {
  CheckLevel(level, false);
  result.clear();
  // A key without a row still gets an entry, an empty list, and a key given twice ends up as one
  // entry. Each GetSlice takes the store's lock anew, so a write may land between two keys; a
  // refusal ends the whole call.
  for (const std::string& key : keys) result[key] = m_store->GetSlice(m_keyspace, key, parent, predicate);
}

void CHandler::get_range_slices(std::vector<cass::KeySlice>& result, const cass::ColumnParent& parent,
                                const cass::SlicePredicate& predicate, const cass::KeyRange& range,
                                cass::ConsistencyLevel::type level) {
  CheckLevel(level, false);
  result = m_store->GetRangeSlices(m_keyspace, parent, predicate, range);
}

void CHandler::get_indexed_slices(std::vector<cass::KeySlice>& result, const cass::ColumnParent& parent,
                                  const cass::IndexClause& clause, const cass::SlicePredicate& predicate,
                                  cass::ConsistencyLevel::type level) {
  CheckLevel(level, false);
  result = m_store->GetIndexedSlices(m_keyspace, parent, clause, predicate);
}

void CHandler::insert(const std::string& key, const cass::ColumnParent& parent, const cass::Column& column,
                      cass::ConsistencyLevel::type level) {
  CheckLevel(level, true);
  m_store->Insert(m_keyspace, key, parent, column);
}

void CHandler::add(const std::string& key, const cass::ColumnParent& parent, const cass::CounterColumn& column,
                   cass::ConsistencyLevel::type level) {
  CheckLevel(level, true);
  m_store->Add(m_keyspace, key, parent, column);
}

void CHandler::remove(const std::string& key, const cass::ColumnPath& path, int64_t timestamp,
                      cass::ConsistencyLevel::type level) {
  CheckLevel(level, true);
  m_store->Remove(m_keyspace, key, path, timestamp);
}

void CHandler::remove_counter(const std::string& key, const cass::ColumnPath& path,
                              cass::ConsistencyLevel::type level) {
  CheckLevel(level, true);
  m_store->RemoveCounter(m_keyspace, key, path);
}

void CHandler::batch_mutate(const CStore::MutationMap& mutations, cass::ConsistencyLevel::type level) {
  CheckLevel(level, true);
  m_store->BatchMutate(m_keyspace, mutations);
}

void CHandler::truncate(const std::string& columnFamily) { m_store->Truncate(m_keyspace, columnFamily); }

void CHandler::describe_schema_versions(std::map<std::string, std::vector<std::string>>& result) {
  result.clear();
  // The map goes from schema version to the hosts that hold it. A single entry tells a client
  // waiting for schema agreement that the cluster agrees; the address is the one the server
  // listens on.
  result[m_store->SchemaVersion()] = {"127.0.0.1"};
}

void CHandler::describe_keyspaces(std::vector<cass::KsDef>& result) { result = m_store->DescribeKeyspaces(); }

void CHandler::describe_cluster_name(std::string& result) { result = m_clusterName; }

void CHandler::describe_version(std::string& result) { result = cass::g_cassandra_constants.VERSION; }

void CHandler::describe_partitioner(std::string& result) {
  // The store walks and bounds rows by the key itself and not by a hash of it, so an
  // order-preserving partitioner is the answer that fits its range scans.
  result = "org.apache.cassandra.dht.ByteOrderedPartitioner";
}

void CHandler::describe_keyspace(cass::KsDef& result, const std::string& keyspace) {
  result = m_store->DescribeKeyspace(keyspace);
}

void CHandler::system_add_column_family(std::string& result, const cass::CfDef& definition) {
  result = m_store->AddColumnFamily(definition);
}

void CHandler::system_drop_column_family(std::string& result, const std::string& columnFamily) {
  // The call carries just the family name, so the session's keyspace decides where it is dropped.
  // Adding and updating a family take the keyspace from the definition instead.
  result = m_store->DropColumnFamily(m_keyspace, columnFamily);
}

void CHandler::system_add_keyspace(std::string& result, const cass::KsDef& definition) {
  result = m_store->AddKeyspace(definition);
}

void CHandler::system_drop_keyspace(std::string& result, const std::string& keyspace) {
  // Dropping the session's own keyspace leaves m_keyspace as it is; later data calls are then
  // refused until a keyspace of that name exists again.
  result = m_store->DropKeyspace(keyspace);
}

void CHandler::system_update_keyspace(std::string& result, const cass::KsDef& definition) {
  result = m_store->UpdateKeyspace(definition);
}

void CHandler::system_update_column_family(std::string& result, const cass::CfDef& definition) {
  result = m_store->UpdateColumnFamily(definition);
}

}  // namespace memcassandra
