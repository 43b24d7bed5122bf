// Agents brought to a live state by their own events, with the campaign
// counters moved as the agent realtime phase moves them.
#pragma once

#include <map>
#include <string>

#include "builders.h"
#include "events.h"

namespace NTessaviewTest {

typedef std::map<std::string, AgentState> StateTree;

// Moves the counters of the campaigns, their accounts and attention levels
// from an agent's state tree `before` to `after`, as the agent realtime phase
// does; a presence absent from either side counts as "OFFLINE".
void CarryStates(const StateTree& before, const StateTree& after, CampaignMap& campaigns);

// An agent of VCC "north" that may take one call and three chats at once,
// with the interaction permission on `campaign` and its attention levels.
CAgent NorthAgent(const std::string& id, const std::string& campaign,
                  const std::set<std::string>& attentionLevels);

// Applies the events and carries the agent's states before to those after.
void Apply(CAgent& agent, CampaignMap& campaigns,
           const std::vector<JSONObject>& events);

// An "AgentLogin" of VCC "north" on the campaigns named, at `t`.
JSONObject LoginOn(double t, const std::vector<std::string>& campaigns);
// A "RequestAttention" of an inbound interaction.
JSONObject Attention(double t, const std::string& campaign, const std::string& type,
                     const std::string& id, const std::string& account, const std::string& al);

}  // namespace NTessaviewTest
