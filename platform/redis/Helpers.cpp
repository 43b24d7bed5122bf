/*
 * Takes and releases locks through single-command batches, turning a failed batch into an
 * exception. Lock leaves the token of a taken lock with the pool, and Unlock looks it up there, so
 * both need the same pool.
 */
#include "Helpers.h"

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "RedisError.h"

namespace CppRedis {

namespace {

// Eight draws give eight hex digits each, 64 in all, lowest four bits first: 0x1F becomes
// "f1000000".
std::string NewToken() {
  static const char hex[] = "0123456789abcdef";
  std::random_device source;
  std::string token;
  for (int i = 0; i < 8; ++i) {
    uint32_t bits = source();
    for (int j = 0; j < 8; ++j, bits >>= 4) {
      token += hex[bits & 0xF];
    }
  }
  return token;
}

void CheckPool(const Pool::Ptr& pool) {
  if (!pool) {
    throw std::invalid_argument("CppRedis::Helpers: no pool");
  }
}

}  // namespace

bool Helpers::Lock(const Pool::Ptr& pool, const std::string& key, uint32_t timeoutSeconds,
                   unsigned attempts, unsigned retryIntervalMs) {
  CheckPool(pool);
  if (timeoutSeconds == 0) {
    throw std::invalid_argument("CppRedis::Helpers::Lock: the lock time-out must be at least 1 s");
  }
  const std::string token = NewToken();
  Connection::Ptr connection = pool->GetConnection();
  for (unsigned attempt = 0;; ++attempt) {
    bool taken = false;
    connection->SetIfAbsent(key, token, timeoutSeconds, taken);
    if (!connection->ExecuteBatch()) {
      throw Error("CppRedis::Helpers::Lock: cannot lock '" + key + "'");
    }
    if (taken) {
      pool->RememberLock(key, token);
      return true;
    }
    // With 3 attempts there are two pauses and none after the last try; 0 attempts still makes
    // one.
    if (attempt + 1 >= attempts) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(retryIntervalMs));
  }
}

bool Helpers::Unlock(const Pool::Ptr& pool, const std::string& key) {
  CheckPool(pool);
  std::string token;
  // Without a remembered token no command is sent.
  if (!pool->HeldLock(key, token)) {
    return false;
  }
  Connection::Ptr connection = pool->GetConnection();
  bool deleted = false;
  connection->DeleteIfEquals(key, token, deleted);
  // Throwing here leaves the token remembered, so Unlock can be called again.
  if (!connection->ExecuteBatch()) {
    throw Error("CppRedis::Helpers::Unlock: cannot unlock '" + key + "'");
  }
  // Either released now or already lost to expiry: no longer ours.
  pool->ForgetLock(key, token);
  return deleted;
}

}  // namespace CppRedis
