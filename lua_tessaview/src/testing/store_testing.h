// Test support for the store: reach into the store and the polling thread,
// and an in-memory Cassandra server loaded with the store's column families.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "JSONObject.h"
#include "Server.h"
#include "shared_data.h"

namespace NTessaview {

struct CSharedDataTestAccess {
  static libcassandra::CassandraPool& Pool(CSharedData& store) { return store.m_cassandraPool; }
  static CppElastic::Connection::Ptr Elastic(CSharedData& store) {
    return store.m_elasticConnection;
  }
  static std::thread::id PollingThreadId(CSharedData& store) {
    std::lock_guard<std::mutex> lock(store.m_stopMutex);
    return store.m_pollingThread ? store.m_pollingThread->get_id() : std::thread::id();
  }
  static void Start(CSharedData& store, int fetchInterval, const CPollingThread::Phases& phases) {
    Start(store, fetchInterval, Address{"127.0.0.1", 6379, "", ""}, phases);
  }
  // Both Redis pools reach `redis`.
  static void Start(CSharedData& store, int fetchInterval, const Address& redis,
                    const CPollingThread::Phases& phases) {
    store.StartPollingThread(fetchInterval, redis, redis, {}, {}, phases);
  }
};

struct CPollingThreadTestAccess {
  static caseless_map<vccdata_ptr>& VCCs(CPollingThread& thread) { return thread.m_VCCs; }
};

}  // namespace NTessaview

namespace NTessaviewTest {

// Rows for StoreCassandra built in code, so that JSON documents stored in
// columns need no escaping by hand.
class CassandraRows {
public:
  typedef std::map<std::string, std::string> Columns;

  CassandraRows& Add(const std::string& keyspace, const std::string& columnFamily,
                     const std::string& key, const Columns& columns);
  CassandraRows& AddSuper(const std::string& keyspace, const std::string& columnFamily,
                          const std::string& key, const std::map<std::string, Columns>& supers);
  // "Agent" rows, the keyspace of almost everything.
  CassandraRows& Agent(const std::string& columnFamily, const std::string& key,
                       const Columns& columns) {
    return Add("Agent", columnFamily, key, columns);
  }
  std::string Text() const { return m_root.IsNull() ? "{}" : m_root.Stringify(); }

private:
  JSONObject m_root;
};

// Rows by keyspace and column family, in the in-memory server's row format:
//   {"Agent": {"Users": [{"key": "a@v", "columns": {"Id": "a"}}]}}
// Every column family of the store exists (texts compared byte-wise) unless
// it is named in `missing`, which makes every read of it fail.
class StoreCassandra {
public:
  explicit StoreCassandra(const std::string& rowsJson,
                          const std::set<std::string>& missing = {});

  int Port() const { return m_server->Port(); }
  memcassandra::CServer& Server() { return *m_server; }
  // A store whose pool reaches this server; its polling thread is not started.
  std::shared_ptr<NTessaview::CSharedData> MakeStore();

private:
  std::unique_ptr<memcassandra::CServer> m_server;
};

// A polling thread over `store` that is never started: tests call its phases.
NTessaview::CPollingThread MakePollingThread(const std::shared_ptr<NTessaview::CSharedData>& store);

}  // namespace NTessaviewTest
