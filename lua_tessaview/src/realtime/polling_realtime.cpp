// The polling thread's realtime phases and monitoring steps: each runs over
// the private map with the store's cluster clock, channel limits and
// outbound engine client.
#include <stdexcept>

#include "agent_realtime.h"
#include "campaign_realtime.h"
#include "dialer_realtime.h"
#include "monitoring_load.h"
#include "polling_thread.h"
#include "shared_data.h"

namespace NTessaview {

namespace {

// The cycle holds the store while its phases run; a phase called without one
// has nothing to work for.
std::shared_ptr<CSharedData> Store(const std::weak_ptr<CSharedData>& sharedData) {
  std::shared_ptr<CSharedData> store = sharedData.lock();
  if (!store) throw std::runtime_error("the supervisor store is gone");
  return store;
}

}  // namespace

bool CPollingThread::LoadAgentsMonitoring() {
  return NTessaview::LoadAgentsMonitoring(m_redisPool, m_VCCs);
}

bool CPollingThread::LoadAgentHistoricalLogins() {
  std::shared_ptr<CSharedData> store = Store(m_sharedData);
  return NTessaview::LoadAgentHistoricalLogins(m_redisPool, m_VCCs,
                                               [&store] { return store->GetUTCTime(); });
}

bool CPollingThread::LoadCampaignRealtime() {
  return NTessaview::LoadCampaignRealtime(m_redisPool, m_VCCs);
}

bool CPollingThread::LoadAgentRealtime() {
  std::shared_ptr<CSharedData> store = Store(m_sharedData);
  AgentRealtimeServices services;
  services.utcNow = [&store] { return store->GetUTCTime(); };
  services.channelLimits = [&store]() -> std::shared_ptr<const InteractionTypes> {
    // An empty InteractionTypes family leaves no table; the addresses of a
    // login then list no channel, and the cycle still publishes.
    try {
      return store->GetChannelLimits();
    } catch (const CantUpdateCacheException&) {
      return std::make_shared<const InteractionTypes>();
    }
  };
  return NTessaview::LoadAgentRealtime(m_agentRedisPool, m_VCCs, services);
}

bool CPollingThread::LoadDialerRealtime() {
  std::shared_ptr<CSharedData> store = Store(m_sharedData);
  return NTessaview::LoadDialerRealtime(store->GetOeClient(), m_VCCs,
                                        [&store] { return store->GetUTCTime(); },
                                        m_vccsWithoutEngine);
}

}  // namespace NTessaview
