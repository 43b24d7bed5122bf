// The process-wide named pools. Entries are only ever added; the pools live
// to the end of the process. The mutex is recursive because SeedPool and
// CreateClient call InitPool while they hold it.
#include "CassandraConnection.h"

#include <libcassandra/thrift_log.h>

namespace Colmora {

std::map<std::string, std::shared_ptr<libcassandra::CassandraPool>> CCassandraConnection::s_pools;
std::recursive_mutex CCassandraConnection::s_poolsMutex;

void CCassandraConnection::InitPool(const std::string& poolName) {
  std::lock_guard<std::recursive_mutex> guard(s_poolsMutex);
  // Before the first connect: Thrift's own connect failures go to the
  // module's log, not to the host's standard error (Lua gets them in the error).
  if (s_pools.empty()) libcassandra::LogThriftOutput(NLibQuillet2Cpp::CLogger("Colmora"));
  if (s_pools.find(poolName) == s_pools.end())
    s_pools.emplace(poolName, std::make_shared<libcassandra::CassandraPool>());
}

void CCassandraConnection::SeedPool(const std::string& poolName, const std::string& host, int port) {
  std::lock_guard<std::recursive_mutex> guard(s_poolsMutex);
  InitPool(poolName);
  s_pools[poolName]->Seed(host, port, false);
}

std::shared_ptr<libcassandra::Cassandra> CCassandraConnection::CreateClient(const std::string& poolName,
                                                                           const std::string& keyspace) {
  std::lock_guard<std::recursive_mutex> guard(s_poolsMutex);
  InitPool(poolName);
  return std::make_shared<libcassandra::ManagedCassandra>(keyspace, *s_pools[poolName]);
}

}  // namespace Colmora
