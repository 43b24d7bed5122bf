/*
 * Helpers that move data between Lua and the chat module: they read fields, refuse names that C
 * strings would cut short, convert JSON both ways and build user ids. The conversions are not
 * mirror images: JSON2LuaTable follows nested values, while LuaTableToJson takes one level of
 * string keys. Bad input mostly ends in a raised error or an exception, not in a result to test.
 */
#include "ParlonaLua.h"

#include "LuaJSON.h"

#include <lgTypeChecks.h>

#include <climits>
#include <cstring>
#include <stdexcept>

namespace Parlona {

// The null ends the list for checkoption. Callers index this same array with its answer and name
// "normal" as the default, so that entry must stay.
const char* const g_session_roles[] = {"normal", "monitor", "coach", "ninja", nullptr};

namespace {

const char* const kExcludedKeys[] = {"user_id", "user_name", "display_name", "vcc", "user_type"};

}  // namespace

// Pushing the name shifts relative indexes by one, so table must be an absolute or pseudo-index.
// Metamethods don't run.
void RawField(lua_State* L, int table, const char* name) {
  lua_pushstring(L, name);
  lua_rawget(L, table);
}

int check_field(lua_State* L, int table, const char* field, int type) {
  // Makes a relative index absolute before anything is pushed: with 5 values on the stack, -1
  // becomes 5. Pseudo-indexes are left alone.
  if (table < 0 && table > LUA_REGISTRYINDEX) table = lua_gettop(L) + table + 1;
  RawField(L, table, field);
  if (lua_type(L, -1) == type) return 1;
  const char* found = luaL_typename(L, -1);
  lua_pop(L, 1);
  LuaGate::error(L, "'%s' must be a '%s' and not a '%s'", field, lua_typename(L, type), found);
}

const char* CheckName(lua_State* L, int narg) {
  size_t length = 0;
  const char* text = LuaGate::checklstring(L, narg, &length);
  // The bytes "ab", NUL, "c" have length 4 but strlen 2; code reading a C string would silently
  // stop at "ab".
  if (std::strlen(text) != length) LuaGate::argerror(L, narg, "contains a NUL byte");
  return text;
}

// The value must already be a string on top of the stack; it stays there if it passes.
void CheckNameField(lua_State* L, const char* field) {
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  if (std::strlen(text) == length) return;
  lua_pop(L, 1);
  LuaGate::error(L, "'%s' contains a NUL byte", field);
}

bool IsExcludedKey(const std::string& key) {
  for (const char* excluded : kExcludedKeys)
    if (key == excluded) return true;
  return false;
}

void JSON2LuaTable(lua_State* L, const JSONObject& value) {
  switch (value.GetType()) {
    case JSONObject::JST_NULL:
      lua_pushnil(L);
      return;
    case JSONObject::JST_OBJ:
      // A key, a value and the table itself: refuse rather than write past the stack.
      LuaGate::checkstack(L, 3, "JSON2LuaTable: nesting too deep");
      lua_newtable(L);
      for (const JSONObject::Member& member : value) {
        lua_pushlstring(L, member.first.data(), member.first.size());
        Parlona::JSON2LuaTable(L, *member.second);
        lua_rawset(L, -3);
      }
      return;
    case JSONObject::JST_ARRAY: {
      LuaGate::checkstack(L, 3, "JSON2LuaTable: nesting too deep");
      lua_newtable(L);
      const size_t size = value.Size();
      for (size_t i = 0; i < size; ++i) {
        Parlona::JSON2LuaTable(L, value[static_cast<int>(i)]);
        // Lua positions start at 1 and a null leaves a gap: [7,null,9] gives t[1]=7 and t[3]=9.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      return;
    }
    case JSONObject::JST_STRING: {
      const std::string& text = value.GetText();
      lua_pushlstring(L, text.data(), text.size());
      return;
    }
    case JSONObject::JST_INT:
      // Whole 64-bit value: a 32-bit cut would corrupt (or refuse) ids and
      // millisecond times that chat events carry.
      if (value.IsUnsigned())
        lua_pushnumber(L, static_cast<lua_Number>(value.toUInt64()));
      else
        lua_pushnumber(L, static_cast<lua_Number>(value.toInt64()));
      return;
    case JSONObject::JST_DOUBLE:
      lua_pushnumber(L, value.toDouble());
      return;
    case JSONObject::JST_BOOL:
      lua_pushboolean(L, value.toBool());
      return;
  }
  throw std::runtime_error("JSON2LuaTable: type error");
}

JSONObject LuaTableToJson(lua_State* L, int index) {
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  JSONObject object = JSONObject::MakeObject();
  lua_pushnil(L);
  while (lua_next(L, index)) {
    // Array entries and nested tables are left out. Booleans and numbers keep their JSON type,
    // unlike in CreateSession.
    if (lua_type(L, -2) == LUA_TSTRING) {
      size_t length = 0;
      const char* key = lua_tolstring(L, -2, &length);
      const std::string name(key, length);
      switch (lua_type(L, -1)) {
        case LUA_TBOOLEAN:
          object[name] = JSONObject(lua_toboolean(L, -1) != 0);
          break;
        case LUA_TNUMBER:
          object[name] = JSONObject(static_cast<double>(lua_tonumber(L, -1)));
          break;
        case LUA_TSTRING: {
          size_t textLength = 0;
          const char* text = lua_tolstring(L, -1, &textLength);
          object[name] = JSONObject(text, textLength);
          break;
        }
        default:
          break;
      }
    }
    lua_pop(L, 1);
  }
  return object;
}

void PushJsonText(lua_State* L, const std::string& text) {
  if (!::JSONText2LuaTable(L, text.c_str(), text.size(), true)) {
    // The message is copied before the pop, because Lua may collect the string once it leaves the
    // stack.
    const std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    throw std::runtime_error(message);
  }
}

void PushErrorTable(lua_State* L, const char* exceptionText) {
  PushJsonText(L, exceptionText);
}

ByteStr::CBString MakeUserId(const char* userName, const char* vcc) {
  // One copy of each part: a large name or VCC is not formatted twice over.
  const size_t nameLength = std::strlen(userName);
  const size_t vccLength = std::strlen(vcc);
  // What passes adds up to at most INT_MAX - 2, so the '@' and a closing NUL still fit an int.
  if (nameLength + vccLength >= static_cast<size_t>(INT_MAX) - 1) throw std::runtime_error("user id too long");
  // Fills the whole id with '@', then overwrites all but one: 'ann' and 'acme' give 8 characters,
  // and index 3 keeps its '@' for 'ann@acme'.
  ByteStr::CBString id('@', static_cast<int>(nameLength + 1 + vccLength));
  std::memcpy(id.data, userName, nameLength);
  std::memcpy(id.data + nameLength + 1, vcc, vccLength);
  return id;
}

int luaB_next(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // A call with the table alone gets nil as its key, which starts the traversal.
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

}  // namespace Parlona
