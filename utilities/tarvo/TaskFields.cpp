#include "TaskFields.h"

#include <luagate.h>

#include <climits>
#include <cmath>

namespace Tarvo {

namespace {

// Delays and lock time-outs are whole seconds that fit 32 bits.
const double kMaxSeconds = 4294967295.0;
// Beyond this a double no longer counts runs one by one.
const double kMaxTimes = 9007199254740992.0;

std::string TopText(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return std::string(text, length);
}

// The field's value on top of the stack.
void GetField(lua_State* L, int table, const char* name) {
  lua_pop(L, lua_gettop(L) > 2 ? lua_gettop(L) - 2 : 0);
  lua_getfield(L, table, name);
}

std::string CheckText(lua_State* L) {
  size_t length = 0;
  const char* text = LuaGate::checklstring(L, -1, &length);
  return std::string(text, length);
}

// A number of whole seconds (or runs) from `low` to `high`, the fraction cut off.
uint64_t CheckWhole(lua_State* L, const char* name, double value, double low, double high) {
  const double whole = std::trunc(value);
  if (!(whole >= low && whole <= high)) {
    const std::string lowText = std::to_string(static_cast<uint64_t>(low));
    const std::string highText = std::to_string(static_cast<uint64_t>(high));
    LuaGate::error(L, "'%s' must be from %s to %s", name, lowText.c_str(), highText.c_str());
  }
  return static_cast<uint64_t>(whole);
}

void CheckFieldType(lua_State* L, const char* name, int type) {
  if (lua_type(L, -1) != type)
    LuaGate::error(L, "'%s' must be a '%s' and not a '%s'", name, lua_typename(L, type),
                   luaL_typename(L, -1));
}

std::string TextField(lua_State* L, int table, const char* name) {
  lua_getfield(L, table, name);
  CheckFieldType(L, name, LUA_TSTRING);
  std::string text = TopText(L, -1);
  lua_pop(L, 1);
  return text;
}

// A name that libcurl takes as a C string: a zero byte would end it there and
// make it another user's name.
std::string NameField(lua_State* L, int table, const char* name) {
  std::string text = TextField(L, table, name);
  if (text.find('\0') != std::string::npos) LuaGate::error(L, "'%s' holds a NUL character", name);
  return text;
}

double NumberField(lua_State* L, int table, const char* name) {
  lua_getfield(L, table, name);
  CheckFieldType(L, name, LUA_TNUMBER);
  const double value = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return value;
}

bool IsLineSafe(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Entries with a text key, values in their text form; a line break or zero
// byte would let a value smuggle in header lines of its own.
void ReadNamedValues(lua_State* L, const char* name, CaselessMap<std::string>& values) {
  if (lua_isnil(L, -1)) return;
  CheckFieldType(L, name, LUA_TTABLE);
  const int table = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      const int type = lua_type(L, -1);
      if (type != LUA_TSTRING && type != LUA_TNUMBER)
        LuaGate::error(L, "'%s' entry '%s' must be a 'string' and not a '%s'", name,
                       lua_tostring(L, -2), luaL_typename(L, -1));
      lua_pushvalue(L, -1);  // converting a copy keeps lua_next's value intact
      std::string key = TopText(L, -3);
      std::string value = TopText(L, -1);
      if (!IsLineSafe(key) || !IsLineSafe(value))
        LuaGate::error(L, "'%s' entry '%s' holds a CR, LF or NUL character", name,
                       lua_tostring(L, -3));
      values[key] = std::move(value);
      // The key text of the first insertion stays; the value last read wins.
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
}

}  // namespace

TaskFields ReadTaskFields(lua_State* L) {
  TaskFields fields;
  LuaGate::checktype(L, 1, LUA_TTABLE);
  size_t queueLength = 0;
  const char* queue = LuaGate::optlstring(L, 2, "main", &queueLength);
  fields.queueName.assign(queue, queueLength);
  lua_settop(L, 2);

  GetField(L, 1, "data");
  if (lua_type(L, -1) == LUA_TSTRING) fields.data = TopText(L, -1);
  GetField(L, 1, "url");
  fields.url = CheckText(L);
  GetField(L, 1, "method");
  fields.method = CheckText(L);
  GetField(L, 1, "id");
  fields.id = CheckText(L);
  GetField(L, 1, "due_in");
  fields.dueIn = CheckWhole(L, "due_in", LuaGate::checknumber(L, -1), 0, kMaxSeconds);
  GetField(L, 1, "forever");
  fields.forever = !lua_isnil(L, -1);
  if (!fields.forever) {
    GetField(L, 1, "times");
    fields.times = CheckWhole(L, "times", LuaGate::checknumber(L, -1), 1, kMaxTimes);
  }
  GetField(L, 1, "headers");
  ReadNamedValues(L, "headers", fields.headers);
  GetField(L, 1, "cookies");
  ReadNamedValues(L, "cookies", fields.cookies);

  GetField(L, 1, "credentials");
  if (lua_istable(L, -1)) {
    const int table = lua_gettop(L);
    const std::string username = NameField(L, table, "username");
    const std::string vcc = NameField(L, table, "vcc");
    fields.credentials.password = TextField(L, table, "password");
    fields.credentials.username = username + "@" + vcc;
  }

  GetField(L, 1, "redis_data");
  if (!lua_isnil(L, -1)) {
    CheckFieldType(L, "redis_data", LUA_TTABLE);
    const int table = lua_gettop(L);
    fields.useLock = true;
    fields.redisHost = TextField(L, table, "host");
    const double port = NumberField(L, table, "port");
    fields.redisPort = port >= INT_MIN && port <= INT_MAX ? static_cast<int>(port) : -1;
    fields.lockName = TextField(L, table, "lock_name");
    fields.lockTimeout = CheckWhole(L, "lock_timeout", NumberField(L, table, "lock_timeout"), 1,
                                    kMaxSeconds);
    fields.redisPassword = TextField(L, table, "pwd");
  }
  lua_settop(L, 2);
  return fields;
}

}  // namespace Tarvo
