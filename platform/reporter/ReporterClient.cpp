/*
 * Reads rows from Cassandra and keeps the ids chosen from them in named caches that later calls
 * page through. The Configure methods build a complete replacement first and put it in place under
 * m_mutex; readers copy the shared pointer under the same lock and work outside it, so a new
 * configuration never pulls a pool or time client from under a running call. Starting a cache
 * needs both Cassandra nodes and time servers, fetching indicators only the nodes, and the other
 * cache calls touch nothing but the map.
 */
#include "ReporterClient.h"

#include "client.h"
#include "libcassandra/cassandra.h"
#include "libcassandra/cassandra_pool.h"
#include "libcassandra/thrift_log.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace cass = org::apache::cassandra;

namespace NReporterClient {

namespace {

const int kPage = 1000;

// Runs before the callers build anything, so one bad node rejects the whole list and leaves the
// current setting in place. Ports must lie in 1 to 65535, which also makes the callers' casts to
// int lossless.
void CheckNodes(const char* member, const JSONObject::JSONArray& nodes) {
  for (const auto& node : nodes) {
    const JSONObject& host = node["host"];
    const JSONObject& port = node["port"];
    if (host.GetType() != JSONObject::JST_STRING || host.GetText().empty() ||
        port.GetType() != JSONObject::JST_INT || port.toInt64() < 1 || port.toInt64() > 65535)
      throw std::invalid_argument(std::string(member) + ": a node needs a \"host\" text and a "
                                  "\"port\" number, not " + node.Stringify());
  }
}

// With `required` false, a null member and an empty text both come back as "", which callers take
// as "not given". A value of another type throws either way.
std::string Text(const char* member, const JSONObject& request, const char* name, bool required = true) {
  const JSONObject& value = request[name];
  if (value.IsNull() && !required) return "";
  if (value.GetType() != JSONObject::JST_STRING || (required && value.GetText().empty()))
    throw std::invalid_argument(std::string(member) + ": \"" + name + "\" must be a non-empty text");
  return value.GetText();
}

// `absent` stands in for a null member only; a negative or non-integer value throws.
int64_t Count(const char* member, const JSONObject& request, const char* name, int64_t absent) {
  const JSONObject& value = request[name];
  if (value.IsNull()) return absent;
  if (value.GetType() != JSONObject::JST_INT || value.toInt64() < 0)
    throw std::invalid_argument(std::string(member) + ": \"" + name + "\" must be a whole number from 0");
  return value.toInt64();
}

// Every column of one row, page after page (start bounds are inclusive).
std::vector<cass::Column> Row(libcassandra::CassandraPool& pool, const char* family, const std::string& key) {
  cass::ColumnParent parent;
  parent.column_family = family;
  cass::SlicePredicate predicate;
  // One column more than a page is requested: its arrival shows that the row goes on, and its name
  // is where the next page starts. With 2500 columns the calls return 1001, 1001 and 500, of which
  // 1000, 1000 and 500 are kept.
  predicate.slice_range.count = kPage + 1;
  predicate.__isset.slice_range = true;
  libcassandra::ManagedCassandra client(CReporterClient::Keyspace, pool);
  std::vector<cass::Column> row;
  while (true) {
    std::vector<cass::Column> page = client.getSliceRange(key, parent, predicate, cass::ConsistencyLevel::DEFAULT);
    const bool more = page.size() > static_cast<size_t>(kPage);
    if (more) {
      predicate.slice_range.start = page.back().name;
      // The next page begins with this same column, so keeping it here would store it twice.
      page.pop_back();
    }
    row.insert(row.end(), page.begin(), page.end());
    if (!more) return row;
  }
}

}  // namespace

CReporterClient::CReporterClient(const std::string& clusterID, const std::string&) : m_clusterID(clusterID) {}

CReporterClient::~CReporterClient() = default;

void CReporterClient::SetLogger(const NLibQuillet2Cpp::CLogger& logger) {
  libcassandra::LogThriftOutput(logger);  // Thrift's connect failures: this log, not the host's stderr
  auto copy = std::make_shared<NLibQuillet2Cpp::CLogger>(logger);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_logger = copy;
}

std::vector<std::pair<std::string, std::string>> CReporterClient::ReadRow(const char* member, const char* family,
                                                                          const std::string& key) {
  // Taken outside the try block, so a client without nodes throws without a logged warning. The
  // copy keeps this pool alive through the read even if ConfigureCassandra replaces it meanwhile.
  const std::shared_ptr<libcassandra::CassandraPool> pool = Pool(member);
  std::vector<std::pair<std::string, std::string>> row;
  try {
    for (const cass::Column& column : Row(*pool, family, key)) row.emplace_back(column.name, column.value);
  } catch (const std::exception& error) {
    std::shared_ptr<NLibQuillet2Cpp::CLogger> logger;
    {
      // Only the pointer is copied under the lock; writing the log does not hold up other threads.
      std::lock_guard<std::mutex> lock(m_mutex);
      logger = m_logger;
    }
    if (logger) logger->Warning("[CReporterClient] %s: reading %s failed: %s", member, family, error.what());
    // Whatever the read threw reaches the caller as a runtime_error that starts with the member's
    // name.
    throw std::runtime_error(std::string(member) + ": " + error.what());
  }
  return row;
}

void CReporterClient::ConfigureCassandra(const JSONObject::JSONArray& nodes) {
  CheckNodes("ConfigureCassandra", nodes);
  auto pool = std::make_shared<libcassandra::CassandraPool>();
  for (const auto& node : nodes) pool->Seed(node["host"].GetText(), static_cast<int>(node["port"].toInt64()));
  std::lock_guard<std::mutex> lock(m_mutex);
  // An empty list switches Cassandra off: Pool then throws until nodes are configured again.
  m_pool = nodes.empty() ? nullptr : pool;
}

void CReporterClient::ConfigureTimeClient(const JSONObject::JSONArray& servers) {
  CheckNodes("ConfigureTimeClient", servers);
  std::shared_ptr<GlobalTime::Client> timeClient;
  // An empty list leaves the pointer null, which makes Now throw.
  if (!servers.empty()) {
    timeClient = std::make_shared<GlobalTime::Client>(m_clusterID, boost::shared_ptr<threadpool::pool>());
    for (const auto& server : servers)
      timeClient->AddNewTimeServer(server["host"].GetText(), static_cast<int>(server["port"].toInt64()));
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_timeClient.swap(timeClient);  // the old client stops outside the lock, with `timeClient`
}

std::shared_ptr<libcassandra::CassandraPool> CReporterClient::Pool(const char* member) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_pool) throw std::runtime_error(std::string(member) + ": no Cassandra nodes configured");
  return m_pool;
}

std::string CReporterClient::Now(const char* member) const {
  std::shared_ptr<GlobalTime::Client> timeClient;
  {
    // The lock covers just the copy, so asking for the time does not block other calls.
    std::lock_guard<std::mutex> lock(m_mutex);
    timeClient = m_timeClient;
  }
  if (!timeClient) throw std::runtime_error(std::string(member) + ": no time servers configured");
  return GlobalTime::HumanReadable(timeClient->GetUTCTime());
}

JSONObject CReporterClient::StartDetailUniqueIdsCache(const JSONObject& request) {
  const char* member = "StartDetailUniqueIdsCache";
  const std::string cacheId = Text(member, request, "cacheId");
  const std::string key = Text(member, request, "vcc") + ":" + Text(member, request, "report");
  const std::string from = Text(member, request, "from", false);
  const std::string to = Text(member, request, "to", false);
  // Taken before the read, so the stamp is never later than the data, and missing time servers end
  // the call before Cassandra is asked.
  const std::string startedAt = Now(member);
  Cache cache{{}, startedAt};
  for (const auto& [id, time] : ReadRow(member, "DetailUniqueIds", key)) {
    // Texts are compared, which matches time order because the format has fixed width with the
    // largest unit first. Both bounds are inclusive. A bound that holds only the day sorts before
    // every time on that day, so as `from` it lets the day in and as `to` it shuts it out.
    if ((from.empty() || time >= from) && (to.empty() || time <= to)) cache.ids.push_back(id);
  }
  // Counted here because the move below gives the ids away.
  const size_t count = cache.ids.size();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The cache is stored only once it is complete, so a failed read leaves an older one of the
    // same id untouched.
    m_caches[cacheId] = std::move(cache);
  }
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = "OK";
  reply["cacheId"] = cacheId;
  reply["count"] = static_cast<int64_t>(count);
  reply["startedAt"] = startedAt;
  return reply;
}

JSONObject CReporterClient::EndDetailUniqueIdsCache(const JSONObject& request) {
  const std::string cacheId = Text("EndDetailUniqueIdsCache", request, "cacheId");
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // erase returns how many entries went, 0 or 1; ending an unknown cache is no error and replies
    // false.
    removed = m_caches.erase(cacheId) > 0;
  }
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = "OK";
  reply["cacheId"] = cacheId;
  reply["removed"] = removed;
  return reply;
}

JSONObject CReporterClient::FetchDetailUniqueIdsCache(const JSONObject& request) {
  const char* member = "FetchDetailUniqueIdsCache";
  const std::string cacheId = Text(member, request, "cacheId");
  const int64_t offset = Count(member, request, "offset", 0);
  // A missing limit becomes the largest value, which is cut down to the ids that remain.
  const int64_t limit = Count(member, request, "limit", INT64_MAX);
  JSONObject reply = JSONObject::MakeObject();
  JSONObject ids = JSONObject::MakeArray();
  {
    // Held while the ids are copied, since `all` refers into the map and another thread could
    // replace or erase the entry.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto cache = m_caches.find(cacheId);
    if (cache == m_caches.end())
      throw std::runtime_error(std::string(member) + ": no cache '" + cacheId + "'");
    const std::vector<std::string>& all = cache->second.ids;
    const size_t first = static_cast<size_t>(std::min<int64_t>(offset, static_cast<int64_t>(all.size())));
    // The limit is cut to what remains before it is added, so the sum cannot overflow. With 10
    // ids, offset 8 and limit 5 give 8 to 10, two ids; offset 20 gives first = last = 10, an empty
    // page that still reports the total.
    const size_t last = first + static_cast<size_t>(std::min<int64_t>(limit, static_cast<int64_t>(all.size() - first)));
    for (size_t i = first; i < last; ++i) ids.Append(JSONObject(all[i]));
    reply["total"] = static_cast<int64_t>(all.size());
    reply["startedAt"] = cache->second.startedAt;
  }
  reply["result"] = "OK";
  reply["cacheId"] = cacheId;
  reply["ids"] = ids;
  return reply;
}

JSONObject CReporterClient::ExistsDetailUniqueIdsCache(const JSONObject& request) {
  const std::string cacheId = Text("ExistsDetailUniqueIdsCache", request, "cacheId");
  bool exists = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Holds only for this moment: another thread may end or start the cache before the caller acts
    // on the reply.
    exists = m_caches.count(cacheId) > 0;
  }
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = "OK";
  reply["cacheId"] = cacheId;
  reply["exists"] = exists;
  return reply;
}

JSONObject CReporterClient::FetchDetailIndicators(const JSONObject& request) {
  const char* member = "FetchDetailIndicators";
  const JSONObject& ids = request["ids"];
  if (ids.GetType() != JSONObject::JST_ARRAY)
    throw std::invalid_argument(std::string(member) + ": \"ids\" must be an array of texts");
  JSONObject indicators = JSONObject::MakeObject();
  for (size_t i = 0; i < ids.Size(); ++i) {
    const JSONObject& id = ids[static_cast<int>(i)];
    // Ids are checked as the loop reaches them, so a bad one ends the call after earlier rows were
    // read, and no partial reply is returned.
    if (id.GetType() != JSONObject::JST_STRING || id.GetText().empty())
      throw std::invalid_argument(std::string(member) + ": \"ids\" must be an array of texts");
    const auto row = ReadRow(member, "DetailIndicators", id.GetText());
    // An id whose row has no columns gets no entry, so callers must look for it by name and not by
    // position.
    if (row.empty()) continue;
    JSONObject values = JSONObject::MakeObject();
    for (const auto& [name, value] : row) values[name] = JSONObject(value.data(), value.size());
    indicators[id.GetText()] = values;
  }
  JSONObject reply = JSONObject::MakeObject();
  reply["result"] = "OK";
  reply["indicators"] = indicators;
  return reply;
}

}  // namespace NReporterClient
