// The one Redis connection pool of the process, shared by every queue for the
// task locks. The first task that names a Redis server fixes it; the
// controller lives to the end of the process.
#pragma once

#include <CppRedis.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CRedisController {
public:
  static std::shared_ptr<CRedisController> GetInstance();

  // A port of 0 means 6377. Throws when the pool cannot be made (a port
  // outside 1..65535, say).
  void Configure(const std::string& host, int port, const std::string& password);
  // Empty while not configured.
  CppRedis::Pool::Ptr GetRedisPool();

  // True when this process now holds the lock. Throws CppRedis::Error when
  // Redis cannot be reached, std::logic_error when not configured.
  bool RedisLock(const std::string& lockName, uint32_t timeout);
  void RedisUnlock(const std::string& lockName);

private:
  CppRedis::Pool::Ptr RequirePool();

  CppRedis::Pool::Ptr m_redisPool;
  std::recursive_mutex m_configurationMutex;
};
