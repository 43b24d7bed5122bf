// Time-limited caches of slowly changing data. Once a value exists, one
// caller refetches a stale value with the cache unlocked while the others are
// served the stale value at once, so a slow fetch never makes everybody wait.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "libcassandra/cassandra_pool.h"
#include "interaction_types.h"
#include "logging.h"

namespace NTessaview {

typedef std::chrono::system_clock::time_point CacheTime;
// Tests pass a clock of their own; everybody else the system clock.
typedef std::function<CacheTime()> CacheClock;

inline CacheTime SystemNow() { return std::chrono::system_clock::now(); }

// Thrown by a fetch function that wants the cache to go on serving its old value.
class CantUpdateCacheException : public std::exception {
public:
  explicit CantUpdateCacheException(const std::string& message) : msg(message) {}
  ~CantUpdateCacheException() override = default;
  const char* what() const noexcept override { return msg.c_str(); }

  std::string msg;
};

const std::chrono::seconds CACHE_TIME(5);
const std::chrono::seconds CACHE_TIME_WHILE_FETCHING(120);

template <typename T>
class Cached {
public:
  typedef std::function<std::shared_ptr<const T>()> fetch_function_t;

  explicit Cached(fetch_function_t fetch, CacheClock clock = SystemNow)
      : m_fetch(std::move(fetch)), m_clock(std::move(clock)) {}

  // Throws what the fetch throws while no value exists; afterwards only
  // exceptions other than CantUpdateCacheException reach the caller.
  std::shared_ptr<const T> Get() {
    std::unique_lock<std::mutex> lock(m_cacheMutex);
    const CacheTime now = m_clock();
    if (m_info && m_validUntil > now) return m_info;
    const bool stale = static_cast<bool>(m_info);
    if (stale) {
      m_validUntil = now + CACHE_TIME_WHILE_FETCHING;
      lock.unlock();
    }
    std::shared_ptr<const T> fresh;
    try {
      fresh = m_fetch();
    } catch (const CantUpdateCacheException& e) {
      g_logger->Warning("Cached: Exception retrieving cached data. %s", e.what());
      if (!stale) throw;
      lock.lock();
      m_validUntil = m_clock() + CACHE_TIME;
      return m_info;
    }
    if (stale) lock.lock();
    m_info = fresh;
    m_validUntil = m_clock() + CACHE_TIME;
    return m_info;
  }

private:
  std::mutex m_cacheMutex;
  std::shared_ptr<const T> m_info;
  fetch_function_t m_fetch;
  CacheClock m_clock;
  CacheTime m_validUntil;
};

template <typename T>
class CachedObject {
public:
  typedef std::function<std::shared_ptr<T>()> fetch_function_t;

  CachedObject(fetch_function_t fetch, std::chrono::milliseconds cacheTime,
               CacheClock clock = SystemNow)
      : m_cacheTime(cacheTime), m_fetch(std::move(fetch)), m_clock(std::move(clock)) {}

  // Empty only when the fetch gave an empty value, which is fetched again on
  // the next call; any exception of the fetch reaches the caller.
  std::shared_ptr<T> Get() {
    std::unique_lock<std::mutex> lock(m_cacheMutex);
    const CacheTime now = m_clock();
    if (m_info && !(m_expiresAt < now)) return m_info;
    const bool stale = static_cast<bool>(m_info);
    if (stale) {
      m_expiresAt = now + 4 * m_cacheTime;
      lock.unlock();
    }
    std::shared_ptr<T> fresh = m_fetch();
    if (stale) lock.lock();
    m_expiresAt = m_clock() + m_cacheTime;
    m_info = fresh;
    return m_info;
  }

private:
  const std::chrono::milliseconds m_cacheTime;
  std::mutex m_cacheMutex;
  std::shared_ptr<T> m_info;
  fetch_function_t m_fetch;
  CacheClock m_clock;
  CacheTime m_expiresAt;
};

// The channel-limit table from the "InteractionTypes" column family. An
// empty family, and (unlike an empty table, which would lift every limit) a
// failed read, throw CantUpdateCacheException so the cache keeps its table.
std::shared_ptr<const InteractionTypes> LoadChannelLimits(libcassandra::CassandraPool& cassandraPool);

}  // namespace NTessaview
