// The one process-wide store of the supervisor module: the published copy of
// every VCC, the clients of the outside services and the polling thread that
// rebuilds the data and publishes it after every successful cycle. Queries
// take a VCC's published copy with GetVCC and read it without any lock: a
// published copy is never changed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CppElastic.h"
#include "OutboundEngineClient.h"
#include "caches.h"
#include "caseless_map.h"
#include "client.h"
#include "interaction_types.h"
#include "libcassandra/cassandra_pool.h"
#include "lookups.h"
#include "polling_thread.h"
#include "vcc_data.h"

namespace NTessaview {

struct CSharedDataTestAccess;

class CSharedData : public std::enable_shared_from_this<CSharedData> {
public:
  CSharedData(const std::string& clusterID, const std::vector<Address>& cassandras,
              const std::vector<Address>& globalTimeServers);
  ~CSharedData();
  CSharedData(const CSharedData&) = delete;
  CSharedData& operator=(const CSharedData&) = delete;

  static bool AlreadyInitialized();
  // std::runtime_error "Shared data singleton not initialized" before the
  // first successful InitInstance.
  static std::shared_ptr<CSharedData> Instance();
  // The first call creates and starts the store; later calls only hand it
  // their Elasticsearch servers and outbound engines.
  static void InitInstance(int fetchInterval, const std::string& clusterID, const Address& redis,
                           const Address& agentRedis, const std::vector<Address>& elasticSearch,
                           const std::vector<Address>& cassandras,
                           const std::vector<Address>& globalTimeServers,
                           const std::vector<Address>& oeServers);

  void StartPollingThread(int fetchInterval, const Address& redis, const Address& agentRedis,
                          const std::vector<Address>& elasticSearch,
                          const std::vector<Address>& oeServers);
  void UpdatePollingThread(const std::vector<Address>& elasticSearch,
                           const std::vector<Address>& oeServers);
  // Wakes and joins the polling thread (detaches it when called on it).
  void Stop();
  // Waits up to msToWait for the stop signal; true once stopped.
  bool IsStopped(int msToWait);

  // Publishes a copy of the polling thread's map and stamps the time; the
  // copy shares the records that did not change since the last publication.
  // Each VCC's copy is handed to the preparer first.
  void SetData(const caseless_map<vccdata_ptr>& data);
  // What a publication prepares for a VCC's next copy before any reader can
  // get it, from the copy it replaces (empty for none); the module's views
  // set it. An exception it throws is logged and the publication goes on.
  typedef std::function<void(const vccsnapshot_ptr& previous, const vccsnapshot_ptr& next)>
      CopyPreparer;
  static void SetCopyPreparer(const CopyPreparer& preparer);
  // The published copy (empty when the VCC is not published) and the whole
  // seconds since the last publication.
  vccsnapshot_ptr GetVCC(const std::string& VCCID, int& secondsSinceUpdate);
  std::vector<std::string> GetVCCNames();

  double GetUTCTime();
  std::shared_ptr<NOutboundEngineClient::COutboundEngineClient> GetOeClient() { return m_oeClient; }
  std::shared_ptr<const InteractionTypes> GetChannelLimits();

  // On-demand lookups, cached per key; an empty pointer when one failed.
  std::shared_ptr<JSONObject> GetMaxInteractionTimes(const std::string& vcc,
                                                     const std::string& campaign,
                                                     const std::string& account,
                                                     const std::string& al);
  std::shared_ptr<JSONObject> GetAgentState(const std::string& stateId);
  bool IsSystemState(const std::string& stateId);
  std::string GetAgentStateDescription(const std::string& stateId);

  // Analytics documents over data-model records; nothing of the store is read.
  JSONObject MakeAnalyticsCampaignIndicators(double now, const CCampaign& campaign,
                                             const AgentMap& agents) const;
  JSONObject MakeAnalyticsCampaignRealtimeAgentIndicators(double now, const CCampaign& campaign,
                                                          const AgentMap& agents) const;
  JSONObject MakeAnalyticsVccRealtimeAgentIndicators(double now,
                                                     const AgentMap& agents,
                                                     const std::string& channel) const;

private:
  friend struct CSharedDataTestAccess;

  void StartPollingThread(int fetchInterval, const Address& redis, const Address& agentRedis,
                          const std::vector<Address>& elasticSearch,
                          const std::vector<Address>& oeServers,
                          const CPollingThread::Phases& phases);
  std::shared_ptr<const InteractionTypes> PopulateChannelLimits();
  // The spelling under which a VCC is published, so that searches of one VCC
  // asked in several letter cases are one search.
  std::string PublishedVccSpelling(const std::string& vcc);
  static void StopAtExit();

  CppElastic::Connection::Ptr m_elasticConnection;
  GlobalTime::Client m_timeClient;
  std::shared_ptr<NOutboundEngineClient::COutboundEngineClient> m_oeClient;
  std::recursive_mutex m_mutex;
  // One publication at a time: each copy is prepared from the one it replaces.
  std::mutex m_publishMutex;
  std::chrono::system_clock::time_point m_lastDataUpdate;
  caseless_map<vccsnapshot_ptr> m_data;
  std::shared_ptr<std::thread> m_pollingThread;
  std::mutex m_stopMutex;
  bool m_stopped;
  std::condition_variable_any m_stopCondition;
  libcassandra::CassandraPool m_cassandraPool;
  Cached<InteractionTypes> m_interactionTypesCache;
  CInteractionTimesLookup m_interactionTimes;
  CAgentStateLookup m_agentStates;

  static std::mutex s_copyPreparerMutex;
  static CopyPreparer s_copyPreparer;
  static std::shared_ptr<CSharedData> s_singletonSharedData;
  static std::mutex s_singletonSharedDataMutex;
};

}  // namespace NTessaview
