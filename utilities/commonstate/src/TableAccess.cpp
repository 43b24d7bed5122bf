/*
 * Moves entries between a caller's Lua state and a session's private state in two phases. A Locked
 * function opens a CSessionOperation, does the work and notes in an Outcome how it ended. The
 * public function calls Raise only after that scope has closed, since a Lua error thrown inside it
 * could skip the destructor that frees the lock and resets the private stack. Work that can raise
 * in the caller's state under the lock goes through CallProtected, whose error value waits on the
 * caller's stack for Raise.
 */
#include "TableAccess.h"

#include "CopyRules.h"
#include "LuaStackChecker.h"
#include "ProtectedCall.h"
#include "Session.h"
#include "SessionOperation.h"
#include "TableProxy.h"

namespace {

// What a locked step ends with; the Lua error, if any, is raised from it
// once the lock is gone.
struct Outcome {
  // kRaised means the error value is already on top of the caller's stack. The two refused kinds
  // also need typeName and context filled in, as Raise formats both.
  enum Kind { kDone, kRaised, kUserdata, kOtherProxy, kKeyRefused, kValueRefused };
  Kind kind = kDone;
  // Points at one of Lua's constant type names, so it outlives the operation that set it.
  const char* typeName = nullptr;
  ErrorContext context;
};

int Raise(lua_State* L, const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::kRaised:
      return lua_error(L);
    case Outcome::kUserdata:
      return luaL_error(L, "Assigning userdata values is forbidden");
    case Outcome::kOtherProxy:
      return luaL_error(L, "Assigning proxied tables to something other than itself is forbidden");
    case Outcome::kKeyRefused:
      return luaL_error(L, "failed to copy a key of type '%s' - %s", outcome.typeName, outcome.context.message);
    case Outcome::kValueRefused:
      return luaL_error(L, "failed to serialize a '%s' value - %s", outcome.typeName, outcome.context.message);
    default:
      return 0;
  }
}

// ---- reading

struct ReadTask {
  Session* session;
  lua_State* P;
};

// Pushes the private stack's top value on L by the proxy rule.
int PushPrivateTop(lua_State* L, void* context) {
  ReadTask* task = static_cast<ReadTask*>(context);
  ErrorContext refusal;
  // An error raised here ends in CallProtected, inside the lock's scope, and becomes kRaised.
  if (!CopyProxyValue(task->session, task->P, L, lua_gettop(task->P), refusal))
    return luaL_error(L, "failed to serialize a '%s' value", luaL_typename(task->P, -1));
  return 1;
}

// The operation's own pushes fit in the slots the private stack has at rest.
bool PushKey(lua_State* L, lua_State* P, const EntryKey& key, Outcome& outcome) {
  // The length goes along with the text, so a key with zero bytes in it arrives whole.
  if (key.text) {
    lua_pushlstring(P, key.text, key.length);
    return true;
  }
  if (CopyKey(L, P, key.index, outcome.context)) return true;
  outcome.kind = Outcome::kKeyRefused;
  outcome.typeName = luaL_typename(L, key.index);
  return false;
}

void LockedRead(lua_State* L, const TableAccess& table, const EntryKey& key, Outcome& outcome) {
  CSessionOperation operation(table.session, table.reference);
  CLuaStackChecker check(L, 1);
  lua_State* P = operation.P();
  if (!PushKey(L, P, key, outcome)) return;
  // The value takes the key's slot. With a registry table at index 1, the key and then its value
  // sit at 2; for the global table they sit at 1. Raw access runs no metamethod in the private
  // state.
  lua_rawget(P, operation.Table());
  const int type = lua_type(P, -1);
  // A missing entry is nil and takes this route. Strings and tables do not, because creating a
  // string or a proxy in L can run out of memory and raise.
  if (type == LUA_TNIL || type == LUA_TBOOLEAN || type == LUA_TNUMBER || type == LUA_TLIGHTUSERDATA) {
    PushPlainValue(P, L, -1, type);  // allocates nothing in L
    return;
  }
  ReadTask task{table.session, P};
  if (CallProtected(L, PushPrivateTop, &task, 0, 1) != 0) outcome.kind = Outcome::kRaised;
}

// ---- writing

struct WriteTask {
  lua_State* P;
  int table;
};

// Copies the caller's table (argument 1) into the private table under the
// key pushed there; a refusal is raised with its full text.
int StoreTable(lua_State* L, void* context) {
  WriteTask* task = static_cast<WriteTask*>(context);
  ErrorContext refusal;
  if (!CopyValue(L, task->P, 1, refusal))
    return luaL_error(L, "failed to serialize a '%s' value - %s", luaL_typename(L, 1), refusal.message);
  // Reached only once the whole copy exists, so a refusal halfway through a nested table leaves
  // the old entry in place.
  lua_rawset(task->P, task->table);
  return 0;
}

// A userdata may only be the proxy of the very table already stored there.
void LockedCheckSameTable(lua_State* L, const TableAccess& table, const EntryKey& key, const TableProxy* proxy,
                          Outcome& outcome) {
  CSessionOperation operation(table.session, table.reference);
  lua_State* P = operation.P();
  if (!PushKey(L, P, key, outcome)) return;
  lua_rawget(P, operation.Table());
  // The reference is a slot number in one session's registry. WriteEntry has already turned away
  // proxies of other sessions, whose number could name a different table here.
  lua_rawgeti(P, LUA_REGISTRYINDEX, static_cast<int>(proxy->tableReference));
  // Compares identity, not contents. On a match nothing is written, as the table is already stored
  // under this key.
  if (!lua_rawequal(P, -1, -2)) outcome.kind = Outcome::kOtherProxy;
}

void LockedWrite(lua_State* L, const TableAccess& table, const EntryKey& key, int valueIndex, int valueType,
                 Outcome& outcome) {
  CSessionOperation operation(table.session, table.reference);
  lua_State* P = operation.P();
  if (!PushKey(L, P, key, outcome)) return;
  if (IsPlainKind(valueType)) {
    PushPlainValue(L, P, valueIndex, valueType);
    lua_rawset(P, operation.Table());
    return;
  }
  if (valueType == LUA_TTABLE) {
    // Reading a deep table may grow the caller's stack, which allocates.
    WriteTask task{P, operation.Table()};
    // Passed as the call's one argument, so StoreTable finds it at index 1 whatever valueIndex
    // was.
    lua_pushvalue(L, valueIndex);
    if (CallProtected(L, StoreTable, &task, 1, 0) != 0) outcome.kind = Outcome::kRaised;
    return;
  }
  // On refusal the key stays on the private stack; the operation's destructor drops it.
  if (!CopyValue(L, P, valueIndex, outcome.context)) {
    outcome.kind = Outcome::kValueRefused;
    outcome.typeName = luaL_typename(L, valueIndex);
    return;
  }
  lua_rawset(P, operation.Table());
}

// ---- counting and copying

int CountTable(lua_State* P, int index) {
  int count = 0;
  lua_pushnil(P);
  // lua_next needs the key left on top, so only the value is popped; the last step removes the key
  // too. The index must be absolute or a pseudo-index, since pushes would shift a relative one. A
  // table {1, nil, 3} counts as 2.
  while (lua_next(P, index)) {
    ++count;
    lua_pop(P, 1);
  }
  return count;
}

struct CopyTask {
  Session* session;
  lua_State* P;
  int table;
  CopyMode mode;
};

// Builds the copy in a new table on L. Each round puts the copied key at result + 1 and the copied
// value at result + 2, while the originals sit at value - 1 and value on the private stack.
int CopyOut(lua_State* L, void* context) {
  CopyTask* task = static_cast<CopyTask*>(context);
  lua_State* P = task->P;
  lua_newtable(L);
  const int result = lua_gettop(L);
  lua_checkstack(P, 2);
  lua_pushnil(P);
  while (lua_next(P, task->table)) {
    const int value = lua_gettop(P);
    ErrorContext refusal;
    if (!CopyKey(P, L, value - 1, refusal)) {
      if (task->mode != CopyMode::kWatch)
        return luaL_error(L, "failed to serialize key of type '%s' - %s", luaL_typename(P, value - 1),
                          refusal.message);
      // Drops whatever the refused copy left, so the text lands in the key's slot. Two refused
      // keys of the same type get the same text, and the later entry replaces the earlier.
      lua_settop(L, result);
      lua_pushfstring(L, "key of type '%s'", luaL_typename(P, value - 1));
    }
    const bool copied = task->mode == CopyMode::kShallow ? CopyProxyValue(task->session, P, L, value, refusal)
                                                         : CopyValue(P, L, value, refusal);
    if (!copied) {
      if (task->mode != CopyMode::kWatch)
        return luaL_error(L, "failed to serialize a '%s' value - %s", luaL_typename(P, value), refusal.message);
      // Keeps the key at result + 1 and discards only a partly built value.
      lua_settop(L, result + 1);
      lua_pushfstring(L, "a '%s' value", luaL_typename(P, value));
    }
    lua_rawset(L, result);
    // Leaves just the key for lua_next: with the table at 1, key at 2 and value at 3, the top goes
    // back to 2.
    lua_settop(P, value - 1);
  }
  return 1;
}

void LockedCount(lua_State* L, const TableAccess& table) {
  CSessionOperation operation(table.session, table.reference);
  CLuaStackChecker check(L, 1);
  // Pushing a number allocates nothing in L, so no protected call is needed.
  lua_pushinteger(L, CountTable(operation.P(), operation.Table()));
}

void LockedCopy(lua_State* L, const TableAccess& table, CopyMode mode, Outcome& outcome) {
  CSessionOperation operation(table.session, table.reference);
  CLuaStackChecker check(L, 1);
  CopyTask task{table.session, operation.P(), operation.Table(), mode};
  // An error can stop CopyOut in the middle of its traversal; the operation still clears the key
  // and value left on the private stack.
  if (CallProtected(L, CopyOut, &task, 0, 1) != 0) outcome.kind = Outcome::kRaised;
}

}  // namespace

int ReadEntry(lua_State* L, const TableAccess& table, const EntryKey& key) {
  Outcome outcome;
  LockedRead(L, table, key, outcome);
  return outcome.kind == Outcome::kDone ? 1 : Raise(L, outcome);
}

int WriteEntry(lua_State* L, const TableAccess& table, const EntryKey& key, int valueIndex) {
  Outcome outcome;
  const int valueType = lua_type(L, valueIndex);
  // Light userdata is refused outright, because ToTableProxy accepts only full userdata.
  if (valueType == LUA_TUSERDATA || valueType == LUA_TLIGHTUSERDATA) {
    // Looked up before the lock is taken, because the lookup may allocate in L and raise.
    const TableProxy* proxy = ToTableProxy(L, valueIndex);
    if (!proxy)
      outcome.kind = Outcome::kUserdata;
    else if (proxy->session != table.session)
      outcome.kind = Outcome::kOtherProxy;
    else
      LockedCheckSameTable(L, table, key, proxy, outcome);
  } else {
    LockedWrite(L, table, key, valueIndex, valueType, outcome);
  }
  return outcome.kind == Outcome::kDone ? 0 : Raise(L, outcome);
}

int CountEntries(lua_State* L, const TableAccess& table) {
  LockedCount(L, table);
  return 1;
}

int CopyEntries(lua_State* L, const TableAccess& table, CopyMode mode) {
  Outcome outcome;
  LockedCopy(L, table, mode, outcome);
  return outcome.kind == Outcome::kDone ? 1 : Raise(L, outcome);
}
