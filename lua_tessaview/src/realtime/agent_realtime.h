// The second realtime phase of a polling cycle: every agent's login record,
// new timeline events and last kickouts from the agent Redis server, replayed
// into the agent, with the resulting changes of the agent's presence states
// and assignments carried into the counters of the VCC's campaigns.
#pragma once

#include <string>

#include "CppRedis.h"
#include "caseless_map.h"
#include "monitoring_load.h"
#include "vcc_data.h"

namespace NTessaview {

struct AgentRealtimeServices {
  UtcClock utcNow;                    // the cluster time, for the kickout age limit
  ChannelLimitsSource channelLimits;  // the interaction types of addresses
};

// True when every agent was read; false at the first agent whose reads
// failed (agents handled before it keep what was replayed).
bool LoadAgentRealtime(const CppRedis::Pool::Ptr& agentRedisPool,
                       caseless_map<vccdata_ptr>& vccs, const AgentRealtimeServices& services);

// Reads and replays the agent `agentId` of `agents`; false when a Redis batch
// failed. The agent's record is taken for a change only when what was read
// changes it, so an agent without news stays shared with the published copy.
bool LoadAgentEventsAndInteractions(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                    const std::string& agentId, AgentMap& agents,
                                    const CampaignMap& campaigns,
                                    const AgentRealtimeServices& services);

}  // namespace NTessaview
