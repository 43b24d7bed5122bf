/*
 * Gives Lua code a userdata handle on a session and the metamethods behind it. The running
 * function's environment table doubles as the metatable, so recognising a session object takes one
 * raw comparison. The entry metamethods check argument 1, wrap its session as the global table and
 * pass the work to the TableAccess functions.
 */
#include "SessionObject.h"

#include "ProtectedCall.h"
#include "Session.h"
#include "TableAccess.h"

#include <lgGuard.h>

Session** NewSessionObject(lua_State* L) {
  Session** object = static_cast<Session**>(lua_newuserdata(L, sizeof(Session*)));
  *object = nullptr;
  // The pointer is already null here, so a collection before the caller fills it in releases
  // nothing.
  lua_pushvalue(L, LUA_ENVIRONINDEX);
  lua_setmetatable(L, -2);
  return object;
}

Session* ToSession(lua_State* L, int index) {
  // lua_getmetatable pushes nothing when it returns 0, so this early return leaves the stack
  // balanced.
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  const bool isSession = lua_rawequal(L, -1, LUA_ENVIRONINDEX);
  lua_pop(L, 1);
  return isSession ? *static_cast<Session**>(lua_touserdata(L, index)) : nullptr;
}

Session* CheckSession(lua_State* L, int index) {
  Session* session = ToSession(L, index);
  if (!session) luaL_argerror(L, index, "Object is of the wrong type");
  return session;
}

namespace {

TableAccess Globals(lua_State* L) { return TableAccess{CheckSession(L, 1), LUA_NOREF}; }

int SessionIndex(lua_State* L) {
  const TableAccess globals = Globals(L);
  EntryKey key{2, nullptr, 0};
  // So s[10] and s['10'] name the same entry. The string stays at stack index 2 during the call,
  // which keeps the pointer valid.
  key.text = lua_tolstring(L, 2, &key.length);  // a number key becomes its text
  if (!key.text) return luaL_typerror(L, 2, "string");
  return ReadEntry(L, globals, key);
}

int SessionNewIndex(lua_State* L) {
  const TableAccess globals = Globals(L);
  EntryKey key{2, nullptr, 0};
  key.text = lua_tolstring(L, 2, &key.length);  // null for anything but a string or a number
  if (!key.text) return luaL_error(L, "non-string keys are not handled");
  return WriteEntry(L, globals, key, 3);
}

int SessionLen(lua_State* L) { return CountEntries(L, Globals(L)); }

int SessionToString(lua_State* L) {
  lua_pushfstring(L, "Session '%s'", CheckSession(L, 1)->GetId().c_str());
  return 1;
}

int SessionToWatch(lua_State* L) { return CopyEntries(L, Globals(L), CopyMode::kWatch); }

int SessionGc(lua_State* L) {
  Session** object = static_cast<Session**>(lua_touserdata(L, 1));
  if (object && *object) {
    // Cleared before Release, so a second run on the same object gives nothing back twice.
    Session* session = *object;
    *object = nullptr;
    session->Release();
  }
  return 0;
}

}  // namespace

void SetSessionMetamethods(lua_State* L) {
  SetWithRunner(L, "__index", LuaGate::Guarded<SessionIndex>);
  SetWithRunner(L, "__newindex", LuaGate::Guarded<SessionNewIndex>);
  SetWithRunner(L, "__len", LuaGate::Guarded<SessionLen>);
  SetWithRunner(L, "__tostring", LuaGate::Guarded<SessionToString>);
  SetWithRunner(L, "__towatch", LuaGate::Guarded<SessionToWatch>);
  lua_pushcfunction(L, SessionGc);
  lua_setfield(L, -2, "__gc");
}
