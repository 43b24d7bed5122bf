// Client of the reporter's detail data: the unique ids of a report's details
// and their indicators, read from the Cassandra nodes given to
// ConfigureCassandra, with the unique ids kept in named caches in this client
// so a script can page through them. Caches are stamped with the cluster time
// of a time client built from ConfigureTimeClient. Safe from several threads.
//
// Keyspace "Reporter", column families (UTF8 names and values):
//   DetailUniqueIds   row "<vcc>:<report>", one column per detail: name = the
//                     detail's unique id, value = its time "YYYY-MM-DD HH:MM:SS"
//   DetailIndicators  row = a unique id, one column per indicator: name = the
//                     indicator, value = its text
//
// Requests and replies (every reply has "result": "OK"; a bad request, an
// unknown cache or a failed read throws std::exception):
//   StartDetailUniqueIdsCache {"cacheId", "vcc", "report", "from"?, "to"?}
//     -> {"cacheId", "count", "startedAt"}: the ids whose time lies within
//        [from, to] (either bound may be left out), in id order; a cache of
//        the same id is replaced
//   FetchDetailUniqueIdsCache {"cacheId", "offset"? (0), "limit"? (all)}
//     -> {"cacheId", "ids": [...], "total", "startedAt"}
//   ExistsDetailUniqueIdsCache {"cacheId"} -> {"cacheId", "exists": bool}
//   EndDetailUniqueIdsCache {"cacheId"} -> {"cacheId", "removed": bool}
//   FetchDetailIndicators {"ids": [...]} -> {"indicators": {id: {name: value}}},
//     ids without a row left out
#pragma once

#include "JSONObject.h"
#include "libQuillet2Cpp.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace libcassandra {
class CassandraPool;
}
namespace GlobalTime {
class Client;
}

namespace NReporterClient {

class CReporterClient {
public:
  static constexpr const char* Keyspace = "Reporter";

  CReporterClient(const std::string& clusterID, const std::string& origin);
  ~CReporterClient();

  // Failed Cassandra reads are logged here as warnings.
  void SetLogger(const NLibQuillet2Cpp::CLogger& logger);

  // {"host": text, "port": number} each; std::invalid_argument for another
  // form, and then the previous setting stays. The time servers belong to
  // the client's cluster id.
  void ConfigureCassandra(const JSONObject::JSONArray& nodes);
  void ConfigureTimeClient(const JSONObject::JSONArray& servers);

  JSONObject StartDetailUniqueIdsCache(const JSONObject& request);
  JSONObject EndDetailUniqueIdsCache(const JSONObject& request);
  JSONObject FetchDetailUniqueIdsCache(const JSONObject& request);
  JSONObject ExistsDetailUniqueIdsCache(const JSONObject& request);
  JSONObject FetchDetailIndicators(const JSONObject& request);

private:
  struct Cache {
    std::vector<std::string> ids;
    std::string startedAt;
  };

  std::shared_ptr<libcassandra::CassandraPool> Pool(const char* member) const;
  std::string Now(const char* member) const;
  // The row's columns as (name, value); a failed read is logged and thrown again.
  std::vector<std::pair<std::string, std::string>> ReadRow(const char* member, const char* family, const std::string& key);

  const std::string m_clusterID;
  mutable std::mutex m_mutex;
  std::shared_ptr<libcassandra::CassandraPool> m_pool;  // guarded by m_mutex
  std::shared_ptr<GlobalTime::Client> m_timeClient;     // guarded by m_mutex
  std::map<std::string, Cache> m_caches;                // guarded by m_mutex
  std::shared_ptr<NLibQuillet2Cpp::CLogger> m_logger;   // guarded by m_mutex
};

}  // namespace NReporterClient
