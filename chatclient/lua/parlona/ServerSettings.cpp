/*
 * Turns the Lua settings table into the JSON configuration, one field at a time. Each reader
 * pushes the raw field and leaves the stack as it found it before it returns a value. An absent
 * text or number takes the default passed in; a bad one ends in FieldError, which blames the whole
 * table argument and names the field.
 */
#include "ServerSettings.h"

#include "ParlonaLua.h"

#include <lgTypeChecks.h>

#include <cstring>
#include <optional>
#include <string>

namespace Parlona {

namespace {

[[noreturn]] void FieldError(lua_State* L, int table, const char* field, const char* problem) {
  const std::string message = std::string("field '") + field + "': " + problem;
  LuaGate::argerror(L, table, message.c_str());
}

// Expects the offending value on top of the stack: its type name goes into the message before the
// pop.
[[noreturn]] void FieldTypeError(lua_State* L, int table, const char* field, const char* expected) {
  const std::string problem = std::string(expected) + " expected, got " + luaL_typename(L, -1);
  lua_pop(L, 1);
  FieldError(L, table, field, problem.c_str());
}

std::string ReadText(lua_State* L, int table, const char* field, const char* def) {
  RawField(L, table, field);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return def;
  }
  size_t length = 0;
  const char* text = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER
                         ? lua_tolstring(L, -1, &length)
                         : nullptr;
  if (!text) FieldTypeError(L, table, field, "string");
  // The one text setting, the server address, is used as a C text: a NUL
  // byte would cut it short and name another server.
  if (std::strlen(text) != length) {
    lua_pop(L, 1);
    FieldError(L, table, field, "contains a NUL byte");
  }
  // Copied before the pop: for a number, the converted text exists only in the stack slot.
  std::string value(text, length);
  lua_pop(L, 1);
  return value;
}

// A number cut to an integer toward zero, within [lowest, highest].
int ReadInteger(lua_State* L, int table, const char* field, int def, int lowest = -2147483647 - 1,
                int highest = 2147483647) {
  RawField(L, table, field);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return def;
  }
  if (!lua_isnumber(L, -1)) FieldTypeError(L, table, field, "number");
  // Cutting comes before the range check, so a port of -0.5 becomes 0 and passes, while 1e12 fits
  // no int and is refused.
  const std::optional<int> number = LuaGate::tointeger<int>(lua_tonumber(L, -1));
  lua_pop(L, 1);
  if (!number || *number < lowest || *number > highest) FieldError(L, table, field, "number out of range");
  return *number;
}

// Lua truth, with no type error: 0 and "false" switch the flag on, nil or a missing field leaves
// it off.
bool ReadFlag(lua_State* L, int table, const char* field) {
  RawField(L, table, field);
  const bool value = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return value;
}

}  // namespace

JSONObject ReadServerSettings(lua_State* L, int table) {
  const std::string server = ReadText(L, table, "server", "127.0.0.1");
  const int port = ReadInteger(L, table, "port", 1866, 0, 65535);  // a TCP port, not a wrapped one
  const int timeout = ReadInteger(L, table, "timeout", 15000);
  const bool keepAlive = ReadFlag(L, table, "keep_alive");
  int keepAliveInterval = 0;
  int keepAliveTime = 0;
  // With keep-alive off the two fields are not even read, so a wrong type there goes unnoticed and
  // both stay 0.
  if (keepAlive) {
    keepAliveInterval = ReadInteger(L, table, "keep_alive_interval", 3000);
    keepAliveTime = ReadInteger(L, table, "keep_alive_time", 0);
  }
  JSONObject configuration = JSONObject::MakeObject();
  configuration["Server"] = server;
  configuration["Port"] = port;
  configuration["ServerTimeout"] = timeout;
  configuration["EnableKeepAlive"] = keepAlive;
  configuration["KeepAliveInterval"] = keepAliveInterval;
  configuration["KeepAliveTime"] = keepAliveTime;
  return configuration;
}

}  // namespace Parlona
