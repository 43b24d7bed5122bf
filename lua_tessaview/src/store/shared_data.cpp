/*
 * Runs a background polling thread, takes its finished map in SetData and swaps copies of it in
 * for readers, until Stop wakes the thread and joins it. InitInstance starts a store before
 * Instance can return it. The published map and its time are guarded by m_mutex, the stop flag and
 * the thread handle by m_stopMutex. SetData takes m_mutex while it holds m_publishMutex, so code
 * that needs both must take them in that order.
 */
#include "shared_data.h"

#include <cstdlib>
#include <stdexcept>

#include "libcassandra/thrift_log.h"
#include "logging.h"

namespace NTessaview {

std::shared_ptr<CSharedData> CSharedData::s_singletonSharedData;
std::mutex CSharedData::s_singletonSharedDataMutex;
std::mutex CSharedData::s_copyPreparerMutex;
CSharedData::CopyPreparer CSharedData::s_copyPreparer;

namespace {

// Serves both the first connection and later server updates, so both use the same keys. User and
// password are written even when empty, and an empty list gives an empty array.
JSONObject::JSONArray ElasticServers(const std::vector<Address>& elasticSearch) {
  JSONObject::JSONArray servers;
  for (const Address& address : elasticSearch) {
    JSONObject server;
    server["host"] = JSONObject(address.IP);
    server["port"] = JSONObject(address.port);
    server["userId"] = JSONObject(address.user);
    server["userPwd"] = JSONObject(address.pwd);
    servers.push_back(server);
  }
  return servers;
}

}  // namespace

// The two functions given to m_interactionTimes read the store when they are called, not now:
// m_elasticConnection stays empty until StartPollingThread creates it. m_agentStates takes the
// pool, which is declared, and so constructed, before it.
CSharedData::CSharedData(const std::string& clusterID, const std::vector<Address>& cassandras,
                         const std::vector<Address>& globalTimeServers)
    : m_timeClient(clusterID, boost::shared_ptr<threadpool::pool>()),
      m_oeClient(std::make_shared<NOutboundEngineClient::COutboundEngineClient>(clusterID,
                                                                                "tessaview")),
      m_lastDataUpdate(std::chrono::system_clock::now()),
      m_stopped(false),
      m_interactionTypesCache([this] { return PopulateChannelLimits(); }),
      m_interactionTimes([this] { return m_elasticConnection; },
                         [this](const std::string& vcc) { return PublishedVccSpelling(vcc); }),
      m_agentStates(m_cassandraPool) {
  m_oeClient->SetLogger(*g_logger);
  // Thrift's own line for each failed connect repeats what the phases log
  // with the failure: it goes to the debug level, not to standard error.
  libcassandra::LogThriftOutput(*g_logger);
  JSONObject::JSONArray nodes;
  for (const Address& cassandra : cassandras) {
    try {
      m_cassandraPool.Seed(cassandra.IP, cassandra.port, false);
      JSONObject node;
      node["host"] = JSONObject(cassandra.IP);
      node["port"] = JSONObject(cassandra.port);
      nodes.push_back(node);
    } catch (const std::exception& e) {
      g_logger->Error("Problems seeding cassandra with %s:%d: %s", cassandra.IP.c_str(),
                      cassandra.port, e.what());
    }
  }
  m_oeClient->ConfigureCassandra(nodes);
  for (const Address& server : globalTimeServers)
    m_timeClient.AddNewTimeServer(server.IP, server.port);
}

CSharedData::~CSharedData() { Stop(); }

bool CSharedData::AlreadyInitialized() {
  std::lock_guard<std::mutex> lock(s_singletonSharedDataMutex);
  return static_cast<bool>(s_singletonSharedData);
}

std::shared_ptr<CSharedData> CSharedData::Instance() {
  std::lock_guard<std::mutex> lock(s_singletonSharedDataMutex);
  if (!s_singletonSharedData) throw std::runtime_error("Shared data singleton not initialized");
  return s_singletonSharedData;
}

void CSharedData::InitInstance(int fetchInterval, const std::string& clusterID,
                               const Address& redis, const Address& agentRedis,
                               const std::vector<Address>& elasticSearch,
                               const std::vector<Address>& cassandras,
                               const std::vector<Address>& globalTimeServers,
                               const std::vector<Address>& oeServers) {
  // Held through the whole start, so of six concurrent first calls one creates the store and the
  // other five wait, then only update it. Instance also waits meanwhile.
  std::lock_guard<std::mutex> lock(s_singletonSharedDataMutex);
  if (s_singletonSharedData) {
    s_singletonSharedData->UpdatePollingThread(elasticSearch, oeServers);
    return;
  }
  // StartPollingThread calls shared_from_this, so the store must already belong to a shared_ptr.
  auto store = std::make_shared<CSharedData>(clusterID, cassandras, globalTimeServers);
  try {
    store->StartPollingThread(fetchInterval, redis, agentRedis, elasticSearch, oeServers);
  } catch (...) {
    // A thread that already started holds the store during its wait: stop it
    // so that nothing of the failed store stays behind.
    store->Stop();
    throw;
  }
  static bool s_exitHandlerInstalled = false;
  if (!s_exitHandlerInstalled) {
    // Registered after the module's logger exists, so it runs before that
    // logger is destroyed, at process exit or when the module is unloaded.
    std::atexit(&CSharedData::StopAtExit);
    s_exitHandlerInstalled = true;
  }
  // Set last: after a failed start the singleton is still empty, and a later call can try again.
  s_singletonSharedData = store;
}

void CSharedData::StopAtExit() {
  std::shared_ptr<CSharedData> store;
  {
    // Only the swap needs the lock. The join in Stop can last as long as a cycle, and a thread
    // that calls Instance meanwhile gets its exception instead of blocking.
    std::lock_guard<std::mutex> lock(s_singletonSharedDataMutex);
    store.swap(s_singletonSharedData);
  }
  if (store) store->Stop();
}

void CSharedData::StartPollingThread(int fetchInterval, const Address& redis,
                                     const Address& agentRedis,
                                     const std::vector<Address>& elasticSearch,
                                     const std::vector<Address>& oeServers) {
  StartPollingThread(fetchInterval, redis, agentRedis, elasticSearch, oeServers,
                     CPollingThread::DefaultPhases());
}

void CSharedData::StartPollingThread(int fetchInterval, const Address& redis,
                                     const Address& agentRedis,
                                     const std::vector<Address>& elasticSearch,
                                     const std::vector<Address>& oeServers,
                                     const CPollingThread::Phases& phases) {
  g_logger->Info("[CSharedData::StartPollingThread] starting thread");
  // Held to the end: the thread's first wait cannot begin before the set-up
  // below is complete.
  std::lock_guard<std::mutex> lock(m_stopMutex);
  m_stopped = false;
  // The polling object receives a shared_ptr to this store, which keeps the store alive while a
  // cycle uses it. A running store must be stopped before another start, because replacing a
  // joinable std::thread terminates the process.
  CPollingThread pollingThread(redis, agentRedis, fetchInterval, m_cassandraPool,
                               shared_from_this(), phases);
  m_pollingThread = std::make_shared<std::thread>(pollingThread);
  m_elasticConnection = CppElastic::Connection::Create(ElasticServers(elasticSearch));
  for (const Address& engine : oeServers)
    m_oeClient->AddKnownOutboundEngine(engine.IP, std::to_string(engine.port));
  g_logger->Info("[CSharedData::StartPollingThread] thread started");
}

// Replaces the servers inside the existing connection, so whoever holds that connection sees the
// new ones. Engines are only added here. The connection must exist, so StartPollingThread has to
// come first.
void CSharedData::UpdatePollingThread(const std::vector<Address>& elasticSearch,
                                      const std::vector<Address>& oeServers) {
  g_logger->Info("[CSharedData::UpdatePollingThread] updating thread");
  m_elasticConnection->SetServers(ElasticServers(elasticSearch));
  for (const Address& engine : oeServers)
    m_oeClient->AddKnownOutboundEngine(engine.IP, std::to_string(engine.port));
  g_logger->Info("[CSharedData::UpdatePollingThread] thread updated");
}

void CSharedData::Stop() {
  std::shared_ptr<std::thread> thread;
  {
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (m_stopped) return;
    m_stopped = true;
    m_stopCondition.notify_all();
    // Taking the handle under the lock leaves one caller to join the thread. The join itself waits
    // until the lock is released, because the polling thread needs m_stopMutex in IsStopped to see
    // the flag.
    thread.swap(m_pollingThread);
  }
  if (!thread) return;
  // The last reference to the store can be dropped on the polling thread, which then runs the
  // destructor and this method. A thread cannot join itself, and destroying a joinable std::thread
  // would terminate the process.
  if (thread->get_id() == std::this_thread::get_id())
    thread->detach();  // released by the polling thread at the end of a cycle
  else
    thread->join();
}

bool CSharedData::IsStopped(int msToWait) {
  std::unique_lock<std::mutex> lock(m_stopMutex);
  // The wait releases the mutex so that Stop can set the flag, and the predicate ignores spurious
  // wake-ups. A wait of 0 only asks; after a stop, even a wait of 60000 returns at once.
  if (!m_stopped && msToWait > 0)
    m_stopCondition.wait_for(lock, std::chrono::milliseconds(msToWait), [this] { return m_stopped; });
  return m_stopped;
}

void CSharedData::SetCopyPreparer(const CopyPreparer& preparer) {
  std::lock_guard<std::mutex> lock(s_copyPreparerMutex);
  s_copyPreparer = preparer;
}

void CSharedData::SetData(const caseless_map<vccdata_ptr>& data) {
  std::lock_guard<std::mutex> publishing(m_publishMutex);
  // A copy of a VCC shares every record with the polling thread's map, which
  // copies a record again only when it next changes it: publishing costs
  // what changed since the last cycle. The copies are swapped in under the
  // lock: readers never see a half-published store.
  caseless_map<vccsnapshot_ptr> published;
  for (const auto& vcc : data)
    if (vcc.second) published[vcc.first] = std::make_shared<CVCCData>(*vcc.second);
  CopyPreparer prepare;
  {
    std::lock_guard<std::mutex> lock(s_copyPreparerMutex);
    // Copied so that the preparer runs without this lock: a publication under way keeps the
    // preparer it started with, even if another is set meanwhile.
    prepare = s_copyPreparer;
  }
  if (prepare) {
    for (const auto& vcc : published) {
      int unused = 0;
      // Still the copy about to be replaced, since m_publishMutex keeps other publications out. It
      // is empty for a VCC that was not published before.
      const vccsnapshot_ptr previous = GetVCC(vcc.first, unused);
      try {
        prepare(previous, vcc.second);
      } catch (const std::exception& e) {
        g_logger->Error("Preparing the published copy of VCC %s failed: %s", vcc.first.c_str(),
                        e.what());
      }
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The whole map is exchanged, so a VCC missing from the new data leaves the store. The time
    // changes under the same lock, so GetVCC never pairs a copy with another publication's age.
    m_data.swap(published);
    m_lastDataUpdate = std::chrono::system_clock::now();
  }
  // The previous snapshot is released here, outside the lock; readers that
  // still hold one of its copies keep it.
}

vccsnapshot_ptr CSharedData::GetVCC(const std::string& VCCID, int& secondsSinceUpdate) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Set even when the VCC is not found, and counted from construction until the first publication.
  // Fractions are cut off: 1100 ms gives 1.
  secondsSinceUpdate = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now() - m_lastDataUpdate)
                                            .count());
  auto found = m_data.find(VCCID);
  return found == m_data.end() ? vccsnapshot_ptr() : found->second;
}

std::vector<std::string> CSharedData::GetVCCNames() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<std::string> names;
  for (const auto& vcc : m_data) names.push_back(vcc.first);
  return names;
}

double CSharedData::GetUTCTime() { return m_timeClient.GetUTCTime(); }

// The cache fills itself through PopulateChannelLimits, as wired in the constructor. If Cassandra
// cannot be reached for that load, the caller gets the exception.
std::shared_ptr<const InteractionTypes> CSharedData::GetChannelLimits() {
  return m_interactionTypesCache.Get();
}

std::shared_ptr<const InteractionTypes> CSharedData::PopulateChannelLimits() {
  return LoadChannelLimits(m_cassandraPool);
}

}  // namespace NTessaview
