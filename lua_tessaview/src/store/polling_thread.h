// The function object that the store's one polling thread runs. It waits,
// reloads the configuration from Cassandra on the first and every twentieth
// cycle, runs the realtime phases on every cycle, and publishes its private
// map through the store after every cycle in which all phases succeeded.
// Only this thread touches the private map, so the phases take no locks.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CppRedis.h"
#include "JSONObject.h"
#include "address.h"
#include "caseless_map.h"
#include "libcassandra/cassandra_pool.h"
#include "vcc_data.h"

namespace NTessaview {

class CSharedData;
struct CPollingThreadTestAccess;

class CPollingThread {
public:
  typedef std::function<bool(CPollingThread&)> Phase;
  // The phases of a cycle, each run in order until one fails: the
  // configuration reload, then the realtime loads.
  struct Phases {
    std::vector<Phase> reload;
    std::vector<Phase> realtime;
  };
  static Phases DefaultPhases();

  static const int realtimeFetchesPerCassandraFetch = 20;

  typedef std::map<std::string, bool> ActionPermissions;
  typedef std::map<std::string, ActionPermissions> AppActionPermissions;
  typedef std::map<std::string, JSONObject> PermissionCache;

  CPollingThread(const Address& redis, const Address& agentRedis, int fetchInterval,
                 libcassandra::CassandraPool& cassandraPool,
                 const std::shared_ptr<CSharedData>& sharedData,
                 const Phases& phases = DefaultPhases());
  CPollingThread(const CPollingThread&) = default;
  virtual ~CPollingThread() = default;

  // The thread body: returns when the store is stopped or gone.
  void operator()();

  // Configuration phases.
  bool LoadCampaignBasicData();
  bool LoadCampaignAgents();
  bool LoadRealtimeLapses();
  bool LoadAgentsMonitoring();
  bool LoadAgentHistoricalLogins();

  // Realtime phases.
  bool LoadCampaignRealtime();
  bool LoadAgentRealtime();
  bool LoadDialerRealtime();

  // Agent permissions per campaign key: application -> granted.
  std::vector<std::string> GetUserCampaigns(const std::string& agent, const std::string& VCC) const;
  JSONObject GetRolePermissions(const std::string& role, const std::string& roleVCC,
                                const std::string& app, PermissionCache& cache) const;
  JSONObject GetUserPermissions(const std::string& agent, const std::string& VCC,
                                PermissionCache& cache) const;
  JSONObject GetCampaignPermissions(const std::string& campaign, PermissionCache& cache) const;
  ActionPermissions GetActionPermissionsInRole(const std::string& role, const std::string& VCC,
                                               const std::string& roleVCC, const std::string& app,
                                               PermissionCache& cache) const;
  ActionPermissions GetUserActionPermissions(const std::string& agent, const std::string& VCC,
                                             const std::string& role, const std::string& roleVCC,
                                             const std::string& app, PermissionCache& cache) const;
  ActionPermissions MixCampaignActionPermissions(const std::string& agent, const std::string& role,
                                                 const std::string& roleVCC,
                                                 const JSONObject& campaignPermissions,
                                                 const std::string& app,
                                                 const ActionPermissions& userPermissions) const;
  std::string GetAppPermissionToCheck(const std::string& app) const;
  bool HasUserCampaignActionPermissionsForApp(const std::string& agent, const std::string& role,
                                              const std::string& roleVCC,
                                              const JSONObject& campaignPermissions,
                                              const std::string& app,
                                              const ActionPermissions& userPermissions) const;
  std::map<std::string, bool> GetUserCampaignActionPermissions(
      const std::string& campaign, const std::string& agent, const std::string& role,
      const std::string& roleVCC, const AppActionPermissions& userPermissions,
      PermissionCache& cache) const;
  std::vector<std::string> GetWantedAppPermissions() const;
  AppActionPermissions GetUserCampaignsWithPermissions(const std::string& agent,
                                                       const std::string& VCC,
                                                       const std::string& role,
                                                       const std::string& roleVCC,
                                                       PermissionCache& cache) const;

private:
  friend struct CPollingThreadTestAccess;

  // Runs a group of phases; false (and a logged error for an exception) when
  // one of them failed.
  bool RunPhases(const std::vector<Phase>& phases);
  bool Reload();
  // Long loads give up early when the store stops, so Stop returns promptly.
  bool StopRequested() const;

  CppRedis::Pool::Ptr m_redisPool;
  CppRedis::Pool::Ptr m_agentRedisPool;
  int m_fetchInterval;
  caseless_map<vccdata_ptr> m_VCCs;
  libcassandra::CassandraPool& m_cassandraPool;
  std::weak_ptr<CSharedData> m_sharedData;
  Phases m_phases;
  // VCCs whose dialer data waits for an outbound engine (dialer phase).
  std::set<std::string> m_vccsWithoutEngine;
};

}  // namespace NTessaview
