// JSON text to Lua and back, on the same documents in the same Lua state:
// the direct paths (JSONText2LuaTable, LuaTable2JSONText), the tree paths
// (parse + JSON2LuaTable, LuaTable2JSON + Stringify) and lua-cjson's decode
// and encode, each on its own and the direct paths alternating with cjson. Besides the time, each run counts per document the heap
// allocations made outside Lua's allocator ("heap/doc": RapidJSON, our
// buffers, cjson's buffer) and those of Lua's allocator ("lua/doc"); the
// heap count needs a build without sanitizers.
#include "LuaJSON.h"
#include "support/RunOrThrow.h"
#include "support/SideBySide.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

size_t g_heapAllocations = 0;
size_t g_luaAllocations = 0;

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNT_HEAP 0
#define RawRealloc std::realloc
#define RawFree std::free
#else
#define COUNT_HEAP 1
// Every heap allocation of the process passes here; Lua's allocator below
// goes around it.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void __libc_free(void* memory);
void* malloc(size_t size) {
  ++g_heapAllocations;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  ++g_heapAllocations;
  return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) {
  ++g_heapAllocations;
  return __libc_realloc(memory, size);
}
void free(void* memory) { __libc_free(memory); }
}
#define RawRealloc __libc_realloc
#define RawFree __libc_free
#endif

namespace {

void* LuaAllocate(void*, void* memory, size_t, size_t size) {
  if (size == 0) {
    RawFree(memory);
    return nullptr;
  }
  ++g_luaAllocations;
  return RawRealloc(memory, size);
}

// Allocations per document over the timed loop.
class AllocationCount {
public:
  AllocationCount() : m_heap(g_heapAllocations), m_lua(g_luaAllocations) {}
  void Report(benchmark::State& state) const {
    const double documents = static_cast<double>(state.iterations());
    if (COUNT_HEAP) {
      state.counters["heap/doc"] = static_cast<double>(g_heapAllocations - m_heap) / documents;
    }
    state.counters["lua/doc"] = static_cast<double>(g_luaAllocations - m_lua) / documents;
  }

private:
  size_t m_heap;
  size_t m_lua;
};

// A list of agent-like records, grown until the text reaches `bytes`.
std::string MakeDocument(size_t bytes) {
  JSONObject rows = JSONObject::MakeArray();
  size_t length = 0;
  for (int i = 0; length < bytes; ++i) {
    JSONObject row;
    row["id"] = "agent" + std::to_string(i) + "@vcc" + std::to_string(i % 7);
    row["login"] = int64_t(1700000000000LL + i);
    row["state"] = i % 3 == 0 ? "ONLINE" : "BUSY CROSS CAMPAIGN";
    row["occupation"] = i * 0.37;
    row["active"] = i % 2 == 0;
    row["campaigns"] = JSONObject::StaticParse("[\"sales\",\"support\",\"retention\"]");
    row["counters"]["calls"] = i;
    row["counters"]["chats"] = i * 3;
    row["counters"]["note"] = "free text with some length to it";
    length += row.Stringify().size() + 1;
    rows.Append(std::move(row));
  }
  JSONObject document;
  document["result"] = "OK";
  document["rows"] = std::move(rows);
  return document.Stringify();
}

const std::string& Document(int64_t kilobytes) {
  static std::string s_small = MakeDocument(1 << 10);
  static std::string s_medium = MakeDocument(100 << 10);
  static std::string s_large = MakeDocument(5 << 20);
  return kilobytes == 1 ? s_small : kilobytes == 100 ? s_medium : s_large;
}

// A Lua state holding cjson's decode and encode functions as globals.
class CjsonState {
public:
  CjsonState() : m_L(lua_newstate(LuaAllocate, nullptr)) {
    luaL_openlibs(m_L);
    RunOrThrow(m_L, "cjson = require 'cjson'");
  }
  ~CjsonState() { lua_close(m_L); }
  operator lua_State*() const { return m_L; }

private:
  lua_State* m_L;
};

void SetBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// cjson's decode or encode on the value at `index`, its result dropped.
void CallCjson(lua_State* L, const char* function, int index) {
  lua_getglobal(L, "cjson");
  lua_getfield(L, -1, function);
  lua_remove(L, -2);
  lua_pushvalue(L, index);
  lua_call(L, 1, 1);
  lua_pop(L, 1);
}

// The direct decode, its table dropped; false (the run skipped) on an error.
bool DecodeDirect(benchmark::State& state, lua_State* L, const std::string& text) {
  const bool done = JSONText2LuaTable(L, text.c_str(), text.size());
  if (!done) state.SkipWithError(lua_tostring(L, -1));
  lua_pop(L, 1);
  return done;
}

// The direct encode, its text dropped.
void EncodeDirect(lua_State* L, int index) {
  LuaTable2JSONText(L, index);
  lua_pop(L, 1);
}

// Times `convert`, one document an iteration, and reports the allocations per
// document and the bytes converted.
template <typename Convert>
void TimeConversion(benchmark::State& state, const std::string& text, Convert convert) {
  AllocationCount allocations;
  for (auto _ : state) convert();
  allocations.Report(state);
  SetBytes(state, text.size());
}

void BM_Decode_ParseAndJSON2LuaTable(benchmark::State& state) {
  CjsonState L;
  const std::string& text = Document(state.range(0));
  TimeConversion(state, text, [&] {
    JSONObject value = JSONObject::StaticParse(text);
    JSON2LuaTable(L, value);
    lua_pop(L, 1);
  });
}

void BM_Decode_JSONText2LuaTable(benchmark::State& state) {
  CjsonState L;
  const std::string& text = Document(state.range(0));
  TimeConversion(state, text, [&] { DecodeDirect(state, L, text); });
}

void BM_Decode_Cjson(benchmark::State& state) {
  CjsonState L;
  const std::string& text = Document(state.range(0));
  lua_pushlstring(L, text.data(), text.size());
  const int textIndex = lua_gettop(L);
  TimeConversion(state, text, [&] { CallCjson(L, "decode", textIndex); });
}

// Both encoders start from the same Lua table; gives its index.
int PushDocumentTable(lua_State* L, const std::string& text) {
  JSON2LuaTable(L, JSONObject::StaticParse(text));
  return lua_gettop(L);
}

void BM_Encode_LuaTable2JSONAndStringify(benchmark::State& state) {
  CjsonState L;
  const std::string& text = Document(state.range(0));
  const int tableIndex = PushDocumentTable(L, text);
  TimeConversion(state, text, [&] {
    std::string out = LuaTable2JSON(L, tableIndex).Stringify();
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_Encode_LuaTable2JSONText(benchmark::State& state) {
  CjsonState L;
  const std::string& text = Document(state.range(0));
  const int tableIndex = PushDocumentTable(L, text);
  TimeConversion(state, text, [&] { EncodeDirect(L, tableIndex); });
}

void BM_Encode_Cjson(benchmark::State& state) {
  CjsonState L;
  const std::string& text = Document(state.range(0));
  const int tableIndex = PushDocumentTable(L, text);
  TimeConversion(state, text, [&] { CallCjson(L, "encode", tableIndex); });
}

// The direct path and cjson alternate call by call in one Lua state, each
// one's mean time per document reported ("ours_us", "cjson_us") with their
// ratio.
CSideBySide Alternation() { return CSideBySide("ours_us", "cjson_us", "ratio", CSideBySide::TAKE_TURNS); }

void BM_Decode_AlternatingWithCjson(benchmark::State& state) {
  CjsonState L;
  const std::string& text = Document(state.range(0));
  lua_pushlstring(L, text.data(), text.size());
  const int textIndex = lua_gettop(L);
  Alternation().Run(
      state, [&] { return DecodeDirect(state, L, text); },
      [&] {
        CallCjson(L, "decode", textIndex);
        return true;
      });
  SetBytes(state, 2 * text.size());
}

void BM_Encode_AlternatingWithCjson(benchmark::State& state) {
  CjsonState L;
  const std::string& text = Document(state.range(0));
  const int tableIndex = PushDocumentTable(L, text);
  Alternation().Run(
      state,
      [&] {
        EncodeDirect(L, tableIndex);
        return true;
      },
      [&] {
        CallCjson(L, "encode", tableIndex);
        return true;
      });
  SetBytes(state, 2 * text.size());
}

}  // namespace

BENCHMARK(BM_Decode_AlternatingWithCjson)->Arg(1)->Arg(100)->Arg(5120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode_AlternatingWithCjson)->Arg(1)->Arg(100)->Arg(5120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_ParseAndJSON2LuaTable)->Arg(1)->Arg(100)->Arg(5120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_JSONText2LuaTable)->Arg(1)->Arg(100)->Arg(5120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_Cjson)->Arg(1)->Arg(100)->Arg(5120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode_LuaTable2JSONAndStringify)->Arg(1)->Arg(100)->Arg(5120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode_LuaTable2JSONText)->Arg(1)->Arg(100)->Arg(5120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode_Cjson)->Arg(1)->Arg(100)->Arg(5120)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
