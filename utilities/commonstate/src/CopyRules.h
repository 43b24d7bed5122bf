#pragma once
// How values cross between a caller's Lua state and a session's private
// state. Each rule pushes exactly one value on the destination and returns
// true, or returns false with the refusal text in the context (and may leave
// partial values on either stack: the caller puts both stacks back).
//
//   value kind      CopyKey            CopyValue          CopyProxyValue
//   nil, boolean, light userdata, number, string: the same value (strings
//                   byte for byte, zero bytes kept) under every rule
//   table           deep copy          deep copy          table proxy
//   function        refused            nil                refused (no text)
//   userdata        refused            nil                refused (no text)
//   thread          refused            nil                refused (no text)
//   other (cdata)   refused            refused            refused (no text)

#include <lua.hpp>

class Session;

struct ErrorContext {
  const char* message = "";
};

bool CopyKey(lua_State* from, lua_State* to, int index, ErrorContext& context);
bool CopyValue(lua_State* from, lua_State* to, int index, ErrorContext& context);
// From the session's private state to a caller's state; runs in a function
// of the module (the proxy cache and metatable are in its environment).
bool CopyProxyValue(Session* session, lua_State* from, lua_State* to, int index, ErrorContext& context);

// A new table on `to` with every entry of the table at `index` of `from`,
// keys by CopyKey and values by CopyValue (an entry whose value comes out
// nil is left out). No metatable, no cycle detection: a table that reaches
// itself is refused once a stack cannot grow any more.
bool CopyTable(lua_State* from, lua_State* to, int index, ErrorContext& context);

// Pushes a value of a plain kind (below) as every rule copies it; the
// destination has room for it.
void PushPlainValue(lua_State* from, lua_State* to, int index, int type);

// True for the kinds that every rule copies as they are.
inline bool IsPlainKind(int type) {
  return type == LUA_TNIL || type == LUA_TBOOLEAN || type == LUA_TLIGHTUSERDATA || type == LUA_TNUMBER ||
         type == LUA_TSTRING;
}
