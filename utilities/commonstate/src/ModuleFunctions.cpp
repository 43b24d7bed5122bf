/*
 * Implements the module's Lua functions on top of the registry and the session objects. Lookups
 * put a referenced session into a userdata made beforehand, and failures that a script may expect
 * come back as nil or false with a text. Stats and Enum build their tables under a lock through
 * CallProtected and raise an error only after the lock is left, while OverallStats gathers plain
 * numbers under the locks and builds its table afterwards.
 */
#include "ModuleFunctions.h"

#include "LuaStackChecker.h"
#include "ProtectedCall.h"
#include "Registry.h"
#include "SessionObject.h"
#include "SessionOperation.h"
#include "TableAccess.h"
#include "TableProxy.h"

#include <lgGuard.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A Lua number as a time-out in seconds: cut to a 32-bit integer, out-of-range
// values clamped, NaN none.
int64_t ToTimeout(lua_Number seconds) {
  // NaN is the only value unequal to itself; it must go first because it fails both range tests
  // below and would reach the cast. Otherwise 2.9 gives 2 and 1e10 gives INT32_MAX.
  if (seconds != seconds) return 0;
  if (seconds >= INT32_MAX) return INT32_MAX;
  if (seconds <= INT32_MIN) return INT32_MIN;
  return static_cast<int64_t>(seconds);
}

// A Lua number as a session number (truncated); false when no 64-bit integer
// holds it.
bool ToSessionNumber(lua_Number value, int64_t* number) {
  // The limits lie just inside the 64-bit range of about 9.223e18, since casting a number outside
  // it is undefined. Written as a negated range so that NaN, which fails both comparisons, is
  // refused too.
  if (!(value > -9.2e18 && value < 9.2e18)) return false;
  *number = static_cast<int64_t>(value);
  return true;
}

// A number, or a text that reads as one to its end. Lua 5.1 reads a text only
// up to its first zero byte, so without the length test "7\0x" would stand
// for the numbered session 7 instead of the keyed session "7\0x".
bool IsNumberKey(lua_State* L, int key) {
  // Real numbers return before lua_tolstring, which would change the argument itself into a
  // string.
  if (lua_type(L, key) == LUA_TNUMBER) return true;
  size_t length = 0;
  const char* text = lua_tolstring(L, key, &length);
  return lua_isnumber(L, key) && std::strlen(text) == length;
}

// Pushes nil and the text. The integer is printed when there is one, so key 7.9 is reported as
// '7', the number looked up; a key out of range, such as 1e19, is printed as the Lua number.
int PushNotBound(lua_State* L, bool hasNumber, int64_t number, lua_Number value) {
  char text[32];
  if (hasNumber)
    std::snprintf(text, sizeof text, "%" PRId64, number);
  else
    std::snprintf(text, sizeof text, "%.14g", value);
  lua_pushnil(L);
  lua_pushfstring(L, "no session bound to key '%s'", text);
  return 2;
}

// A string first argument makes a keyed session with the time-out second; otherwise the time-out
// comes first. Returns the session object and its key or number.
int Create(lua_State* L) {
  const bool keyed = lua_type(L, 1) == LUA_TSTRING;
  const int64_t timeout = ToTimeout(luaL_optnumber(L, keyed ? 2 : 1, 0));
  // The object is made before the session: if its allocation raises a Lua error, no session has
  // been registered and no reference is lost.
  Session** object = NewSessionObject(L);
  if (keyed) {
    size_t length = 0;
    const char* key = lua_tolstring(L, 1, &length);
    *object = Registry::CreateKeyed(std::string(key, length), timeout);
    if (!*object) {
      // The empty object stays below these two values and is not returned, as Lua takes only the
      // top two.
      lua_pushnil(L);
      lua_pushfstring(L, "session already bound to key '%s'", key);
      return 2;
    }
    lua_pushvalue(L, 1);
    return 2;
  }
  int64_t number = 0;
  *object = Registry::CreateNumbered(timeout, &number);
  lua_pushnumber(L, static_cast<lua_Number>(number));
  return 2;
}

// "Open" (upvalue true: the session's time of last use becomes now) and
// "Inspect" (upvalue false). The key is the last argument.
int OpenOrInspect(lua_State* L) {
  const bool touch = lua_toboolean(L, lua_upvalueindex(1));
  const int key = lua_gettop(L);
  // With no arguments there is no index to ask about, so the type is set to LUA_TNONE and refused
  // below.
  const int type = key ? lua_type(L, key) : LUA_TNONE;
  if (type != LUA_TNUMBER && type != LUA_TSTRING) {
    lua_pushnil(L);
    lua_pushliteral(L, "invalid session key (either no key or null was supplied");
    return 2;
  }
  Session** object = NewSessionObject(L);
  if (IsNumberKey(L, key)) {
    const lua_Number value = lua_tonumber(L, key);
    int64_t number = 0;
    const bool hasNumber = ToSessionNumber(value, &number);
    if (hasNumber) *object = Registry::Find(number, touch);
    // Without a usable number nothing was looked up, and the pointer is still the null that the
    // new object started with.
    if (!*object) return PushNotBound(L, hasNumber, number, value);
  } else {
    size_t length = 0;
    const char* text = lua_tolstring(L, key, &length);
    *object = Registry::Find(std::string(text, length), touch);
    if (!*object) {
      lua_pushnil(L);
      lua_pushfstring(L, "no session bound to key '%s'", text);
      return 2;
    }
  }
  return 1;
}

// Returns true and the references left, or false and a text. Session objects that still hold the
// session keep it alive: with one such object, the count goes from 2 to 1 and 1 is returned.
int Discard(lua_State* L) {
  const int key = lua_gettop(L);
  const int type = key ? lua_type(L, key) : LUA_TNONE;
  if (type != LUA_TNUMBER && type != LUA_TSTRING)
    return luaL_error(L, "sessions_Discard: session key must be a number or a string");
  long referencesLeft = 0;
  if (IsNumberKey(L, key)) {
    const lua_Number value = lua_tonumber(L, key);
    int64_t number = 0;
    const bool hasNumber = ToSessionNumber(value, &number);
    if (!hasNumber || !Registry::Remove(number, &referencesLeft)) {
      PushNotBound(L, hasNumber, number, value);
      // Turns the nil of PushNotBound into false: nil, text, false becomes false, text.
      lua_pushboolean(L, 0);
      lua_replace(L, -3);
      return 2;
    }
  } else {
    size_t length = 0;
    const char* text = lua_tolstring(L, key, &length);
    if (!Registry::Remove(std::string(text, length), &referencesLeft)) {
      lua_pushboolean(L, 0);
      lua_pushfstring(L, "no session bound to key '%s'", text);
      return 2;
    }
  }
  lua_pushboolean(L, 1);
  lua_pushinteger(L, referencesLeft);
  return 2;
}

// Sets a field of the table on the top of the stack. It may allocate and so raise a Lua error,
// which is why code holding a lock calls it only from a protected body.
void SetNumber(lua_State* L, const char* name, lua_Number value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, name);
}

// Body for CallProtected, run while LockedStats holds the session. It reads the private state P
// and builds the result in L.
int BuildStats(lua_State* L, void* context) {
  Session* session = static_cast<Session*>(context);
  lua_State* P = session->m_L;
  lua_newtable(L);
  SetNumber(L, "MemSize", lua_gc(P, LUA_GCCOUNT, 0));
  SetNumber(L, "ReferenceCount", session->GetReferenceCount());
  SetNumber(L, "Timeout", static_cast<lua_Number>(session->GetTimeout()));
  SetNumber(L, "LastUsed", static_cast<lua_Number>(session->GetTimestampOfLastUse()));
  lua_newtable(L);
  int count = 0;
  lua_pushnil(P);
  while (lua_next(P, LUA_GLOBALSINDEX)) {
    // Only the key is needed; it stays on P's stack for the next lua_next.
    lua_pop(P, 1);
    size_t length = 0;
    const char* key = lua_tolstring(P, -1, &length);  // session keys are always texts
    lua_pushlstring(L, key, length);
    lua_rawseti(L, -2, ++count);
  }
  lua_setfield(L, -2, "Keys");
  SetNumber(L, "NumberOfKeys", count);
  return 1;
}

// Kept apart from Stats so that the operation has ended, by its destructor, before Stats calls
// lua_error. The checker allows one extra value: the result or the error.
int LockedStats(lua_State* L, Session* session) {
  CSessionOperation operation(session, LUA_NOREF);
  CLuaStackChecker check(L, 1);
  return CallProtected(L, BuildStats, session, 0, 1);
}

int Stats(lua_State* L) {
  Session* session = CheckSession(L, 1);
  return LockedStats(L, session) == 0 ? 1 : lua_error(L);
}

// Takes sessionsLock first and then each m_guard in turn, the order the registry requires. It
// pushes nothing in the caller's state, so no Lua error can leave from under the locks.
void SumSessions(lua_Number* count, lua_Number* kilobytes) {
  CMyCriticalSection::Owner hold(sessionsLock);
  *count = static_cast<lua_Number>(s_sessions.size() + s_keyedSessions.size());
  *kilobytes = 0;
  auto add = [kilobytes](Session* session) {
    CMyCriticalSection::Owner holdSession(session->m_guard);
    *kilobytes += lua_gc(session->m_L, LUA_GCCOUNT, 0);
  };
  for (auto& entry : s_sessions) add(entry.second);
  for (auto& entry : s_keyedSessions) add(entry.second);
}

int OverallStats(lua_State* L) {
  lua_Number count = 0, kilobytes = 0;
  SumSessions(&count, &kilobytes);
  lua_newtable(L);
  SetNumber(L, "numSessions", count);
  SetNumber(L, "MemUse", kilobytes);
  return 1;
}

// Lists numbered sessions in rising order, then keyed ones in the order of their bytes, in one
// array: sessions 0, 3 and "a" land at 1, 2 and 3. The maps must not change meanwhile, so
// sessionsLock is held by LockedEnum.
int BuildEnum(lua_State* L, void*) {
  lua_newtable(L);
  SetNumber(L, "time_now", static_cast<lua_Number>(MonotonicMs()));
  int index = 0;
  for (auto& entry : s_sessions) {
    lua_pushnumber(L, static_cast<lua_Number>(entry.first));
    lua_rawseti(L, -2, ++index);
  }
  for (auto& entry : s_keyedSessions) {
    lua_pushlstring(L, entry.first.data(), entry.first.size());
    lua_rawseti(L, -2, ++index);
  }
  return 1;
}

int LockedEnum(lua_State* L) {
  CMyCriticalSection::Owner hold(sessionsLock);
  CLuaStackChecker check(L, 1);
  return CallProtected(L, BuildEnum, nullptr, 0, 1);
}

// The lock is already left when lua_error runs.
int Enum(lua_State* L) { return LockedEnum(L) == 0 ? 1 : lua_error(L); }

// The table a session object or a table proxy stands for; false for anything else.
bool ToTableAccess(lua_State* L, TableAccess* table) {
  if (Session* session = ToSession(L, 1)) {
    *table = TableAccess{session, LUA_NOREF};
    return true;
  }
  const TableProxy* proxy = ToTableProxy(L, 1);
  if (!proxy || !proxy->session) return false;
  *table = TableAccess{proxy->session, static_cast<int>(proxy->tableReference)};
  return true;
}

// Anything that is neither a session object nor a proxy yields nil rather than an error.
template <CopyMode mode>
int Copy(lua_State* L) {
  TableAccess table{nullptr, LUA_NOREF};
  if (!ToTableAccess(L, &table)) {
    lua_pushnil(L);
    return 1;
  }
  return CopyEntries(L, table, mode);
}

}  // namespace

void SetModuleFunctions(lua_State* L) {
  lua_pushcfunction(L, LuaGate::Guarded<Create>);
  lua_setfield(L, -2, "Create");
  lua_pushcfunction(L, LuaGate::Guarded<Discard>);
  lua_setfield(L, -2, "Discard");
  lua_pushcfunction(L, LuaGate::Guarded<OverallStats>);
  lua_setfield(L, -2, "OverallStats");
  // Functions that use CallProtected need the runner as upvalue 1. Open and Inspect keep their
  // touch flag in that place, so they cannot call it.
  SetWithRunner(L, "DeepCopy", LuaGate::Guarded<Copy<CopyMode::kDeep>>);
  SetWithRunner(L, "ShallowCopy", LuaGate::Guarded<Copy<CopyMode::kShallow>>);
  SetWithRunner(L, "Stats", LuaGate::Guarded<Stats>);
  SetWithRunner(L, "Enum", LuaGate::Guarded<Enum>);
  lua_pushboolean(L, 1);
  lua_pushcclosure(L, LuaGate::Guarded<OpenOrInspect>, 1);
  lua_setfield(L, -2, "Open");
  lua_pushboolean(L, 0);
  lua_pushcclosure(L, LuaGate::Guarded<OpenOrInspect>, 1);
  lua_setfield(L, -2, "Inspect");
}
