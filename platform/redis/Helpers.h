// Locks shared by every process that uses the same Redis server. The holder
// of a lock is the pool that took it: each Lock writes a fresh random token
// under the key, and Unlock removes the key only while it still carries that
// token, so a lock that expired and was taken by someone else is left alone.
#pragma once

#include <cstdint>
#include <string>

#include "Pool.h"

namespace CppRedis {

class Helpers {
public:
  // SET key token NX EX timeoutSeconds, tried `attempts` times (at least
  // once) with `retryIntervalMs` between tries. True when the pool now holds
  // the lock. A time-out of 0 is refused (std::invalid_argument): such a lock
  // would outlive a holder that dies. Throws CppRedis::Error when Redis cannot
  // be reached or fails the command.
  static bool Lock(const Pool::Ptr& pool, const std::string& key, uint32_t timeoutSeconds,
                   unsigned attempts, unsigned retryIntervalMs);

  // Releases a lock that this pool holds; true when it removed the key.
  // A key that the pool does not hold is not touched.
  static bool Unlock(const Pool::Ptr& pool, const std::string& key);
};

}  // namespace CppRedis
