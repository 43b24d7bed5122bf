// Analytics documents: a summary, at the time `now`, of one campaign's agents
// and realtime indicators, or of the agents of a whole VCC. They read only
// their arguments (data-model records of a snapshot or of the polling
// thread's map), so they run on any thread over records nobody changes.
#pragma once

#include <string>

#include "JSONObject.h"
#include "agent.h"
#include "campaign.h"
#include "caseless_map.h"

namespace NTessaview {

// {"realtimeAgents": <campaign agent document>, "slicesIndicators": lapse ->
// type -> {"LoggedTime", "AttentionTime", "OccupationTime", "AttendedInteractions"}}.
JSONObject MakeAnalyticsCampaignIndicators(double now, const CCampaign& campaign,
                                           const AgentMap& agents);
// {"logged", "states", "maxStates"} of the campaign's agents.
JSONObject MakeAnalyticsCampaignRealtimeAgentIndicators(double now, const CCampaign& campaign,
                                                        const AgentMap& agents);
// {"logged", "states", "maxStates"} of the VCC's agents; `channel` limits the
// interactions counted to one type, the empty text counts all.
JSONObject MakeAnalyticsVccRealtimeAgentIndicators(double now, const AgentMap& agents,
                                                   const std::string& channel);

}  // namespace NTessaview
