#include "TableProxy.h"

#include "ProtectedCall.h"
#include "Session.h"
#include "TableAccess.h"

#include <lgGuard.h>

const char kProxyTypeName[] = "5f3c9a2e-8b41-4d7a-9e06-c1b27d4f8a93";

namespace {

TableAccess CheckProxy(lua_State* L) {
  TableProxy* proxy = ToTableProxy(L, 1);
  if (!proxy || !proxy->session) luaL_argerror(L, 1, "Object is of the wrong type");
  return TableAccess{proxy->session, static_cast<int>(proxy->tableReference)};
}

bool IsKeyKind(int type) {
  return type == LUA_TBOOLEAN || type == LUA_TLIGHTUSERDATA || type == LUA_TNUMBER || type == LUA_TSTRING;
}

int ProxyIndex(lua_State* L) {
  const TableAccess table = CheckProxy(L);
  if (!IsKeyKind(lua_type(L, 2))) {
    lua_pushnil(L);
    return 1;
  }
  return ReadEntry(L, table, EntryKey{2, nullptr, 0});
}

int ProxyNewIndex(lua_State* L) {
  const TableAccess table = CheckProxy(L);
  const int keyType = lua_type(L, 2);
  if (!IsKeyKind(keyType)) return luaL_error(L, "Keys of type %s are not allowed", luaL_typename(L, 2));
  // A NaN key cannot be stored: refused here, before it could reach the
  // private state, where the error would end the process.
  if (keyType == LUA_TNUMBER && lua_tonumber(L, 2) != lua_tonumber(L, 2))
    return luaL_error(L, "table index is NaN");
  return WriteEntry(L, table, EntryKey{2, nullptr, 0}, 3);
}

int ProxyLen(lua_State* L) { return CountEntries(L, CheckProxy(L)); }

int ProxyToWatch(lua_State* L) { return CopyEntries(L, CheckProxy(L), CopyMode::kWatch); }

// The table stays referenced until the session's next locked operation: a
// collection can run inside an operation on another session, and waiting
// for this session's lock there could deadlock two threads crosswise.
int ProxyGc(lua_State* L) {
  TableProxy* proxy = static_cast<TableProxy*>(lua_touserdata(L, 1));
  if (proxy && proxy->session) {
    Session* session = proxy->session;
    proxy->session = nullptr;
    session->QueueFreeReference(static_cast<int>(proxy->tableReference));
    session->Release();
  }
  return 0;
}

// Pushes this state's proxy metatable, made on first need.
void PushProxyMetatable(lua_State* L) {
  lua_getfield(L, LUA_ENVIRONINDEX, kProxyTypeName);
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  SetWithRunner(L, "__index", LuaGate::Guarded<ProxyIndex>);
  SetWithRunner(L, "__newindex", LuaGate::Guarded<ProxyNewIndex>);
  SetWithRunner(L, "__len", LuaGate::Guarded<ProxyLen>);
  SetWithRunner(L, "__towatch", LuaGate::Guarded<ProxyToWatch>);
  lua_pushcfunction(L, ProxyGc);
  lua_setfield(L, -2, "__gc");
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_ENVIRONINDEX, kProxyTypeName);
}

}  // namespace

void MakeTableProxy(Session* session, lua_State* P, int index, lua_State* L) {
  lua_getfield(L, LUA_ENVIRONINDEX, "__ref__collector");
  lua_pushlightuserdata(L, const_cast<void*>(lua_topointer(P, index)));
  lua_rawget(L, -2);
  if (!lua_isnil(L, -1)) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  // Everything that can fail is done before the reference is taken; from
  // there on the proxy has its metatable, so its "__gc" gives it back.
  PushProxyMetatable(L);
  TableProxy* proxy = static_cast<TableProxy*>(lua_newuserdata(L, sizeof(TableProxy)));
  proxy->session = nullptr;
  proxy->tableReference = LUA_NOREF;
  lua_insert(L, -2);
  lua_setmetatable(L, -2);
  lua_pushvalue(P, index);
  proxy->tableReference = luaL_ref(P, LUA_REGISTRYINDEX);
  session->AddRef();
  proxy->session = session;
  lua_pushlightuserdata(L, const_cast<void*>(lua_topointer(P, index)));
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

TableProxy* ToTableProxy(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  lua_getfield(L, LUA_ENVIRONINDEX, kProxyTypeName);
  const bool isProxy = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return isProxy ? static_cast<TableProxy*>(lua_touserdata(L, index)) : nullptr;
}
