// colmora's reads from Lua against the client library underneath, both on the
// in-memory server over loopback:
// - a 1,000-column GetSliceRange from Lua reading every name and value,
//   against ManagedCassandra::getSliceRange copying every name and value
//   (and the same read from Lua without touching the columns, which tells
//   the making of the "Column" objects apart from their property reads);
// - parsing a three-term index query, against a whole GetIndexedRangeSlices
//   round trip from Lua with that query.
#include "libcassandra/cassandra.h"
#include "query/IndexQueryParser.h"
#include "support/CassandraServer.h"
#include "support/ColmoraHost.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>
#include <string>

namespace cass = org::apache::cassandra;

namespace {

// The Lua chunk in NewLuaState asks for a literal count = 1000, so the two numbers must change
// together. The C++ benchmark fails on a different column count, while the item rates are computed
// from this constant.
const int COLUMNS = 1000;
// Of the three People rows this matches only p2: p1 fails on age (17 < 18) and p3 on town (Wells).
// BM_LuaGetIndexedRangeSlices relies on that single match.
const char QUERY[] = "kind = 'person', age >= 18, town = 'Bath'";

// The function-local static starts the server on the first call and keeps it until the process
// exits, so the benchmarks read the same data. Callers reach it before their timed loop, which
// keeps startup out of the measurements.
memcassandra::CServer& Server() {
  static const std::unique_ptr<memcassandra::CServer> s_server = StartCassandraServer(
      R"({"keyspaces": [{"name": "Bench", "column_families": [
        {"name": "Wide"},
        {"name": "People", "comparator_type": "UTF8Type", "column_metadata": [
          {"name": "kind", "validation_class": "UTF8Type", "index_name": "kind_idx"},
          {"name": "age", "validation_class": "LongType", "index_name": "age_idx"},
          {"name": "town", "validation_class": "UTF8Type", "index_name": "town_idx"}],
         "rows": [{"key": "p1", "columns": {"kind": "person", "age": 17, "town": "Bath"}},
                  {"key": "p2", "columns": {"kind": "person", "age": 30, "town": "Bath"}},
                  {"key": "p3", "columns": {"kind": "person", "age": 40, "town": "Wells"}}]}]}]})",
      [](memcassandra::CStore& store) {
        cass::ColumnParent parent;
        parent.column_family = "Wide";
        for (int i = 0; i < COLUMNS; ++i) {
          cass::Column column;
          char name[16];
          // Zero padding makes byte order equal numeric order, column00000 to column00999. A name
          // takes 11 characters and the terminator, within the 16 bytes.
          std::snprintf(name, sizeof name, "column%05d", i);
          column.__set_name(name);
          column.__set_value("value of column " + std::to_string(i));
          column.__set_timestamp(1);
          store.Insert("Bench", "row", parent, column);
        }
      });
  return *s_server;
}

// A Lua state with a connection and the three read functions as globals.
std::unique_ptr<CBenchHost> NewLuaState() {
  // The predicate table `all` is an upvalue made once, so building it is not timed. ReadSlice
  // returns the bytes it saw: 1000 names of 11 bytes plus values of 16 bytes and their digits
  // (2,890 in total), so 11,000 + 18,890 = 29,890.
  return NewColmoraHost(Server().Port(), R"lua(
    local all = {slice_range = {reversed = false, count = 1000}}
    function ReadSlice()
      local bytes = 0
      for _, column in ipairs(conn:GetSliceRange('row', 'Wide', '', all)) do
        bytes = bytes + #column.name + #column.value
      end
      return bytes
    end
    function ReadOnly()
      return #conn:GetSliceRange('row', 'Wide', '', all)
    end
    function QueryIndex(query)
      local rows = 0
      for _ in conn:GetIndexedRangeSlices('People', query, all, '', 100):Iterator() do rows = rows + 1 end
      return rows
    end)lua");
}

void BM_LuaGetSliceRange(benchmark::State& state) {
  const std::unique_ptr<CBenchHost> host = NewLuaState();
  lua_State* L = host->State();
  for (auto _ : state) {
    lua_getglobal(L, "ReadSlice");
    // Success leaves one result and failure one message in the same slot, so the single pop below
    // balances the stack either way.
    if (lua_pcall(L, 0, 1, 0) != 0) state.SkipWithError(lua_tostring(L, -1));
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * COLUMNS);
}

// Taking the list's length still costs the round trip and the list itself. Subtracting this time
// from BM_LuaGetSliceRange leaves the price of the loop and its 2,000 property reads.
void BM_LuaSliceNoAccess(benchmark::State& state) {
  const std::unique_ptr<CBenchHost> host = NewLuaState();
  lua_State* L = host->State();
  for (auto _ : state) {
    lua_getglobal(L, "ReadOnly");
    if (lua_pcall(L, 0, 1, 0) != 0) state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
}
BENCHMARK(BM_LuaSliceNoAccess)->Unit(benchmark::kMicrosecond);

void BM_ManagedCassandraGetSliceRange(benchmark::State& state) {
  libcassandra::CassandraPool pool;
  pool.Seed("127.0.0.1", Server().Port());
  libcassandra::ManagedCassandra client("Bench", pool);
  cass::ColumnParent parent;
  parent.column_family = "Wide";
  cass::SlicePredicate predicate;
  cass::SliceRange range;
  // The Thrift default for count is 100, which would cut the slice to a tenth of the row. Start
  // and finish stay empty, which leaves the range open at both ends.
  range.count = COLUMNS;
  predicate.__set_slice_range(range);
  for (auto _ : state) {
    // Made anew in each iteration and without reserve, so the vector's growth and the string
    // copies are part of the measured time.
    std::vector<std::pair<std::string, std::string>> copies;
    for (const cass::Column& column : client.getSliceRange("row", parent, predicate, cass::ConsistencyLevel::ONE))
      copies.emplace_back(column.name, column.value);
    if (copies.size() != static_cast<size_t>(COLUMNS)) state.SkipWithError("wrong column count");
    benchmark::DoNotOptimize(copies.data());
  }
  state.SetItemsProcessed(state.iterations() * COLUMNS);
}

void BM_ParseThreeTermQuery(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Colmora::IndexQueryParser::parse(QUERY));
}

void BM_LuaGetIndexedRangeSlices(benchmark::State& state) {
  const std::unique_ptr<CBenchHost> host = NewLuaState();
  lua_State* L = host->State();
  for (auto _ : state) {
    lua_getglobal(L, "QueryIndex");
    lua_pushstring(L, QUERY);
    // The row count is checked only if the call succeeded, since otherwise the top of the stack is
    // an error message. Any count but 1 means the filter did not pick p2 alone.
    if (lua_pcall(L, 1, 1, 0) != 0 || lua_tonumber(L, -1) != 1) state.SkipWithError("wrong rows");
    lua_pop(L, 1);
  }
}

BENCHMARK(BM_LuaGetSliceRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManagedCassandraGetSliceRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseThreeTermQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaGetIndexedRangeSlices)->Unit(benchmark::kMicrosecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which needs external linkage.
BENCHMARK_MAIN();
