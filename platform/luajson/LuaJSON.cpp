// Both conversions run their recursion inside a Lua protected call whose
// frames hold only references, pointers and trivially destructible
// iterators, so a Lua error (a full stack, a metamethod, memory) skips no
// destructor. What is built so far belongs to the outer frame, is freed
// there, and the error is raised again once no C++ object of ours is alive.
// None of the recursion is noexcept: under LuaJIT a Lua error unwinds these
// frames as a C++ exception, which a noexcept frame would turn into a crash.
#include "LuaJSON.h"

#include "JSONBuilder.h"
#include "LuaJSONShared.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace LuaJSONShared;

void Reserve(lua_State* L, int slots, int depth = 0) {
  if (depth >= kMaxDepth || !lua_checkstack(L, slots)) {
    RaiseFromProtected(L, kJSONStackError);
  }
}

// The slot of `value` itself is reserved by the caller; a table reserves its
// own slot and the two that its members need (name and value) at once.
void PushValue(lua_State* L, const JSONObject& value, int depth) {
  switch (value.GetType()) {
    case JSONObject::JST_OBJ:
      Reserve(L, 3, depth);
      lua_createtable(L, 0, static_cast<int>(value.Size()));
      for (const JSONObject::Member& member : value) {
        lua_pushstring(L, member.first.c_str());
        PushValue(L, *member.second, depth + 1);
        lua_rawset(L, -3);
      }
      break;
    case JSONObject::JST_ARRAY: {
      Reserve(L, 3, depth);
      size_t size = value.Size();
      lua_createtable(L, static_cast<int>(size), 0);
      for (size_t i = 0; i < size; ++i) {
        PushValue(L, value[static_cast<int>(i)], depth + 1);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      break;
    }
    case JSONObject::JST_STRING: {
      const std::string& text = value.GetText();
      lua_pushlstring(L, text.data(), text.size());
      break;
    }
    case JSONObject::JST_INT:
      if (value.IsUnsigned()) {
        lua_pushnumber(L, static_cast<lua_Number>(value.toUInt64()));
      } else {
        // Outside the 32-bit range a Lua number keeps the value (exactly up
        // to 2^53) where a 32-bit read would corrupt it.
        int64_t integer = value.toInt64();
        if (integer >= INT32_MIN && integer <= INT32_MAX) {
          lua_pushinteger(L, static_cast<lua_Integer>(integer));
        } else {
          lua_pushnumber(L, static_cast<lua_Number>(integer));
        }
      }
      break;
    case JSONObject::JST_DOUBLE:
      lua_pushnumber(L, value.toDouble());
      break;
    case JSONObject::JST_BOOL:
      lua_pushboolean(L, value.toBool());
      break;
    case JSONObject::JST_NULL:
      lua_pushnil(L);
      break;
  }
}

// Stack: 1 the JSON value as light userdata.
int PushProtected(lua_State* L) {
  const JSONObject* value = static_cast<const JSONObject*>(lua_touserdata(L, 1));
  Reserve(L, 1);
  PushValue(L, *value, 0);
  return 1;
}

// The tables on the way from the root to the one being converted.
struct TablePath {
  std::vector<const void*> tables;
  size_t depth = 0;
};

// Owned by LuaTable2JSON's own frame, so a Lua error inside the protected
// call leaves it to be freed there.
struct FillContext {
  JSONBuilder builder;
  TablePath path;
};

void FillValue(lua_State* L, int index, FillContext& context);

void FillTable(lua_State* L, int index, FillContext& context) {
  TablePath& path = context.path;
  if (path.depth == path.tables.size()) {
    RaiseFromProtected(L, kDepthError);
  }
  if (!lua_checkstack(L, 2)) {
    RaiseFromProtected(L, kLuaStackError);
  }
  const void* self = lua_topointer(L, index);
  for (size_t i = 0; i < path.depth; ++i) {
    if (path.tables[i] == self) {
      RaiseFromProtected(L, kCycleError);
    }
  }
  path.tables[path.depth++] = self;

  JSONBuilder& builder = context.builder;
  lua_pushinteger(L, 1);
  lua_gettable(L, index);
  if (!lua_isnil(L, -1)) {
    builder.StartArray();
    size_t count = 0;
    while (!lua_isnil(L, -1)) {
      FillValue(L, lua_gettop(L), context);
      lua_pop(L, 1);
      lua_pushinteger(L, static_cast<lua_Integer>(++count + 1));
      lua_gettable(L, index);
    }
    lua_pop(L, 1);
    builder.EndArray(count);
  } else {
    lua_pop(L, 1);
    builder.StartObject();
    size_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      if (lua_type(L, -2) == LUA_TSTRING) {
        size_t length = 0;
        const char* name = lua_tolstring(L, -2, &length);
        builder.Key(name, length);
        FillValue(L, lua_gettop(L), context);
        ++count;
      }
      lua_pop(L, 1);
    }
    builder.EndObject(count);
  }
  --path.depth;
}

void FillValue(lua_State* L, int index, FillContext& context) {
  JSONBuilder& builder = context.builder;
  switch (lua_type(L, index)) {
    case LUA_TNUMBER: {
      lua_Number number = lua_tonumber(L, index);
      int32_t integer = 0;
      if (AsInt32(number, integer)) {
        builder.Int(integer);
      } else {
        builder.Double(number);
      }
      break;
    }
    case LUA_TSTRING: {
      size_t length = 0;
      const char* bytes = lua_tolstring(L, index, &length);
      builder.String(bytes, length);
      break;
    }
    case LUA_TBOOLEAN:
      builder.Bool(lua_toboolean(L, index) != 0);
      break;
    case LUA_TTABLE:
      FillTable(L, index, context);
      break;
    default:
      builder.Null();  // nil, functions, userdata and threads
      break;
  }
}

// Stack: 1 the Lua value, 2 the context as light userdata.
int FillProtected(lua_State* L) {
  FillValue(L, 1, *static_cast<FillContext*>(lua_touserdata(L, 2)));
  return 0;
}

}  // namespace

void JSON2LuaTable(lua_State* L, const JSONObject& value) {
  if (!lua_checkstack(L, 2)) {
    luaL_error(L, kJSONStackError);
  }
  lua_pushcfunction(L, PushProtected);
  lua_pushlightuserdata(L, const_cast<JSONObject*>(&value));
  if (lua_pcall(L, 1, 1, 0) != 0) {
    lua_error(L);
  }
}

JSONObject LuaTable2JSON(lua_State* L, int index) {
  if (index < 0 && index > LUA_REGISTRYINDEX) {
    index = lua_gettop(L) + index + 1;
  }
  if (!lua_checkstack(L, 3)) {
    luaL_error(L, kLuaStackError);
  }
  lua_pushcfunction(L, FillProtected);
  lua_pushvalue(L, index);
  {
    FillContext context;
    context.path.tables.resize(kMaxDepth);
    lua_pushlightuserdata(L, &context);
    if (lua_pcall(L, 2, 0, 0) == 0) {
      return context.builder.Take();
    }
  }
  lua_error(L);  // the error value is on the top
  return JSONObject();
}
