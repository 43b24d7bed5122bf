#include "NamedLocks.h"

CaselessMap<NamedLock> g_locks;
boost::recursive_mutex g_lockMapCs;

NamedLock GetLock(const std::string& name) {
  boost::recursive_mutex::scoped_lock hold(g_lockMapCs);
  NamedLock& lock = g_locks[name];
  if (!lock) lock = std::make_shared<boost::recursive_mutex>();
  return lock;
}

void ReleaseLock(const std::string& name, const NamedLock& lock) {
  boost::recursive_mutex::scoped_lock hold(g_lockMapCs);
  if (lock.use_count() == 2) g_locks.erase(name);
}
