// A real redis-server for tests: a child process on a free loopback port with
// a password and no persistence, stopped and cleaned up on destruction.
// Seeding goes through its own plain hiredis connection, so that tests never
// check the client under test with itself.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct redisContext;

class RedisTestServer {
public:
  // Throws std::runtime_error when no server could be started.
  explicit RedisTestServer(const std::string& password);
  ~RedisTestServer();
  RedisTestServer(const RedisTestServer&) = delete;
  RedisTestServer& operator=(const RedisTestServer&) = delete;

  int Port() const { return m_port; }
  std::string PortText() const { return std::to_string(m_port); }
  const std::string& Password() const { return m_password; }

  // Runs one command and gives its reply as text: strings and statuses as
  // they are, integers in decimal, nil as the empty text, arrays as their
  // elements joined by "\n". An error reply throws std::runtime_error.
  std::string Run(const std::vector<std::string>& arguments);

private:
  bool TryStart(int port);
  void Kill();

  std::string m_password;
  std::string m_directory;
  int m_port = 0;
  pid_t m_pid = -1;
  redisContext* m_admin = nullptr;
};
