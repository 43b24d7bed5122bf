#pragma once
// Table proxies: a caller's handle on a table inside a session, used in place
// of a copy. A proxy is a userdata holding the session (one reference on it)
// and a registry reference that keeps the table alive in the private state.
// Its metatable is kept in the module's environment table under
// kProxyTypeName, one per Lua state; within one state the proxy cache
// ("__ref__collector", weak) gives the same proxy for the same table while
// that proxy lives.

#include <lua.hpp>

class Session;

struct TableProxy {
  Session* session;
  lua_Integer tableReference;
};

extern const char kProxyTypeName[];

// Pushes on L the proxy of the table at `index` of the session's private
// state P (under the session's lock). Allocates in L: runs in a protected
// body of a module function.
void MakeTableProxy(Session* session, lua_State* P, int index, lua_State* L);

// The proxy at `index` when it is a table proxy of this Lua state, else null.
// May allocate: call it before taking any lock.
TableProxy* ToTableProxy(lua_State* L, int index);
