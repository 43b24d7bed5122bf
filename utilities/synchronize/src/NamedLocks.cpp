#include "NamedLocks.h"

CaselessMap<NamedLock> g_locks;
boost::recursive_mutex g_lockMapCs;

NamedLock GetLock(const std::string& name) {
  boost::recursive_mutex::scoped_lock hold(g_lockMapCs);
  NamedLock& lock = g_locks[name];
  if (!lock) lock = std::make_shared<boost::recursive_mutex>();
  return lock;
}

void ReleaseLock(const std::string& name, NamedLock&& lock) {
  boost::recursive_mutex::scoped_lock hold(g_lockMapCs);
  // Every reference is dropped under the table's lock, so the count is exact here.
  const NamedLock mine = std::move(lock);
  if (mine.use_count() == 2) g_locks.erase(name);
}
