// The store's on-demand lookups and analytics documents.
#include "analytics.h"
#include "shared_data.h"

namespace NTessaview {

// Called back by m_interactionTimes through the function the constructor gave it; the lock keeps a
// publication from swapping the map during the search.
std::string CSharedData::PublishedVccSpelling(const std::string& vcc) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto found = m_data.find(vcc);
  // If "Vcc1" is published, "vCC1" finds it and becomes "Vcc1". An unpublished VCC keeps the
  // caller's spelling, so its letter cases are not unified.
  return found == m_data.end() ? vcc : found->first;
}

std::shared_ptr<JSONObject> CSharedData::GetMaxInteractionTimes(const std::string& vcc,
                                                                const std::string& campaign,
                                                                const std::string& account,
                                                                const std::string& al) {
  return m_interactionTimes.GetMaxInteractionTimes(vcc, campaign, account, al);
}

// Answered from the Cassandra pool given to m_agentStates, not from the published copies, so it
// does not depend on a publication.
std::shared_ptr<JSONObject> CSharedData::GetAgentState(const std::string& stateId) {
  return m_agentStates.GetAgentState(stateId);
}

bool CSharedData::IsSystemState(const std::string& stateId) {
  return m_agentStates.IsSystemState(stateId);
}

std::string CSharedData::GetAgentStateDescription(const std::string& stateId) {
  return m_agentStates.GetAgentStateDescription(stateId);
}

JSONObject CSharedData::MakeAnalyticsCampaignIndicators(double now, const CCampaign& campaign,
                                                        const AgentMap& agents) const {
  // The namespace is required: without it the name would find this member first, and the call
  // would recurse without end.
  return NTessaview::MakeAnalyticsCampaignIndicators(now, campaign, agents);
}

JSONObject CSharedData::MakeAnalyticsCampaignRealtimeAgentIndicators(
    double now, const CCampaign& campaign, const AgentMap& agents) const {
  return NTessaview::MakeAnalyticsCampaignRealtimeAgentIndicators(now, campaign, agents);
}

// Takes a channel instead of a campaign, with the agents chosen by the caller.
JSONObject CSharedData::MakeAnalyticsVccRealtimeAgentIndicators(
    double now, const AgentMap& agents, const std::string& channel) const {
  return NTessaview::MakeAnalyticsVccRealtimeAgentIndicators(now, agents, channel);
}

}  // namespace NTessaview
