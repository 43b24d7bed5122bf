#pragma once
// Session objects: the Lua userdata through which a Lua state reaches a
// session. The block holds only the Session pointer (one reference); the
// metatable is the module's environment table.

#include <lua.hpp>

class Session;

// Pushes a new session object whose pointer is null until the caller sets it.
// Made before any lock is taken, since it allocates.
Session** NewSessionObject(lua_State* L);

// The session of the session object at `index`, or null for anything else.
Session* ToSession(lua_State* L, int index);
// As ToSession, but anything else raises Lua's argument error with the text
// "Object is of the wrong type".
Session* CheckSession(lua_State* L, int index);

// Sets "__index", "__newindex", "__len", "__tostring", "__towatch" and
// "__gc" in the table on the top of the stack (the environment table).
void SetSessionMetamethods(lua_State* L);
