// The agent as the agent service presents it, and per-channel summaries, for
// single agent columns of the views.
#include <map>

#include "agent.h"
#include "helpers.h"

namespace NTessaview {

// Builds a fresh object on each call and changes nothing in the agent, so callers may call it at
// any time.
JSONObject CAgent::GetAgentServiceStatus() const {
  JSONObject status = JSONObject::MakeObject();
  status["agentID"] = JSONObject(m_id);
  status["defaultCampaign"] = JSONObject(m_defaultCampaign);
  // A lookup with find is needed because the method is const. An agent without a "Name" part gets
  // an empty description.
  auto description = m_nameParts.find("Name");
  status["description"] =
      JSONObject(description == m_nameParts.end() ? std::string() : description->second);
  // The stored state shows only while IsLoggedIn() holds. An agent still carrying "Lunch" but not
  // logged in is reported as "OFFLINE".
  status["state"] = JSONObject(IsLoggedIn() ? m_state : std::string("OFFLINE"));
  status["lastLoginTime"] = JSONObject(m_lastLoginTimestamp);
  status["lastStatusChangeTime"] = JSONObject(m_lastStateChangeTimestamp);
  status["addresses"] = m_addresses;
  status["interactions"] = GetAgentServiceInteractions();
  JSONObject campaigns;
  // Each campaign in the permission map gets a flag, including those that grant nothing: one with
  // only a "supervisor" entry comes out false.
  for (const auto& entry : m_campaignsWithPermissions) {
    auto interaction = entry.second.find("interaction");
    campaigns[GetValueWithoutVcc(entry.first)] =
        JSONObject(interaction != entry.second.end() && interaction->second);
  }
  status["campaigns"] = std::move(campaigns);
  return status;
}

JSONObject CAgent::GetAgentServiceInteractions() const {
  JSONObject interactions;
  // Flattens campaign, type and interaction into one object keyed by interaction id alone, so an
  // id met twice keeps the later entry.
  for (const auto& campaign : m_campaigns)
    for (const auto& byType : campaign.second.GetInteractions())
      for (const auto& interaction : byType.second)
        interactions[interaction.first] = interaction.second.GetAgentServiceStatus();
  return interactions;
}

JSONObject CAgent::GetInteractionsByChannel() const {
  JSONObject byCampaign;
  for (const auto& campaign : m_campaigns) {
    JSONObject byType;
    // Types without interactions are skipped, so no zero is written, and a campaign left with no
    // types is dropped below.
    for (const auto& type : campaign.second.GetInteractions())
      if (!type.second.empty())
        byType[type.first] = JSONObject(static_cast<int>(type.second.size()));
    if (!byType.IsEmpty()) byCampaign[campaign.first] = std::move(byType);
  }
  return byCampaign;
}

std::string CAgent::GetStateOnCampaigns(
    const std::map<std::string, std::set<std::string>>& campaignsScope) const {
  std::map<std::string, int> counts;
  int total = 0;
  for (const auto& campaign : m_campaigns) {
    // An empty scope admits every campaign. Otherwise only the scope's keys matter; the sets
    // stored under them are not read.
    if (!campaignsScope.empty() &&
        !campaignsScope.count(GetValueWithVcc(campaign.first, campaign.second.GetVCC())))
      continue;
    ++counts[campaign.second.GetState(false)];
    ++total;
  }
  auto count = [&counts](const char* state) {
    auto found = counts.find(state);
    return found == counts.end() ? 0 : found->second;
  };
  // Rules on every counted presence need at least one.
  auto every = [&](const char* state) { return total > 0 && count(state) == total; };
  // With BUSY on one campaign and IDLE on another, the count is 1 of 2, so this fails and the next
  // line answers "ATTENDING".
  if (count("BUSY") > 0 && every("BUSY")) return "BUSY";
  if (count("ATTENDING") > 0 || count("BUSY") > 0) return "ATTENDING";
  if (count("RESERVED") > 0) return "RESERVED";
  // These states must be unanimous. A mix such as IDLE with "BUSY CROSS CAMPAIGN", or no campaign
  // in scope, falls through to m_state.
  for (const char* state :
       {"BUSY CROSS CAMPAIGN", "ATTENDING CROSS CAMPAIGN", "RESERVED CROSS CAMPAIGN", "IDLE"})
    if (every(state)) return state;
  return m_state;
}

}  // namespace NTessaview
