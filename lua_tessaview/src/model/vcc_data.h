// The supervisor picture of one VCC: its campaigns and agents, its realtime
// lapses and its historical login counts. A copy shares the campaigns and
// agents (record_map.h): neither side sees what the other changes later.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "agent.h"
#include "campaign.h"
#include "caseless_map.h"
#include "record_map.h"

namespace NTessaview {

class CVCCData {
public:
  explicit CVCCData(const std::string& id) : m_id(id) {}

  // Replaces a campaign whose id differs only in letter case.
  void AddCampaign(const std::string& id, const CCampaign& campaign) {
    m_campaigns.Set(id, campaign);
  }
  void AddRealtimeLapse(const std::string& ID) { m_lapses.insert(ID); }
  void SetAgentHistoricalLogins(const std::map<std::string, int>& logins) {
    m_agentHistoricalLogins = logins;
  }

  const std::string& GetId() const { return m_id; }
  const std::set<std::string>& GetRealtimeLapses() const { return m_lapses; }
  CampaignMap& GetCampaigns() { return m_campaigns; }
  const CampaignMap& GetCampaigns() const { return m_campaigns; }
  AgentMap& GetAgents() { return m_agents; }
  const AgentMap& GetAgents() const { return m_agents; }
  // 0 for a slice without a count; adds no entry.
  int GetAgentHistoricalLogin(const std::string& lapse) const;

private:
  std::string m_id;
  CampaignMap m_campaigns;
  AgentMap m_agents;
  std::set<std::string> m_lapses;
  std::map<std::string, int> m_agentHistoricalLogins;
};

typedef std::shared_ptr<CVCCData> vccdata_ptr;
// A published copy: never changed again, read on any thread without a lock.
typedef std::shared_ptr<const CVCCData> vccsnapshot_ptr;

}  // namespace NTessaview
