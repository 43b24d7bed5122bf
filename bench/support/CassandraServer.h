// Benchmark support: the in-memory Cassandra server on loopback, over a store
// loaded from a fixture text and then filled by `fill`.
#pragma once

#include "Fixture.h"
#include "Server.h"

#include <memory>

template <typename Fill>
std::unique_ptr<memcassandra::CServer> StartCassandraServer(const char* fixture, Fill fill) {
  auto store = std::make_shared<memcassandra::CStore>();
  memcassandra::LoadFixture(*store, fixture);
  fill(*store);
  auto server = std::make_unique<memcassandra::CServer>(store);
  server->Start();
  return server;
}

inline std::unique_ptr<memcassandra::CServer> StartCassandraServer(const char* fixture) {
  return StartCassandraServer(fixture, [](memcassandra::CStore&) {});
}
