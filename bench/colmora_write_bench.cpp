// colmora's writes from Lua against the client library underneath, both on
// the in-memory server over loopback:
// - BatchInsert of 1,000 entries from a Lua table, against
//   Cassandra::batchInsert on the same entries prebuilt in C++;
// - one InsertColumn from Lua, against insertColumn.
#include "libcassandra/cassandra.h"
#include "support/CassandraServer.h"
#include "support/ColmoraHost.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>
#include <string>

namespace cass = org::apache::cassandra;

namespace {

// The Lua chunk below repeats this number as the bound of its loop. Both sides must send the same
// number of entries for their item rates to compare.
const int ENTRIES = 1000;

// Started by the first benchmark that asks for it and shared by the later ones, so the writes of
// all four go to one store.
memcassandra::CServer& Server() {
  static const std::unique_ptr<memcassandra::CServer> s_server =
      StartCassandraServer(R"({"keyspaces": [{"name": "Bench", "column_families": [{"name": "Data"}]}]})");
  return *s_server;
}

// A Lua state with a connection, the batch table and the two write functions.
std::unique_ptr<CBenchHost> NewLuaState() {
  // The batch is filled once, while the state is set up, so timing Batch covers reading the table
  // and sending it but not building it. The entries spread over ten rows of 100 columns: i = 1000
  // gives row0 and column01000.
  return NewColmoraHost(Server().Port(), R"lua(
    local batch = {}
    for i = 1, 1000 do
      batch[i] = {column_family = 'Data', column_key = 'row' .. i % 10, column_name = ('column%05d'):format(i),
                  column_value = 'value of column ' .. i}
    end
    function Batch() conn:BatchInsert(batch) end
    function Insert() conn:InsertColumn('row', 'Data', 'column', 'value of the column') end)lua");
}

// `function` names a global defined by NewLuaState. The call asks for no results, so a successful
// iteration leaves the Lua stack as it was.
void RunLua(benchmark::State& state, const char* function) {
  const std::unique_ptr<CBenchHost> host = NewLuaState();
  lua_State* L = host->State();
  for (auto _ : state) {
    lua_getglobal(L, function);
    if (lua_pcall(L, 0, 0, 0) != 0) state.SkipWithError(lua_tostring(L, -1));
  }
}

void BM_LuaBatchInsert(benchmark::State& state) {
  RunLua(state, "Batch");
  state.SetItemsProcessed(state.iterations() * ENTRIES);
}

void BM_CassandraBatchInsert(benchmark::State& state) {
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", Server().Port());
  libcassandra::ManagedCassandra client("Bench", pool);
  std::vector<libcassandra::Cassandra::ColumnInsertData> entries;
  // Counts from 1 to 1000 like the Lua loop, so rows, names and values are identical on both
  // sides. Starting from 0 would send column00000 in place of column01000.
  for (int i = 1; i <= ENTRIES; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "column%05d", i);
    entries.push_back({"Data", "row" + std::to_string(i % 10), name, "value of column " + std::to_string(i)});
  }
  // Only the call is timed; connection setup and the entries above stay outside the loop. Each
  // iteration writes the same columns again.
  for (auto _ : state) client.batchInsert(entries, {}, cass::ConsistencyLevel::ONE);
  state.SetItemsProcessed(state.iterations() * ENTRIES);
}

void BM_LuaInsertColumn(benchmark::State& state) { RunLua(state, "Insert"); }

void BM_CassandraInsertColumn(benchmark::State& state) {
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", Server().Port());
  libcassandra::ManagedCassandra client("Bench", pool);
  // Row, family, column name and value equal those in the Lua function Insert, so the difference
  // between the two times is the cost of going through Lua.
  for (auto _ : state) client.insertColumn("row", "Data", "", "column", "value of the column", cass::ConsistencyLevel::ONE, 0);
}

BENCHMARK(BM_LuaBatchInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CassandraBatchInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaInsertColumn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CassandraInsertColumn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
