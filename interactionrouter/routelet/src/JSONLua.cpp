/*
 * Converts JSON values to Lua values and back by walking the tree recursively. Towards Lua,
 * JSON2LuaTable calls itself for each member and leaves exactly one value on the stack per call.
 * Towards JSON, ValueToJSON picks by type and hands tables to TableToJSON, which calls it back for
 * each element with the depth so far. Each level reserves its stack slots before it pushes, and
 * LuaTable2JSON restores the stack height when a conversion throws.
 */
#include "JSONLua.h"

#include <climits>
#include <cmath>
#include <stdexcept>

namespace Routelet {

namespace {

// The outermost table is level 1, so 200 nested tables pass and the 201st throws.
const int kMaxDepth = 200;

void Reserve(lua_State* L, int slots) {
  if (!lua_checkstack(L, slots)) throw std::runtime_error("stack overflow (JSON2LuaTable: can not grow stack)");
}

// 3.0 becomes the integer 3; 2.5, 2147483648 and NaN become reals. The range test comes first, so
// the cast to int is always defined.
JSONObject NumberToJSON(lua_Number number) {
  if (number >= INT_MIN && number <= INT_MAX && number == std::trunc(number)) {
    return JSONObject(static_cast<int>(number));
  }
  return JSONObject(static_cast<double>(number));
}

JSONObject TableToJSON(lua_State* L, int index, int depth);

JSONObject ValueToJSON(lua_State* L, int index, int depth) {
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      return JSONObject();
    case LUA_TNUMBER:
      return NumberToJSON(lua_tonumber(L, index));
    case LUA_TBOOLEAN:
      return JSONObject(lua_toboolean(L, index) != 0);
    case LUA_TSTRING: {
      size_t length = 0;
      const char* bytes = lua_tolstring(L, index, &length);
      return JSONObject(bytes, length);
    }
    case LUA_TTABLE:
      return TableToJSON(L, index, depth + 1);
    default:
      throw std::runtime_error("LuaTable2JSON: Error, invalid type");
  }
}

JSONObject TableToJSON(lua_State* L, int index, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error("LuaTable2JSON: Error, tables nested too deep");
  // A level keeps at most a key and a value on the stack while its children are converted.
  if (!lua_checkstack(L, 3)) throw std::runtime_error("stack overflow (LuaTable2JSON: can not grow stack)");
  JSONObject result;
  lua_rawgeti(L, index, 1);
  // Element 1 alone decides: {10, 20, x = 1} gives [10, 20] without x, and {x = 1} an object.
  const bool isArray = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (isArray) {
    result = JSONObject::MakeArray();
    for (int i = 1;; ++i) {
      lua_rawgeti(L, index, i);
      if (lua_isnil(L, -1)) break;
      result.Append(ValueToJSON(L, lua_gettop(L), depth));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return result;
  }
  result = JSONObject::MakeObject();
  // nil starts the traversal; each round then pops the value and leaves the key for the next
  // lua_next.
  lua_pushnil(L);
  while (lua_next(L, index)) {
    // lua_tolstring on a number key would change it under lua_next.
    if (lua_type(L, -2) != LUA_TSTRING) {
      lua_pop(L, 2);
      throw std::runtime_error("LuaTable2JSON: Error, index is not a string");
    }
    size_t length = 0;
    const char* key = lua_tolstring(L, -2, &length);
    result[std::string(key, length)] = ValueToJSON(L, lua_gettop(L), depth);
    lua_pop(L, 1);
  }
  return result;
}

}  // namespace

void JSON2LuaTable(lua_State* L, const JSONObject& value) {
  Reserve(L, 3);
  switch (value.GetType()) {
    case JSONObject::JST_NULL:
      lua_pushnil(L);
      return;
    case JSONObject::JST_OBJ:
      lua_createtable(L, 0, static_cast<int>(value.Size()));
      for (const auto& member : value) {
        lua_pushlstring(L, member.first.data(), member.first.size());
        // A null member pushes nil, and setting nil stores nothing: the script can't tell it from
        // a missing member. In an array, [1, null, 3] likewise leaves element 2 nil.
        JSON2LuaTable(L, *member.second);
        lua_rawset(L, -3);
      }
      return;
    case JSONObject::JST_ARRAY:
      lua_createtable(L, static_cast<int>(value.Size()), 0);
      for (size_t i = 0; i < value.Size(); ++i) {
        JSON2LuaTable(L, value[static_cast<int>(i)]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      return;
    case JSONObject::JST_STRING: {
      const std::string& text = value.toString();
      lua_pushlstring(L, text.data(), text.size());
      return;
    }
    case JSONObject::JST_INT:
      // Read as signed, values above the signed 64-bit maximum would come out wrong.
      lua_pushnumber(L, value.IsUnsigned() ? static_cast<lua_Number>(value.toUInt64())
                                           : static_cast<lua_Number>(value.toInt64()));
      return;
    case JSONObject::JST_BOOL:
      lua_pushboolean(L, value.toBool());
      return;
    case JSONObject::JST_DOUBLE:
      lua_pushnumber(L, value.toDouble());
      return;
  }
  throw std::runtime_error("JSON2LuaTable: type error");
}

JSONObject LuaTable2JSON(lua_State* L, int index) {
  // A relative index would shift with each push: with four values on the stack, -1 becomes 4.
  // Pseudo-indices stay as they are.
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  const int top = lua_gettop(L);
  try {
    return ValueToJSON(L, index, 0);
  } catch (...) {
    // A throw from a nested table leaves the keys and values of all outer levels behind.
    lua_settop(L, top);
    throw;
  }
}

}  // namespace Routelet
