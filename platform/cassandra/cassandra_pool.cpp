/*
 * Keeps idle Cassandra connections for reuse and opens new ones when none is alive. Seed registers
 * nodes, Borrow takes an idle connection or connects to a node in turn, and Return puts one back.
 * They share one state guarded by a mutex, which is released before connecting or checking
 * liveness, so a slow node does not hold up other threads.
 */
#include "libcassandra/cassandra_pool.h"

#include <mutex>
#include <vector>

#include <thrift/transport/TTransportException.h>

#include "libcassandra/exceptions.h"

namespace libcassandra {

struct CassandraPool::State {
  struct Node {
    std::string host;
    int port;
  };

  std::mutex mutex;
  std::vector<Node> nodes;
  size_t nextNode = 0;
  Timeouts timeouts;
  std::vector<std::unique_ptr<Connection>> idle;
};

CassandraPool::CassandraPool() : m_state(std::make_shared<State>()) {}

void CassandraPool::Seed(const std::string& host, int port, bool connectNow) {
  if (host.empty() || port < 1 || port > 65535)
    throw PoolException("invalid cassandra node address '" + host + ":" + std::to_string(port) + "'");
  // Connecting comes before the node is added, so a failed attempt leaves the node list unchanged.
  // The lock is released first because Return takes the same non-recursive mutex.
  if (connectNow) {
    Timeouts timeouts;
    {
      std::lock_guard<std::mutex> lock(m_state->mutex);
      timeouts = m_state->timeouts;
    }
    try {
      Return(std::make_unique<Connection>(host, port, timeouts));
    } catch (const apache::thrift::TException& e) {
      throw PoolException("cannot connect to cassandra node " + host + ":" + std::to_string(port) + ": " +
                          e.what());
    }
  }
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->nodes.push_back({host, port});
}

void CassandraPool::SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->timeouts = timeouts;
}

std::unique_ptr<Connection> CassandraPool::Borrow() {
  std::vector<State::Node> order;
  Timeouts timeouts;
  for (;;) {
    std::unique_ptr<Connection> candidate;
    {
      std::lock_guard<std::mutex> lock(m_state->mutex);
      if (m_state->idle.empty()) {
        // Try every node once, starting from the next one in turn.
        size_t count = m_state->nodes.size();
        for (size_t i = 0; i < count; ++i) order.push_back(m_state->nodes[(m_state->nextNode + i) % count]);
        // With three nodes and nextNode at 2, the order is 2, 0, 1 and the next start is 0. The
        // check on count avoids a modulo by zero.
        if (count) m_state->nextNode = (m_state->nextNode + 1) % count;
        timeouts = m_state->timeouts;
        break;
      }
      candidate = std::move(m_state->idle.back());
      m_state->idle.pop_back();
    }
    // Checked outside the lock: a dead one is dropped (and closed) here.
    if (candidate->IsAlive()) return candidate;
  }
  if (order.empty()) throw PoolException("no cassandra node seeded in the pool");
  std::string failures;
  // Works on copies taken under the lock. Only Thrift exceptions move on to the next node; others
  // leave Borrow at once.
  for (const State::Node& node : order) {
    try {
      return std::make_unique<Connection>(node.host, node.port, timeouts);
    } catch (const apache::thrift::TException& e) {
      failures += (failures.empty() ? "" : "; ") + node.host + ":" + std::to_string(node.port) + ": " + e.what();
    }
  }
  throw PoolException("no cassandra node reachable (" + failures + ")");
}

void CassandraPool::Return(std::unique_ptr<Connection> connection) {
  if (!connection) return;
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->idle.push_back(std::move(connection));
}

}  // namespace libcassandra
