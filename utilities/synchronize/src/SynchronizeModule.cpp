// Module "Synchronize": its one value is CallWithLock(name, fn, ...), which
// runs fn(...) while holding the process-wide recursive lock of that name
// (names compare without regard to letter case) and returns all of fn's
// results. An error of fn goes on to the caller unchanged, raised only after
// the lock is released and no C++ object of this frame is alive.

#include "NamedLocks.h"

#include <lgGuard.h>

#include <string>
#include <utility>

namespace {

// Runs fn (at 1 after the name is removed) with the arguments above it under
// the named lock; gives lua_pcall's status with fn's results or error value.
int CallUnderLock(lua_State* L, const char* name, size_t length) {
  const std::string lockName(name, length);
  NamedLock lock = GetLock(lockName);
  int status;
  {
    boost::recursive_mutex::scoped_lock hold(*lock);
    lua_remove(L, 1);
    status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  }
  ReleaseLock(lockName, std::move(lock));
  return status;
}

int CallWithLock(lua_State* L) {
  size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  if (CallUnderLock(L, name, length) != 0) return lua_error(L);
  return lua_gettop(L);
}

}  // namespace

LUAGATE_MODULE_ENTRY luaopen_Synchronize(lua_State* L) {
  lua_pushcfunction(L, LuaGate::Guarded<CallWithLock>);
  return 1;
}
