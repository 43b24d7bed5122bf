// A thread-safe pool of connections to the seeded nodes of one cluster.
// Copies share the same pool, so a connection can be returned after the copy
// it was borrowed from is gone.
#pragma once

#include <memory>
#include <string>

#include "libcassandra/connection.h"

namespace libcassandra {

class CassandraPool {
public:
  CassandraPool();

  // Adds a node. Throws PoolException for an empty host or a port outside
  // 1..65535, and, when connectNow is set, when the node cannot be reached.
  void Seed(const std::string& host, int port, bool connectNow = false);
  void SetTimeouts(const Timeouts& timeouts);

  // An idle connection that is still alive, or a new one to the next node in
  // turn that answers. PoolException when no node is seeded or none answers.
  std::unique_ptr<Connection> Borrow();
  // Keeps the connection for later borrowers; a null one is ignored.
  void Return(std::unique_ptr<Connection> connection);

private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace libcassandra
