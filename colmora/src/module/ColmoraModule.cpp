// Entry of the Cassandra module "colmora": six consistency-level constants,
// the module functions seed and compose, the nine classes and the load count.
// Nothing connects at load; pools are made on first use and kept to the end
// of the process, so the last unload releases nothing.
#include "connection/CassandraConnection.h"
#include "common/ColmoraException.h"
#include "common/Conversion.h"
#include "results/Column.h"
#include "results/Composite.h"
#include "results/RangeSlices.h"
#include "results/SuperColumn.h"
#include "schema/Definitions.h"

#include <libcassandra/composite.h>
#include <libcassandra/exceptions.h>
#include <luagate.h>

#include <atomic>
#include <climits>

namespace Colmora {

namespace {

std::atomic<int32_t> s_initializationCount{0};

// Fails soft, as seed and compose do: nil and the message.
int PushFailure(lua_State* L, const char* message) {
  lua_pushnil(L);
  lua_pushstring(L, message);
  return 2;
}

// seed(host, port [, poolName]): adds a server to a pool (the default pool
// unless the name is a string).
int seed(lua_State* L) {
  const int hostType = lua_type(L, 1);
  if ((hostType != LUA_TSTRING && hostType != LUA_TNUMBER) || !lua_isnumber(L, 2))
    return PushFailure(L, "to seed you must provide host and port of a cassandra instance");
  const std::string host = lua_tostring(L, 1);
  // Outside the int range the pool refuses the port as it refuses 0.
  const lua_Number port = lua_tonumber(L, 2);
  const int portNumber = port >= 1 && port <= INT_MAX ? static_cast<int>(port) : 0;
  const std::string poolName = lua_type(L, 3) == LUA_TSTRING ? BytesAt(L, 3) : std::string();
  try {
    CCassandraConnection::SeedPool(poolName, host, portNumber);
  } catch (const libcassandra::PoolException& e) {
    return PushFailure(L, e.what());
  }
  lua_pushboolean(L, 1);
  return 1;
}

// compose(...): a composite value of the arguments, strings as bytes and
// numbers as LongType integers.
int compose(lua_State* L) {
  libcassandra::CompositeBuilder builder;
  const int count = lua_gettop(L);
  for (int position = 1; position <= count; ++position) {
    const int type = lua_type(L, position);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
      lua_pushnil(L);
      lua_pushfstring(L, "unsupported type of parameter: %d", position);
      return 2;
    }
    try {
      if (type == LUA_TSTRING)
        builder.add(BytesAt(L, position));
      else
        builder.add(ToInt64(lua_tonumber(L, position)));
    } catch (const libcassandra::CompositeException& e) {
      return PushFailure(L, e.what());
    }
  }
  lua_pushlstring(L, builder.to_string().data(), builder.to_string().size());
  return 1;
}

void export_constants(lua_State* L) {
  static const struct {
    const char* name;
    int level;
  } s_levels[] = {{"CONSISTENCY_LEVEL_ONE", 1},         {"CONSISTENCY_LEVEL_QUORUM", 2},
                  {"CONSISTENCY_LEVEL_LOCAL_QUORUM", 3}, {"CONSISTENCY_LEVEL_EACH_QUORUM", 4},
                  {"CONSISTENCY_LEVEL_ALL", 5},          {"CONSISTENCY_LEVEL_ANY", 6}};
  for (const auto& level : s_levels) {
    lua_pushinteger(L, level.level);
    lua_setfield(L, -2, level.name);
  }
}

int module_cleanup(lua_State*) {
  --s_initializationCount;
  return 0;
}

// No C++ object lives in this frame, so the bridge's Lua errors may pass.
int OpenModule(lua_State* L) {
  LuaGate::InitializeBridge(L, "colmora", nullptr);
  export_constants(L);
  lua_pushcfunction(L, LuaGate::Guarded<seed>);
  lua_setfield(L, -2, "seed");
  lua_pushcfunction(L, LuaGate::Guarded<compose>);
  lua_setfield(L, -2, "compose");
  CCassandraConnection::Register(L, true);
  KeyspaceDefinition::Register(L, true);
  CColumnFamilyDefinition::Register(L, true);
  CColumnDefinition::Register(L, true);
  CColumn::Register(L, true);
  SuperColumn::Register(L, true);
  RangeSlices::Register(L, true);
  SuperRangeSlices::Register(L, true);
  CComposite::Register(L, true);
  ++s_initializationCount;
  lua_newuserdata(L, 0);
  lua_newtable(L);
  lua_pushcfunction(L, module_cleanup);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, "__dummy_userdata");
  return 1;
}

}  // namespace

}  // namespace Colmora

LUAGATE_MODULE_ENTRY luaopen_colmora(lua_State* L) { return LuaGate::Guarded<Colmora::OpenModule>(L); }
