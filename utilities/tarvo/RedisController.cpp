/*
 * Holds the shared connection pool and turns lock names into Redis keys for the task locks.
 * AddTask configures the pool from a Lua thread, and the queues' worker threads then lock and
 * unlock through it. The mutex covers only access to the pool pointer, so a slow Redis call on one
 * queue does not block the others here.
 */
#include "RedisController.h"

#include "TarvoLog.h"

#include <stdexcept>

using namespace Tarvo;

namespace {

// The prefix keeps task locks apart from other keys on the server: "daily" becomes
// "Tarvo.lock:daily".
std::string LockKey(const std::string& lockName) { return "Tarvo.lock:" + lockName; }

}  // namespace

std::shared_ptr<CRedisController> CRedisController::GetInstance() {
  static std::mutex s_instanceLock;
  static std::shared_ptr<CRedisController> s_instance;
  std::lock_guard<std::mutex> guard(s_instanceLock);
  if (!s_instance) s_instance = std::make_shared<CRedisController>();
  return s_instance;
}

void CRedisController::Configure(const std::string& host, int port, const std::string& password) {
  std::lock_guard<std::recursive_mutex> guard(m_configurationMutex);
  if (port == 0) port = 6377;
  // If Create throws, the assignment is not reached and m_redisPool keeps its former value.
  m_redisPool = CppRedis::Pool::Create(host, std::to_string(port), password);
}

CppRedis::Pool::Ptr CRedisController::GetRedisPool() {
  std::lock_guard<std::recursive_mutex> guard(m_configurationMutex);
  return m_redisPool;
}

CppRedis::Pool::Ptr CRedisController::RequirePool() {
  CppRedis::Pool::Ptr pool = GetRedisPool();
  if (!pool) throw std::logic_error("the Redis lock has no server configured");
  return pool;
}

bool CRedisController::RedisLock(const std::string& lockName, uint32_t timeout) {
  const std::string key = LockKey(lockName);
  LogProfile("CRedisController::RedisLock: key: '%s', timeout: %u", key.c_str(), timeout);
  return CppRedis::Helpers::Lock(RequirePool(), key, timeout, 1, 1);
}

void CRedisController::RedisUnlock(const std::string& lockName) {
  const std::string key = LockKey(lockName);
  LogProfile("CRedisController::RedisUnlock: key: '%s'", key.c_str());
  CppRedis::Helpers::Unlock(RequirePool(), key);
}
