// Lua values straight into JSON text. The walk writes into RapidJSON's
// writer over a buffer kept per thread, and the text is pushed from there,
// so no JSONObject tree and no intermediate string are made.
//
// The walk runs inside a Lua protected call whose frames hold only plain
// data; the buffer, writer and name list belong to the frame that makes the
// call, so a Lua error (a metamethod, the stack, memory) skips no destructor.
#include "LuaJSON.h"

#include "LuaJSONShared.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>
#include <vector>

namespace {

using namespace LuaJSONShared;
using rapidjson::SizeType;

// Holds the member names being written, so that the bytes the name list
// points at stay alive whatever a metamethod does to the tables.
const int kNamesSlot = 3;
// Room for the names of a few nested records without growing the table.
const int kNamesPresize = 64;

struct Name {
  const char* bytes;
  size_t length;
  int slot;  // in the names table
};

struct EncodeScratch {
  EncodeScratch() : writer(buffer) {}

  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer;
  std::vector<Name> names;  // of the objects being written, innermost last
  int anchored = 0;         // slots in use in the names table
  const void* path[kMaxDepth];  // the tables from the root to the one being written
  int depth = 0;
};

void WriteValue(lua_State* L, int index, EncodeScratch& scratch);

// The name list grows in the protected call: a failed allocation becomes a
// Lua memory error raised after the catch block is left.
void AddName(lua_State* L, EncodeScratch& scratch, const Name& name) {
  bool added = true;
  try {
    scratch.names.push_back(name);
  } catch (const std::bad_alloc&) {
    added = false;
  }
  if (!added) {
    RaiseFromProtected(L, "not enough memory");
  }
}

// Members in byte order of their names, as the tree conversion writes them.
void WriteObject(lua_State* L, int index, EncodeScratch& scratch) {
  if (lua_isnil(L, kNamesSlot)) {
    lua_createtable(L, kNamesPresize, 0);
    lua_replace(L, kNamesSlot);
  }
  const size_t first = scratch.names.size();
  const int anchored = scratch.anchored;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      size_t length = 0;
      const char* bytes = lua_tolstring(L, -2, &length);
      lua_pushvalue(L, -2);
      lua_rawseti(L, kNamesSlot, ++scratch.anchored);
      AddName(L, scratch, Name{bytes, length, scratch.anchored});
    }
    lua_pop(L, 1);
  }
  std::sort(scratch.names.begin() + static_cast<ptrdiff_t>(first), scratch.names.end(),
            [](const Name& a, const Name& b) {
              return std::string_view(a.bytes, a.length) < std::string_view(b.bytes, b.length);
            });
  scratch.writer.StartObject();
  for (size_t i = first; i < scratch.names.size(); ++i) {
    const Name name = scratch.names[i];  // nested objects may move the list
    lua_rawgeti(L, kNamesSlot, name.slot);
    lua_rawget(L, index);
    scratch.writer.Key(name.bytes, static_cast<SizeType>(name.length));
    WriteValue(L, lua_gettop(L), scratch);
    lua_pop(L, 1);
  }
  scratch.writer.EndObject();
  scratch.names.resize(first);
  scratch.anchored = anchored;
}

// A table whose element 1 (read with metamethods) is not nil is an array up
// to its first nil; any other table an object.
void WriteTable(lua_State* L, int index, EncodeScratch& scratch) {
  if (scratch.depth == kMaxDepth) {
    RaiseFromProtected(L, kDepthError);
  }
  if (!lua_checkstack(L, 3)) {
    RaiseFromProtected(L, kLuaStackError);
  }
  const void* self = lua_topointer(L, index);
  for (int i = 0; i < scratch.depth; ++i) {
    if (scratch.path[i] == self) {
      RaiseFromProtected(L, kCycleError);
    }
  }
  scratch.path[scratch.depth++] = self;

  lua_pushinteger(L, 1);
  lua_gettable(L, index);
  if (!lua_isnil(L, -1)) {
    scratch.writer.StartArray();
    lua_Integer count = 0;
    while (!lua_isnil(L, -1)) {
      WriteValue(L, lua_gettop(L), scratch);
      lua_pop(L, 1);
      lua_pushinteger(L, ++count + 1);
      lua_gettable(L, index);
    }
    lua_pop(L, 1);
    scratch.writer.EndArray();
  } else {
    lua_pop(L, 1);
    WriteObject(L, index, scratch);
  }
  --scratch.depth;
}

void WriteValue(lua_State* L, int index, EncodeScratch& scratch) {
  rapidjson::Writer<rapidjson::StringBuffer>& writer = scratch.writer;
  switch (lua_type(L, index)) {
    case LUA_TNUMBER: {
      const lua_Number number = lua_tonumber(L, index);
      int32_t integer = 0;
      if (AsInt32(number, integer)) {
        writer.Int(integer);
      } else if (std::isfinite(number)) {
        writer.Double(number);
      } else {
        writer.Null();  // JSON has no NaN or infinities
      }
      break;
    }
    case LUA_TSTRING: {
      size_t length = 0;
      const char* bytes = lua_tolstring(L, index, &length);
      writer.String(bytes, static_cast<SizeType>(length));
      break;
    }
    case LUA_TBOOLEAN:
      writer.Bool(lua_toboolean(L, index) != 0);
      break;
    case LUA_TTABLE:
      WriteTable(L, index, scratch);
      break;
    default:
      writer.Null();  // nil, functions, userdata and threads
      break;
  }
}

// Stack: 1 the scratch as light userdata, 2 the Lua value. Returns the text.
int EncodeProtected(lua_State* L) {
  EncodeScratch& scratch = *static_cast<EncodeScratch*>(lua_touserdata(L, 1));
  lua_settop(L, 2);
  lua_pushnil(L);  // kNamesSlot, made at the first object
  WriteValue(L, 2, scratch);
  lua_pushlstring(L, scratch.buffer.GetString(), scratch.buffer.GetSize());
  return 1;
}

}  // namespace

void LuaTable2JSONText(lua_State* L, int index) {
  if (index < 0 && index > LUA_REGISTRYINDEX) {
    index = lua_gettop(L) + index + 1;
  }
  if (!lua_checkstack(L, 3)) {
    luaL_error(L, kLuaStackError);
  }
  int status = 0;
  {
    ThreadScratch<EncodeScratch> scratch;
    scratch->buffer.Clear();
    scratch->writer.Reset(scratch->buffer);
    scratch->names.clear();
    scratch->anchored = 0;
    scratch->depth = 0;
    lua_pushcfunction(L, EncodeProtected);
    lua_pushlightuserdata(L, &*scratch);
    lua_pushvalue(L, index);
    status = lua_pcall(L, 2, 1, 0);
  }
  if (status != 0) {
    lua_error(L);
  }
}
