/*
 * Hands out authenticated connections to one Redis server and takes them back for reuse.
 * GetConnection pops idle connections until one passes IsUsable and calls Connect when none does;
 * Release puts a healthy one back for the next caller. The mutex covers the idle list and the map
 * of lock tokens, while the address, password and time-outs are const and read without it. Connect
 * fails by exception, and its ContextPtr then closes a half-open connection.
 */
#include "Pool.h"

#include <hiredis.h>
#include <poll.h>

#include <stdexcept>

#include "RedisError.h"
#include "ReplyLimits.h"
#include "SigpipeGuard.h"

namespace CppRedis {

namespace {

// Idle connections kept for reuse; more are closed when handed back.
const size_t kMaxIdle = 16;

// The remainder goes into microseconds, which must stay below a million: 2500 ms gives 2 s and
// 500000 us.
timeval ToTimeval(std::chrono::milliseconds duration) {
  timeval time;
  time.tv_sec = static_cast<time_t>(duration.count() / 1000);
  time.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
  return time;
}

int ParsePort(const std::string& port) {
  // Five digits at most keep std::stoi from overflowing. "65536" passes here and falls to the
  // range check; "-1" and " 80" already fail on their characters.
  bool digits = !port.empty() && port.size() <= 5 &&
                port.find_first_not_of("0123456789") == std::string::npos;
  int value = digits ? std::stoi(port) : 0;
  if (value < 1 || value > 65535) {
    throw std::invalid_argument("CppRedis::Pool: invalid port '" + port + "'");
  }
  return value;
}

// An idle connection that the server closed, or that has anything to read,
// is out of step and must not be used again.
bool IsUsable(const redisContext& context) {
  if (context.err != 0) {
    return false;
  }
  pollfd descriptor{context.fd, POLLIN, 0};
  // With a zero time-out poll returns at once. 0 means neither data nor hang-up; a closed peer
  // makes the socket readable and gives 1, and a failed poll gives -1, which counts as unusable
  // too.
  return poll(&descriptor, 1, 0) == 0;
}

}  // namespace

void ContextDeleter::operator()(redisContext* context) const { redisFree(context); }

Pool::Ptr Pool::Create(const std::string& host, const std::string& port,
                       const std::string& password, const Timeouts& timeouts) {
  if (host.empty()) {
    throw std::invalid_argument("CppRedis::Pool: empty host");
  }
  return Ptr(new Pool(host, ParsePort(port), password, timeouts));
}

Pool::Pool(const std::string& host, int port, const std::string& password,
           const Timeouts& timeouts)
    : m_host(host), m_port(port), m_password(password), m_timeouts(timeouts) {}

Connection::Ptr Pool::GetConnection() {
  ContextPtr context;
  {
    // The lock ends with this block, so a slow Connect below does not hold up other threads.
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!context && !m_idle.empty()) {
      context = std::move(m_idle.back());
      m_idle.pop_back();
      if (!IsUsable(*context)) {
        context.reset();
      }
    }
  }
  if (!context) {
    context = Connect();
  }
  return std::make_shared<Connection>(shared_from_this(), std::move(context));
}

ContextPtr Pool::Connect() const {
  const std::string address = m_host + ":" + std::to_string(m_port);
  ContextPtr context(redisConnectWithTimeout(m_host.c_str(), m_port, ToTimeval(m_timeouts.connect)));
  if (!context) {
    throw Error("CppRedis: cannot allocate a connection to " + address);
  }
  if (context->err) {
    throw Error("CppRedis: cannot connect to " + address + ": " + context->errstr);
  }
  if (redisSetTimeout(context.get(), ToTimeval(m_timeouts.command)) != REDIS_OK) {
    throw Error("CppRedis: cannot set the time-out towards " + address);
  }
  redisEnableKeepAlive(context.get());
  // Set before the first reply is read, so the answer to AUTH or PING is bounded too.
  LimitReplySizes(*context->reader);

  // AUTH checks the password; without one, PING still proves that the server
  // lets us in (a server with a password answers NOAUTH).
  const char* arguments[] = {"AUTH", m_password.data()};
  // Explicit lengths send the password byte for byte, even with spaces or zero bytes in it.
  size_t lengths[] = {4, m_password.size()};
  if (m_password.empty()) {
    arguments[0] = "PING";
    lengths[0] = 4;
  }
  SigpipeGuard guard;
  void* raw = redisCommandArgv(context.get(), m_password.empty() ? 1 : 2, arguments, lengths);
  if (raw == nullptr) {
    throw Error("CppRedis: no answer from " + address + ": " + context->errstr);
  }
  std::unique_ptr<redisReply, void (*)(void*)> reply(static_cast<redisReply*>(raw),
                                                      freeReplyObject);
  if (reply->type == REDIS_REPLY_ERROR) {
    throw Error("CppRedis: " + address + " refused the connection: " +
                std::string(reply->str, reply->len));
  }
  return context;
}

void Pool::Release(ContextPtr context) {
  if (!context || context->err) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_idle.size() < kMaxIdle) {
    m_idle.push_back(std::move(context));
  }
}

void Pool::RememberLock(const std::string& key, const std::string& token) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_heldLocks[key] = token;
}

bool Pool::HeldLock(const std::string& key, std::string& token) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto held = m_heldLocks.find(key);
  if (held == m_heldLocks.end()) {
    return false;
  }
  token = held->second;
  return true;
}

void Pool::ForgetLock(const std::string& key, const std::string& token) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto held = m_heldLocks.find(key);
  // The token must match: if the key was remembered again with token B, a late call with token A
  // leaves B in place.
  if (held != m_heldLocks.end() && held->second == token) {
    m_heldLocks.erase(held);
  }
}

}  // namespace CppRedis
