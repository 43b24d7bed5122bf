// The functions the host calls on its Lua thread, and the reply closure.
// Each does its C++ work in a step that returns before Lua code is called, so
// a Lua error raised by a callback or a handler passes no C++ object or lock
// on its way to the host.
#include "IRLink.h"
#include "ModuleEntry.h"
#include "ReplyRecords.h"

#include <optional>
#include <string>

namespace RouteWire {

namespace {

// Leaves the callback and its arguments on the stack and gives their count,
// or -1 when there is nothing to call. Only a record this module listed for
// this Lua state, under this key, is taken: its reference is released and the
// record freed here.
int PrepareCallback(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    // No record is listed under a key that no int holds.
    const std::optional<int> key = LuaGate::tointeger<int>(LuaGate::checknumber(L, 1));
    if (!key) return -1;
    std::unique_ptr<CReplyRecord> record = TakeRecord(lua_touserdata(L, 2), *key, lua_topointer(L, LUA_REGISTRYINDEX));
    if (!record) return -1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, record->callbackRef);
    luaL_unref(L, LUA_REGISTRYINDEX, record->callbackRef);
    if (!lua_isfunction(L, -1)) {
      lua_pop(L, 1);
      return -1;
    }
    lua_pushboolean(L, record->success);
    lua_pushnumber(L, static_cast<lua_Number>(record->commandId));
    lua_pushlstring(L, record->response.data(), record->response.size());
    return 3;
  });
}

// The reply closure: upvalues are the link (light userdata) and the key.
// Once the command is answered (or the link gone) a call does nothing,
// whatever it is given; before that its argument must be a string.
int AsyncReply(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    void* link = lua_touserdata(L, lua_upvalueindex(1));
    const int key = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    if (!IRLink::PushLive(L, link)) return 0;
    lua_pop(L, 1);
    IRLink* live = static_cast<IRLink*>(link);
    if (!live->AwaitsReply(key)) return 0;
    size_t length = 0;
    const char* text = LuaGate::checklstring(L, 1, &length);
    NNetwork::ReplyFunction reply;
    if (live->TakeReply(key, reply) && reply) reply(std::string(text, length));
    return 0;
  });
}

// Leaves "_handle_callbacks", the command text and the reply closure on the
// stack (true), or nothing to call (false).
bool PrepareCommand(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    // No command is numbered with a key that no int holds.
    const std::optional<int> key = LuaGate::tointeger<int>(LuaGate::checknumber(L, 1));
    if (!key) return 0;
    void* link = lua_touserdata(L, 2);
    if (!IRLink::PushLive(L, link)) return 0;
    std::string command;
    if (!static_cast<IRLink*>(link)->TakeCommand(*key, command)) return 0;
    lua_getfenv(L, -1);
    lua_getfield(L, -1, "_handle_callbacks");
    if (!lua_isfunction(L, -1)) return 0;
    lua_pushlstring(L, command.data(), command.size());
    lua_pushlightuserdata(L, link);
    lua_pushinteger(L, *key);
    lua_pushcclosure(L, AsyncReply, 2);
    return 1;
  }) != 0;
}

}  // namespace

int CallbackFunction(lua_State* L) {
  const int nargs = PrepareCallback(L);
  if (nargs >= 0) lua_call(L, nargs, 0);
  lua_pushboolean(L, 1);
  return 1;
}

int CommandCallback(lua_State* L) {
  const int top = lua_gettop(L);
  if (PrepareCommand(L)) lua_call(L, 2, 1);
  lua_settop(L, top);
  return 0;
}

}  // namespace RouteWire
