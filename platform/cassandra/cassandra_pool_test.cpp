// Borrowing and returning connections, and what happens when a server fails:
// clear errors, broken connections dropped, recovery when it comes back.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Fixture.h"
#include "Server.h"
#include "libcassandra/cassandra.h"
#include "libcassandra/exceptions.h"
#include "testing/PatientTimeouts.h"

namespace cass = org::apache::cassandra;
using libcassandra::CassandraPool;
using libcassandra::ManagedCassandra;

namespace {

// A listening socket on a free loopback port that plays a server which reads
// the first request and then either hangs up or never answers.
class CFakePeer {
public:
  explicit CFakePeer(bool hangUp) : m_hangUp(hangUp) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 4);
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
      int client = accept(m_listener, nullptr, nullptr);
      if (client < 0) return;
      char buffer[256];
      ssize_t got = recv(client, buffer, sizeof buffer, 0);
      m_requestSeen = got > 0;
      if (!m_hangUp) {
        // Hold the connection open, unanswered, until the test ends.
        while (recv(client, buffer, sizeof buffer, 0) > 0) {
        }
      }
      close(client);
    });
  }
  ~CFakePeer() { Close(); }

  void Close() {
    if (m_listener < 0) return;
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    m_listener = -1;
    m_thread.join();
  }
  int Port() const { return m_port; }
  bool RequestSeen() const { return m_requestSeen; }

private:
  bool m_hangUp;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_requestSeen{false};
  std::thread m_thread;
};

std::shared_ptr<memcassandra::CStore> StoreWithKeyspace() {
  auto store = std::make_shared<memcassandra::CStore>();
  memcassandra::LoadFixture(*store, R"({"keyspaces": [{"name": "Agent", "column_families": [{"name": "Users"}]}]})");
  return store;
}

TEST(CassandraPool, RefusesBadSeedsAndEmptyPools) {
  CassandraPool pool;
  EXPECT_THROW(ManagedCassandra("Agent", pool), libcassandra::PoolException);  // nothing seeded
  for (auto [host, port] : std::vector<std::pair<std::string, int>>{{"", 9160}, {"h", 0}, {"h", 70000}})
    EXPECT_THROW(pool.Seed(host, port), libcassandra::PoolException) << host << ":" << port;

  CFakePeer closed(true);
  int port = closed.Port();
  closed.Close();  // nothing listens there any more
  EXPECT_THROW(pool.Seed("127.0.0.1", port, true), libcassandra::PoolException);
  pool.Seed("127.0.0.1", port);  // added without trying
  try {
    ManagedCassandra client("Agent", pool);
    FAIL() << "borrowed from an unreachable node";
  } catch (const libcassandra::PoolException& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
  }
}

TEST(CassandraPool, SkipsNodesThatDoNotAnswer) {
  memcassandra::CServer server(StoreWithKeyspace());
  server.Start();
  CFakePeer gone(true);
  int deadPort = gone.Port();
  gone.Close();
  CassandraPool pool;
  pool.SetTimeouts(PatientTimeouts());
  pool.Seed("127.0.0.1", deadPort);
  pool.Seed("127.0.0.1", server.Port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ManagedCassandra("Agent", pool).getCurrentKeyspace(), "Agent");
}

TEST(CassandraPool, ConnectionsGoBackOnEveryPath) {
  memcassandra::CServer server(StoreWithKeyspace());
  server.Start();
  CassandraPool pool;
  pool.SetTimeouts(PatientTimeouts());
  pool.Seed("127.0.0.1", server.Port());
  {
    ManagedCassandra client("Agent", pool);
    EXPECT_THROW(client.getColumnValue("k", "NoSuchFamily", "c"), cass::InvalidRequestException);
  }
  // The returned connection is the one already switched to "Agent".
  auto connection = pool.Borrow();
  EXPECT_EQ(connection->Keyspace(), "Agent");
  pool.Return(std::move(connection));

  // A refused keyspace gives the connection back too.
  EXPECT_THROW(ManagedCassandra("Nowhere", pool), cass::InvalidRequestException);
  connection = pool.Borrow();
  EXPECT_EQ(connection->Keyspace(), "Agent");
  pool.Return(std::move(connection));

  // Closing early returns it, and the client borrows again when used.
  ManagedCassandra client("Agent", pool);
  client.close();
  connection = pool.Borrow();
  EXPECT_EQ(connection->Keyspace(), "Agent");
  pool.Return(std::move(connection));
  client.insertColumn("k", "Users", "", "c", "v", cass::ConsistencyLevel::ONE, 0);
  EXPECT_EQ(client.getColumnValue("k", "Users", "c"), "v");
}

TEST(CassandraPool, ServerLostMidCallThenBack) {
  CassandraPool pool;
  pool.SetTimeouts(PatientTimeouts());
  CFakePeer peer(true);  // takes the request, then hangs up
  int port = peer.Port();
  pool.Seed("127.0.0.1", port);
  ManagedCassandra client("", pool);
  try {
    client.getClusterName();
    FAIL() << "a call without an answer succeeded";
  } catch (const libcassandra::ConnectionException& e) {
    EXPECT_NE(std::string(e.what()).find("describe_cluster_name on 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(peer.RequestSeen());
  peer.Close();

  // The same client works again once a server listens on that port.
  memcassandra::CServer server(StoreWithKeyspace(), port);
  server.Start();
  EXPECT_EQ(client.getClusterName(), "In-Memory Cluster");
}

TEST(CassandraPool, IdleConnectionsToARestartedServerAreDropped) {
  auto store = StoreWithKeyspace();
  auto server = std::make_unique<memcassandra::CServer>(store);
  server->Start();
  int port = server->Port();
  CassandraPool pool;
  pool.SetTimeouts(PatientTimeouts());
  pool.Seed("127.0.0.1", port);
  ManagedCassandra("Agent", pool).insertColumn("k", "Users", "", "c", "v", cass::ConsistencyLevel::ONE, 0);

  server.reset();  // closes the pooled connection's socket
  server = std::make_unique<memcassandra::CServer>(store, port);
  server->Start();
  EXPECT_EQ(ManagedCassandra("Agent", pool).getColumnValue("k", "Users", "c"), "v");
}

// The client's own connection, held across the restart, is checked too: the
// first call after it succeeds, whether it reads or writes.
TEST(CassandraPool, HeldConnectionToARestartedServerIsReplaced) {
  auto store = StoreWithKeyspace();
  auto server = std::make_unique<memcassandra::CServer>(store);
  server->Start();
  const int port = server->Port();
  CassandraPool pool;
  pool.SetTimeouts(PatientTimeouts());
  pool.Seed("127.0.0.1", port);
  ManagedCassandra client("Agent", pool);
  client.insertColumn("k", "Users", "", "c", "v", cass::ConsistencyLevel::ONE, 0);

  const std::vector<std::function<void()>> firstCalls = {
      [&] { EXPECT_EQ(client.getColumnValue("k", "Users", "c"), "v"); },
      [&] { client.insertColumn("k", "Users", "", "d", "w", cass::ConsistencyLevel::ONE, 0); },
      [&] { EXPECT_EQ(client.getClusterName(), "In-Memory Cluster"); },
  };
  for (size_t i = 0; i < firstCalls.size(); ++i) {
    server.reset();  // closes the client's connection
    server = std::make_unique<memcassandra::CServer>(store, port);
    server->Start();
    EXPECT_NO_THROW(firstCalls[i]()) << "first call " << i << " after the restart";
  }
}

TEST(CassandraPool, CallsTimeOut) {
  CFakePeer silent(false);  // reads the request and never answers
  CassandraPool pool;
  pool.SetTimeouts({std::chrono::milliseconds(1000), std::chrono::milliseconds(200)});
  pool.Seed("127.0.0.1", silent.Port());
  ManagedCassandra client("", pool);
  EXPECT_THROW(client.getServerVersion(), libcassandra::ConnectionException);
  client.close();  // the timed-out connection was dropped, not returned
  silent.Close();
}

}  // namespace
