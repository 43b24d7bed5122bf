// Connections to one Redis server, authenticated with the pool's password.
// Creating a pool contacts nothing; GetConnection reuses an idle connection
// or opens a new one, and throws CppRedis::Error when the server cannot be
// reached or refuses the password. The pool is safe to share between threads.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Connection.h"
#include "RedisContext.h"

namespace CppRedis {

struct Timeouts {
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds command{5000};  // each read or write on the socket
};

class Pool : public std::enable_shared_from_this<Pool> {
public:
  typedef std::shared_ptr<Pool> Ptr;

  // `port` is decimal text (1 to 65535; anything else throws
  // std::invalid_argument); an empty password sends no AUTH.
  static Ptr Create(const std::string& host, const std::string& port,
                    const std::string& password, const Timeouts& timeouts = Timeouts());

  Connection::Ptr GetConnection();

  const std::string& GetHost() const { return m_host; }
  int GetPort() const { return m_port; }

private:
  friend class Connection;
  friend class Helpers;

  Pool(const std::string& host, int port, const std::string& password,
       const Timeouts& timeouts);

  // A new authenticated connection; throws CppRedis::Error.
  ContextPtr Connect() const;
  // Takes a connection back; broken ones are closed.
  void Release(ContextPtr context);

  // Lock tokens of the locks this pool holds (see Helpers).
  void RememberLock(const std::string& key, const std::string& token);
  bool HeldLock(const std::string& key, std::string& token);
  void ForgetLock(const std::string& key, const std::string& token);

  const std::string m_host;
  const int m_port;
  const std::string m_password;
  const Timeouts m_timeouts;

  std::mutex m_mutex;  // guards m_idle and m_heldLocks
  std::vector<ContextPtr> m_idle;
  std::map<std::string, std::string> m_heldLocks;
};

}  // namespace CppRedis
