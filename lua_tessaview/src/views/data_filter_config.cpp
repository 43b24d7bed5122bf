#include "data_filter_config.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "lgTypeChecks.h"
#include "request_helpers.h"

namespace NTessaview {

namespace {

// The field's value is read and popped; no object lives across a Lua call.
void ReadText(lua_State* L, int table, const char* field, std::string& out) {
  check_field(L, table, field, LUA_TSTRING);
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  out.assign(text, length);
  lua_pop(L, 1);
}

void ReadInteger(lua_State* L, int table, const char* field, int& out) {
  check_field(L, table, field, LUA_TNUMBER);
  const lua_Number number = lua_tonumber(L, -1);
  lua_pop(L, 1);
  const std::optional<int> whole = LuaGate::tointeger<int>(number);
  if (!whole) throw std::invalid_argument(std::string("'") + field + "': " + LuaGate::rangemessage<int>(number));
  out = *whole;
}

// The wait between polling cycles, in milliseconds: 0 or less would spin the
// polling thread, and beyond a day the store would look dead (and larger
// values would not even fit the wait). NaN fails both comparisons.
void ReadFetchInterval(lua_State* L, int table, int& out) {
  check_field(L, table, "fetchInterval", LUA_TNUMBER);
  const lua_Number interval = lua_tonumber(L, -1);
  lua_pop(L, 1);
  if (!(interval >= 1 && interval <= 86400000))
    throw std::invalid_argument(
        "'fetchInterval' must be a number of milliseconds from 1 to 86400000");
  out = static_cast<int>(interval);
}

// "host", "port" and "pwd" of a Redis server table at `table`.
void ReadRedis(lua_State* L, int table, Address& out) {
  ReadText(L, table, "host", out.IP);
  ReadInteger(L, table, "port", out.port);
  ReadText(L, table, "pwd", out.pwd);
}

// Every value of the list table on top of the stack, in traversal order;
// `read` fills one address from the entry table at the given index.
template <typename ReadEntry>
void ReadList(lua_State* L, std::vector<Address>& out, ReadEntry read) {
  const int list = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, list)) {
    out.emplace_back();
    read(lua_gettop(L), out.back());
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

}  // namespace

void ReadConfiguration(lua_State* L, int config, DataFilterConfiguration& out) {
  ReadText(L, config, "cluster", out.cluster);
  ReadFetchInterval(L, config, out.fetchInterval);

  check_field(L, config, "redis", LUA_TTABLE);
  ReadRedis(L, lua_gettop(L), out.redis);
  lua_pop(L, 1);

  lua_getfield(L, config, "agentRedis");
  if (lua_istable(L, -1))
    ReadRedis(L, lua_gettop(L), out.agentRedis);
  else
    out.agentRedis = out.redis;
  lua_pop(L, 1);

  check_field(L, config, "elasticSearch", LUA_TTABLE);
  ReadList(L, out.elasticSearch, [L](int entry, Address& address) {
    ReadText(L, entry, "host", address.IP);
    ReadInteger(L, entry, "port", address.port);
    ReadText(L, entry, "userId", address.user);
    ReadText(L, entry, "userPwd", address.pwd);
  });

  auto hostAndPort = [L](int entry, Address& address) {
    ReadText(L, entry, "host", address.IP);
    ReadInteger(L, entry, "port", address.port);
  };
  check_field(L, config, "cassandra", LUA_TTABLE);
  ReadList(L, out.cassandra, hostAndPort);

  check_field(L, config, "timeServers", LUA_TTABLE);
  ReadList(L, out.timeServers, [L](int entry, Address& address) {
    ReadText(L, entry, "IP", address.IP);
    ReadInteger(L, entry, "port", address.port);
  });

  lua_getfield(L, config, "outboundengineservice");
  if (lua_istable(L, -1))
    ReadList(L, out.outboundEngines, hostAndPort);
  else
    lua_pop(L, 1);
}

}  // namespace NTessaview
