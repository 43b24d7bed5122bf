// Serves the in-memory store over Cassandra's Thrift interface (framed
// transport, strict binary protocol), one thread per connection.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "Store.h"

namespace apache::thrift::server {
class TThreadedServer;
}

namespace memcassandra {

class CServer {
public:
  // Port 0 lets the system pick one; Port() tells which after Start().
  CServer(std::shared_ptr<CStore> store, int port = 0, std::string clusterName = "In-Memory Cluster");
  ~CServer();  // stops
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

  // Returns once 127.0.0.1:port accepts connections; throws when it cannot listen.
  void Start();
  // Closes the listener and every connection, and waits for their threads.
  void Stop();
  int Port() const { return m_port; }
  const std::shared_ptr<CStore>& Store() const { return m_store; }

private:
  std::shared_ptr<CStore> m_store;
  int m_port;
  std::string m_clusterName;
  std::shared_ptr<apache::thrift::server::TThreadedServer> m_server;
  std::thread m_thread;
};

}  // namespace memcassandra
