// Reading one row of 10,000 columns in pages of 1,000 (each page asks for
// 1,001 and the last name starts the next page) from the in-memory server:
// through ManagedCassandra borrowed from a pool, and with the generated Thrift
// client on one connection.
#include <benchmark/benchmark.h>

#include <memory>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include "libcassandra/cassandra.h"
#include "libcassandra/util.h"
#include "support/CassandraServer.h"

namespace cass = org::apache::cassandra;

namespace {

const int COLUMNS = 10000;
const int PAGE = 1000;

// Started and filled on first use, then shared by both benchmarks, so they read the same row and
// the inserts happen once.
memcassandra::CServer& Server() {
  static const std::unique_ptr<memcassandra::CServer> s_server = StartCassandraServer(
      R"({"keyspaces": [{"name": "Bench", "column_families": [{"name": "Wide", "comparator_type": "LongType"}]}]})",
      [](memcassandra::CStore& store) {
        cass::ColumnParent parent;
        parent.column_family = "Wide";
        for (int i = 0; i < COLUMNS; ++i) {
          cass::Column column;
          // The column family is declared with LongType, so the names are written as serialized
          // longs and not as decimal text.
          column.__set_name(libcassandra::serializeLong(i));
          column.__set_value("value " + std::to_string(i));
          column.__set_timestamp(1);
          store.Insert("Bench", "row", parent, column);
        }
      });
  return *s_server;
}

cass::SlicePredicate Page(const std::string& start) {
  cass::SlicePredicate predicate;
  cass::SliceRange range;
  range.start = start;
  // The start of a slice is inclusive, so the extra column is at once the sign that more follow
  // and the start of the next page.
  range.count = PAGE + 1;
  predicate.__set_slice_range(range);
  return predicate;
}

void BM_ManagedCassandraPages(benchmark::State& state) {
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", Server().Port());
  cass::ColumnParent parent;
  parent.column_family = "Wide";
  for (auto _ : state) {
    // Borrowed anew in each iteration, so the cost of taking a client from the pool is part of the
    // figure.
    libcassandra::ManagedCassandra client("Bench", pool);
    size_t read = 0;
    std::string start;
    for (;;) {
      auto page = client.getSliceRange("row", parent, Page(start), cass::ConsistencyLevel::DEFAULT);
      // The extra column is left out here because the next page returns it again. Page one brings
      // columns 0 to 1000, counts 1,000 and restarts at 1000; the tenth starts at 9000, brings
      // just 1,000 and ends the loop.
      read += std::min<size_t>(page.size(), PAGE);
      if (page.size() <= static_cast<size_t>(PAGE)) break;
      start = page.back().name;
    }
    if (read != static_cast<size_t>(COLUMNS)) state.SkipWithError("wrong column count");
  }
  // Counts columns, so the reported rate is columns per second.
  state.SetItemsProcessed(state.iterations() * COLUMNS);
}

void BM_RawThriftClientPages(benchmark::State& state) {
  using namespace apache::thrift;
  auto socket = std::make_shared<transport::TSocket>("127.0.0.1", Server().Port());
  socket->setNoDelay(true);
  auto transport = std::make_shared<transport::TFramedTransport>(socket);
  // The zeros set no limit on string and container sizes; the two flags turn on strict reading and
  // writing of the protocol version.
  cass::CassandraClient client(std::make_shared<protocol::TBinaryProtocol>(transport, 0, 0, true, true));
  // The keyspace belongs to the connection, so it is set once after opening and before the first
  // slice.
  transport->open();
  client.set_keyspace("Bench");
  cass::ColumnParent parent;
  parent.column_family = "Wide";
  for (auto _ : state) {
    size_t read = 0;
    std::string start;
    std::vector<cass::ColumnOrSuperColumn> page;
    for (;;) {
      client.get_slice(page, "row", parent, Page(start), cass::ConsistencyLevel::ONE);
      read += std::min<size_t>(page.size(), PAGE);
      if (page.size() <= static_cast<size_t>(PAGE)) break;
      // Copies the name out before the next get_slice refills the vector, which is reused between
      // pages.
      start = page.back().column.name;
    }
    if (read != static_cast<size_t>(COLUMNS)) state.SkipWithError("wrong column count");
  }
  state.SetItemsProcessed(state.iterations() * COLUMNS);
}

BENCHMARK(BM_ManagedCassandraPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawThriftClientPages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
