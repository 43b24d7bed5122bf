// One framed, binary-protocol Thrift connection to one Cassandra node, with
// the keyspace it was last switched to.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <cassandra_thrift/Cassandra.h>

namespace apache::thrift::transport {
class TSocket;
class TTransport;
}  // namespace apache::thrift::transport

namespace libcassandra {

struct Timeouts {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds call{10000};  // each send and each receive
};

class Connection {
public:
  // Connects at once; throws apache::thrift::transport::TTransportException.
  Connection(const std::string& host, int port, const Timeouts& timeouts);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  org::apache::cassandra::CassandraClient& Client() { return *m_client; }
  const std::string& Endpoint() const { return m_endpoint; }
  const std::string& Keyspace() const { return m_keyspace; }
  void SetKeyspace(const std::string& keyspace);  // set_keyspace on the wire

  // False when the peer has closed the socket or sent bytes nobody asked for,
  // as happens to an idle connection when its server restarts.
  bool IsAlive() const;

private:
  std::string m_endpoint;
  std::string m_keyspace;
  std::shared_ptr<apache::thrift::transport::TSocket> m_socket;
  std::shared_ptr<apache::thrift::transport::TTransport> m_transport;
  std::unique_ptr<org::apache::cassandra::CassandraClient> m_client;
};

}  // namespace libcassandra
