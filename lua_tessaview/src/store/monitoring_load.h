// Agent data shown beside the agents' states: geolocation and capture
// monitoring status (monitoring service keys, main Redis server), the
// addresses on which an agent is reachable (agent service keys, agent Redis
// server) and, per VCC, the most users logged in at once in each hour of the
// last 8 days. A malformed value from Redis is logged and skipped on its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CppRedis.h"
#include "caseless_map.h"
#include "interaction_types.h"
#include "vcc_data.h"

namespace NTessaview {

typedef std::function<std::shared_ptr<const InteractionTypes>()> ChannelLimitsSource;
typedef std::function<double()> UtcClock;

// False as soon as one agent's reads fail. Exceptions pass through.
bool LoadAgentsMonitoring(const CppRedis::Pool::Ptr& redisPool, caseless_map<vccdata_ptr>& vccs);
bool LoadAgentMonitoringGeolocation(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                    CVCCData& vccData, const std::string& agentId);
bool LoadAgentMonitoringStatus(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                               CVCCData& vccData, const std::string& agentId);

// One address per interaction type of the channel-limit table whose key
// exists; false, with the agent's addresses untouched, when a read fails.
bool LoadAgentAddresses(const CppRedis::Connection::Ptr& c, const std::string& vcc, CAgent& agent,
                        const ChannelLimitsSource& channelLimits);

// False as soon as one VCC's read fails.
bool LoadAgentHistoricalLogins(const CppRedis::Pool::Ptr& redisPool,
                               caseless_map<vccdata_ptr>& vccs, const UtcClock& utcNow);
bool LoadVccAgentHistoricalLogins(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                  CVCCData& vccData, const std::vector<std::string>& slices);

}  // namespace NTessaview
