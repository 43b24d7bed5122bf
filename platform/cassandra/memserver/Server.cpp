/*
 * Runs a threaded Thrift server on the loopback address in a background thread. Start() builds the
 * server, launches serve() and waits on a promise that receives either the listening port or the
 * exception that kept the server from listening. Each connection gets its own CHandler, while the
 * CStore behind them is shared. Stop() ends serve(), joins the thread and drops the server.
 */
#include "Server.h"

#include <future>

#include <thrift/TProcessor.h>
#include <thrift/server/TServer.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>

#include "Handler.h"
#include "libcassandra/checked_protocol.h"

namespace memcassandra {

using namespace apache::thrift;

namespace {

class CHandlerFactory : public cass::CassandraIfFactory {
public:
  CHandlerFactory(std::shared_ptr<CStore> store, std::string clusterName)
      : m_store(std::move(store)), m_clusterName(std::move(clusterName)) {}
  // The handler goes out as a raw pointer owned by the caller, which must give it back through
  // releaseHandler().
  cass::CassandraIf* getHandler(const TConnectionInfo&) override { return new CHandler(m_store, m_clusterName); }
  void releaseHandler(cass::CassandraIf* handler) override { delete handler; }

private:
  std::shared_ptr<CStore> m_store;
  std::string m_clusterName;
};

// Tells Start() that serve() is listening, and on which port.
class CReadySignal : public server::TServerEventHandler {
public:
  CReadySignal(std::shared_ptr<transport::TServerSocket> socket, std::shared_ptr<std::promise<int>> ready)
      : m_socket(std::move(socket)), m_ready(std::move(ready)) {}
  // Thrift calls this after the socket listens and before it accepts, so a port chosen by the
  // system is known by now.
  void preServe() override { m_ready->set_value(m_socket->getPort()); }

private:
  std::shared_ptr<transport::TServerSocket> m_socket;
  std::shared_ptr<std::promise<int>> m_ready;
};

}  // namespace

CServer::CServer(std::shared_ptr<CStore> store, int port, std::string clusterName)
    : m_store(std::move(store)), m_port(port), m_clusterName(std::move(clusterName)) {}

CServer::~CServer() { Stop(); }

void CServer::Start() {
  auto socket = std::make_shared<transport::TServerSocket>("127.0.0.1", m_port);
  auto transports = std::make_shared<transport::TFramedTransportFactory>();
  auto protocols = std::make_shared<libcassandra::CheckedProtocolFactory>();
  auto processors = std::make_shared<cass::CassandraProcessorFactory>(
      std::make_shared<CHandlerFactory>(m_store, m_clusterName));
  m_server = std::make_shared<server::TThreadedServer>(processors, socket, transports, protocols);
  auto ready = std::make_shared<std::promise<int>>();
  std::future<int> port = ready->get_future();
  m_server->setServerEventHandler(std::make_shared<CReadySignal>(socket, ready));
  // The thread holds its own reference, so the server outlives serve() whatever happens to
  // m_server.
  auto server = m_server;
  m_thread = std::thread([server, ready]() {
    try {
      server->serve();
    } catch (...) {
      // Only a failure before preServe() can land here with the promise unset.
      try {
        ready->set_exception(std::current_exception());
      } catch (const std::future_error&) {
      }
    }
  });
  try {
    // Blocks until the thread reports. The real port replaces a requested 0, so a restart after
    // Stop() asks for the same port.
    m_port = port.get();
  } catch (...) {
    // serve() has already failed, so the join is short. It is needed because destroying a joinable
    // std::thread terminates the program.
    m_thread.join();
    m_server.reset();
    throw;
  }
}

void CServer::Stop() {
  // Makes a second Stop(), or one after a failed Start(), do nothing.
  if (!m_server) return;
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  m_server.reset();
}

}  // namespace memcassandra
