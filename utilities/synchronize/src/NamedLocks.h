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
// Takes the caller's reference, after it has unlocked, and drops the entry
// with it when no other call holds or waits for the lock.
void ReleaseLock(const std::string& name, NamedLock&& lock);
