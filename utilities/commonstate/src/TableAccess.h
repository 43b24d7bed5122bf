#pragma once
// Reading, writing, counting and copying the entries of a table of a session
// (its global table, or a table that a proxy stands for) from a caller's Lua
// state. Each runs under the session's lock and puts the private stack back
// as it found it; Lua errors are raised only after the lock is left, so a
// refused write leaves the session as it was. Called from functions whose
// upvalue 1 is ProtectedRunner.

#include <lua.hpp>

class Session;

struct TableAccess {
  Session* session;
  int reference;  // in the private registry; LUA_NOREF: the session's global table
};

// The key of an entry: the value at `index` of the caller's stack, copied by
// the key rule; or, when `text` is set, that text (a session's keys).
struct EntryKey {
  int index;
  const char* text;
  size_t length;
};

// Pushes the entry under the key by the proxy rule (a table gives its proxy).
int ReadEntry(lua_State* L, const TableAccess& table, const EntryKey& key);

// Sets the entry: the key by the key rule, the value by the value rule; a
// userdata value is accepted only as the proxy of the table already there.
int WriteEntry(lua_State* L, const TableAccess& table, const EntryKey& key, int valueIndex);

// Pushes the number of entries, counted by traversal.
int CountEntries(lua_State* L, const TableAccess& table);

// kDeep: a plain table all the way down. kShallow: tables become proxies.
// kWatch: as kDeep, but refusals become texts instead of errors.
enum class CopyMode { kDeep, kShallow, kWatch };
int CopyEntries(lua_State* L, const TableAccess& table, CopyMode mode);
