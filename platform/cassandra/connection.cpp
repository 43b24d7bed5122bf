/*
 * Opens a framed Thrift connection to one node and reports whether it is still usable. Calls pass
 * from the client through CheckedProtocol and the framed transport to the socket, which is also
 * held directly for timeouts, closing and the liveness probe.
 */
#include "libcassandra/connection.h"

#include <sys/socket.h>

#include <cerrno>

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include "libcassandra/checked_protocol.h"

namespace libcassandra {

using apache::thrift::transport::TFramedTransport;
using apache::thrift::transport::TSocket;

Connection::Connection(const std::string& host, int port, const Timeouts& timeouts)
    : m_endpoint(host + ":" + std::to_string(port)), m_socket(std::make_shared<TSocket>(host, port)) {
  // Has to precede open() below, which is where the connect timeout applies.
  m_socket->setConnTimeout(static_cast<int>(timeouts.connect.count()));
  m_socket->setSendTimeout(static_cast<int>(timeouts.call.count()));
  m_socket->setRecvTimeout(static_cast<int>(timeouts.call.count()));
  m_socket->setNoDelay(true);
  auto framed = std::make_shared<TFramedTransport>(m_socket);
  framed->setMaxFrameSize(MAX_FRAME_SIZE);
  m_transport = framed;
  m_client = std::make_unique<org::apache::cassandra::CassandraClient>(std::make_shared<CheckedProtocol>(m_transport));
  m_transport->open();
}

// The socket itself, not the framed transport: that would first try to
// flush whatever a failed call left in its buffer.
Connection::~Connection() { m_socket->close(); }

void Connection::SetKeyspace(const std::string& keyspace) {
  m_client->set_keyspace(keyspace);
  // Reached only if the server accepted the switch; when set_keyspace throws, the previous name
  // stays.
  m_keyspace = keyspace;
}

bool Connection::IsAlive() const {
  if (!m_socket->isOpen()) return false;
  char byte;
  // Peeks without blocking or consuming. A result of 0 means the peer closed, and a waiting byte
  // would be taken for the start of the next reply, so only "nothing to read yet" counts as alive.
  ssize_t got = ::recv(m_socket->getSocketFD(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace libcassandra
