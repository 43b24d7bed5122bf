// The Lua tables that Deskhand builds from the agent service's records. Each
// pushes one table; run them through NServiceBinding::PushProtected, since a
// Lua error (memory) must not skip the records' destructors.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "AgentServiceRecords.h"

namespace NDeskhand {

// "agent@VCC" = {agentID, VCC, description, defaultCampaign, state,
// lastLoginTime, lastStatusChangeTime, campaigns, addresses, interactions};
// a later status of the same key, or a later interaction of the same id,
// replaces the earlier.
void PushAgentsStatusResponse(lua_State* L, const std::vector<NAgentServiceClient::CAgentStatus>& statuses);

// key = {queued, oldestRequest, byType = {type = {queued, oldestRequest}}};
// types only in oldestRequestByType are left out.
void PushWaitingSummary(lua_State* L, const std::map<std::string, NAgentServiceClient::CWaitingRequestSummaryData>& summary);

// {{agent = text, available = integer}, ...} in the service's order.
void PushAgentsToPass(lua_State* L, const std::vector<std::pair<int, std::string>>& agents);

}  // namespace NDeskhand
