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

// Reads and replays one agent; false when a Redis batch failed.
bool LoadAgentEventsAndInteractions(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                    const std::string& agentId, CAgent& agent,
                                    caseless_map<CCampaign>& campaigns,
                                    const AgentRealtimeServices& services);

}  // namespace NTessaview
