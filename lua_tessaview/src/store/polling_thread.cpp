#include "polling_thread.h"

#include <exception>
#include <string>

#include "SigpipeGuard.h"
#include "logging.h"
#include "shared_data.h"

namespace NTessaview {

CPollingThread::Phases CPollingThread::DefaultPhases() {
  Phases phases;
  phases.reload = {&CPollingThread::LoadCampaignBasicData, &CPollingThread::LoadCampaignAgents,
                   &CPollingThread::LoadRealtimeLapses, &CPollingThread::LoadAgentsMonitoring,
                   &CPollingThread::LoadAgentHistoricalLogins};
  phases.realtime = {&CPollingThread::LoadCampaignRealtime, &CPollingThread::LoadAgentRealtime,
                     &CPollingThread::LoadDialerRealtime};
  return phases;
}

CPollingThread::CPollingThread(const Address& redis, const Address& agentRedis, int fetchInterval,
                               libcassandra::CassandraPool& cassandraPool,
                               const std::shared_ptr<CSharedData>& sharedData,
                               const Phases& phases)
    : m_redisPool(CppRedis::Pool::Create(redis.IP, std::to_string(redis.port), redis.pwd)),
      m_agentRedisPool(
          CppRedis::Pool::Create(agentRedis.IP, std::to_string(agentRedis.port), agentRedis.pwd)),
      m_fetchInterval(fetchInterval),
      m_cassandraPool(cassandraPool),
      m_sharedData(sharedData),
      m_phases(phases) {}

void CPollingThread::operator()() {
  // Every cycle writes hundreds of batches to Redis: block SIGPIPE once here
  // rather than around each batch.
  CppRedis::SigpipeGuard::BlockForThisThread();
  int realtimeFetches = realtimeFetchesPerCassandraFetch;
  while (true) {
    std::shared_ptr<CSharedData> sharedData = m_sharedData.lock();
    if (!sharedData || sharedData->IsStopped(m_fetchInterval)) return;

    bool success = true;
    if (realtimeFetches == realtimeFetchesPerCassandraFetch) {
      realtimeFetches = 0;
      success = Reload();
    }
    if (success) success = RunPhases(m_phases.realtime);
    if (success) {
      try {
        sharedData->SetData(m_VCCs);
      } catch (const std::exception& e) {
        g_logger->Error("Unexpected error fetching data: %s", e.what());
      }
    }
    ++realtimeFetches;
    // The last reference may go here: the store then stops without joining
    // this thread, and the next lock of the weak reference ends the loop.
    sharedData.reset();
  }
}

bool CPollingThread::RunPhases(const std::vector<Phase>& phases) {
  try {
    for (const Phase& phase : phases)
      if (!phase(*this)) return false;
    return true;
  } catch (const std::exception& e) {
    g_logger->Error("Unexpected error fetching data: %s", e.what());
  } catch (...) {
    g_logger->Error("Unexpected error fetching data: %s", "unknown exception");
  }
  return false;
}

bool CPollingThread::Reload() {
  // The reload fills a fresh map; a failed one must not leave a cleared or
  // half-built picture to be published until the next reload.
  caseless_map<vccdata_ptr> previous;
  previous.swap(m_VCCs);
  if (RunPhases(m_phases.reload)) return true;
  m_VCCs.swap(previous);
  // The loads give up when the store stops: that is no failure to report.
  if (!StopRequested())
    g_logger->Warning("Configuration reload failed; the previous configuration stays in use");
  return false;
}

bool CPollingThread::StopRequested() const {
  std::shared_ptr<CSharedData> sharedData = m_sharedData.lock();
  return !sharedData || sharedData->IsStopped(0);
}

}  // namespace NTessaview
