#pragma once
// The process-wide table of named recursive locks behind CallWithLock. An
// entry lives while some call holds or waits for its lock: the table keeps
// one shared pointer, every call that uses the lock another.

#include "CaselessMap.h"

#include <boost/thread/recursive_mutex.hpp>

#include <memory>
#include <string>

using NamedLock = std::shared_ptr<boost::recursive_mutex>;

extern CaselessMap<NamedLock> g_locks;
extern boost::recursive_mutex g_lockMapCs;

// The lock of that name, made and stored first when there is none.
NamedLock GetLock(const std::string& name);
// Drops the entry when only the table and the releasing caller hold the lock.
void ReleaseLock(const std::string& name, const NamedLock& lock);
