// require "norvikhost": the test host for busted specs, serving the Lua state
// that loads it.
//
//   local host = require "norvikhost"
//   host.install{}                      -- or {version = 2}, {api = "light"}, {norvik = false}
//   local wire = require "routewire.core"
//   ...
//   host.pump(100)                      -- calls made
//   host.pending(), host.errors()
//   host.freeport()                     -- a free loopback port for a server
#include "testing/FreeLoopbackPort.h"
#include "TestHost.h"
#include "lgGuard.h"
#include "luagate.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kHostKey = "norvikhost.host";

// The state's host, created on first need and closed when the state closes.
Norvik::CTestHost* Host(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kHostKey);
  auto* slot = static_cast<Norvik::CTestHost**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (slot) return *slot;
  slot = static_cast<Norvik::CTestHost**>(lua_newuserdata(L, sizeof(Norvik::CTestHost*)));
  *slot = nullptr;
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, [](lua_State* state) -> int {
    auto* host = static_cast<Norvik::CTestHost**>(lua_touserdata(state, 1));
    delete *host;
    *host = nullptr;
    return 0;
  });
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kHostKey);
  *slot = new Norvik::CTestHost(L);
  return *slot;
}

int Install(lua_State* L) {
  Norvik::CTestHost::CInstall how;
  if (!lua_isnoneornil(L, 1)) {
    LuaGate::checktype(L, 1, LUA_TTABLE);
    lua_getfield(L, 1, "version");
    if (!lua_isnil(L, -1)) {
      // Cut to 32 bits, 2^32 + 1 would pass for version 1.
      const lua_Number version = LuaGate::checknumber(L, -1);
      const std::optional<int32_t> whole = LuaGate::tointeger<int32_t>(version);
      if (!whole) LuaGate::argerror(L, 1, ("field 'version': " + LuaGate::rangemessage<int32_t>(version)).c_str());
      how.version = *whole;
    }
    lua_getfield(L, 1, "api");
    static const char* const s_apis[] = {"full", "missing", "light", "short", nullptr};
    how.api = static_cast<Norvik::CTestHost::CInstall::Api>(LuaGate::checkoption(L, -1, "full", s_apis));
    lua_getfield(L, 1, "norvik");
    how.norvik = lua_isnil(L, -1) || lua_toboolean(L, -1);
    lua_settop(L, 1);
  }
  Host(L)->Install(how);
  return 0;
}

int Pump(lua_State* L) {
  // A wait beyond the int range is its end: math.huge waits the longest, not 0 ms.
  const int waitMs = LuaGate::optclampedinteger<int>(L, 1, 0);
  lua_pushinteger(L, Host(L)->Pump(waitMs));
  return 1;
}

int Pending(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(Host(L)->Pending()));
  return 1;
}

int Errors(lua_State* L) {
  const std::vector<std::string> errors = Host(L)->TakeErrors();
  lua_createtable(L, static_cast<int>(errors.size()), 0);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    lua_pushlstring(L, errors[i].data(), errors[i].size());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int FreePort(lua_State* L) {
  lua_pushinteger(L, FreeLoopbackPort());
  return 1;
}

const luaL_Reg s_functions[] = {{"install", LuaGate::Guarded<Install>},
                                {"pump", LuaGate::Guarded<Pump>},
                                {"pending", LuaGate::Guarded<Pending>},
                                {"errors", LuaGate::Guarded<Errors>},
                                {"freeport", LuaGate::Guarded<FreePort>},
                                {nullptr, nullptr}};

int OpenModule(lua_State* L) {
  LuaGate::InitializeBridge(L, "norvikhost", s_functions);
  return 1;
}

}  // namespace

LUAGATE_MODULE_ENTRY luaopen_norvikhost(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
