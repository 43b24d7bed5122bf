// Eight threads borrowing from one pool at once, each writing and reading its
// own columns; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Fixture.h"
#include "Server.h"
#include "libcassandra/cassandra.h"
#include "testing/PatientTimeouts.h"

namespace cass = org::apache::cassandra;

TEST(CassandraPoolThreads, EightThreadsBorrowAtOnce) {
  auto store = std::make_shared<memcassandra::CStore>();
  memcassandra::LoadFixture(*store, R"({"keyspaces": [{"name": "Agent", "column_families": [{"name": "Users"}]}]})");
  memcassandra::CServer server(store);
  server.Start();

  libcassandra::CassandraPool pool;
  pool.SetTimeouts(PatientTimeouts());
  pool.Seed("127.0.0.1", server.Port());
  const int threads = 8, rounds = 40;
  // One slot per thread, so the increments need no lock; the slots are read only after the joins.
  std::vector<int> mismatches(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The loop variable t changes while workers run, so each takes its own copy. The rest outlives
    // them and is captured by reference.
    workers.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        // A new client each round makes the threads compete for the pool 320 times in all, not
        // just 8.
        libcassandra::ManagedCassandra client("Agent", pool);
        std::string key = "row" + std::to_string(t), value = std::to_string(i);
        client.insertColumn(key, "Users", "", "c" + value, value, cass::ConsistencyLevel::ONE, 0);
        if (client.getColumnValue(key, "Users", "c" + value) != value) ++mismatches[t];
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;

  libcassandra::ManagedCassandra client("Agent", pool);
  cass::ColumnParent parent;
  parent.column_family = "Users";
  cass::SlicePredicate all;
  // The setter also marks the optional field as set; without that mark Thrift would not send the
  // range.
  all.__set_slice_range(cass::SliceRange());
  // Well above the 40 columns expected per row, so the limit cannot hide surplus ones. A lost
  // write would give a count below 40.
  all.slice_range.count = 1000;
  for (int t = 0; t < threads; ++t)
    EXPECT_EQ(client.getCount("row" + std::to_string(t), parent, all, cass::ConsistencyLevel::ONE), rounds);
}
