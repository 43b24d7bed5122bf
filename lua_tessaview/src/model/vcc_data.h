// The supervisor picture of one VCC: its campaigns and agents, its realtime
// lapses and its historical login counts. A copy is a full deep copy.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "agent.h"
#include "campaign.h"
#include "caseless_map.h"

namespace NTessaview {

class CVCCData {
public:
  explicit CVCCData(const std::string& id) : m_id(id) {}

  // Replaces a campaign whose id differs only in letter case.
  void AddCampaign(const std::string& id, const CCampaign& campaign) { m_campaigns[id] = campaign; }
  void AddRealtimeLapse(const std::string& ID) { m_lapses.insert(ID); }
  void SetAgentHistoricalLogins(const std::map<std::string, int>& logins) {
    m_agentHistoricalLogins = logins;
  }

  const std::string& GetId() const { return m_id; }
  const std::set<std::string>& GetRealtimeLapses() const { return m_lapses; }
  caseless_map<CCampaign>& GetCampaigns() { return m_campaigns; }
  const caseless_map<CCampaign>& GetCampaigns() const { return m_campaigns; }
  caseless_map<CAgent>& GetAgents() { return m_agents; }
  const caseless_map<CAgent>& GetAgents() const { return m_agents; }
  // 0 for a slice without a count; adds no entry.
  int GetAgentHistoricalLogin(const std::string& lapse) const;

private:
  std::string m_id;
  caseless_map<CCampaign> m_campaigns;
  caseless_map<CAgent> m_agents;
  std::set<std::string> m_lapses;
  std::map<std::string, int> m_agentHistoricalLogins;
};

typedef std::shared_ptr<CVCCData> vccdata_ptr;

}  // namespace NTessaview
