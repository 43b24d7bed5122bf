// "Deskhand": the agent service for Lua scripts. Every object works through
// the one CAgentServiceClient of the process. Most methods are typed: Lua
// values in, the client's records out as Lua values; they catch nothing, so
// a service failure is a Lua error with its text.
#pragma once

#include "AgentServiceClient.h"
#include "ServiceBinding.h"

class CDeskhand : public NServiceBinding::CServiceBinding<CDeskhand, NAgentServiceClient::CAgentServiceClient> {
public:
    using Client = NAgentServiceClient::CAgentServiceClient;

    static constexpr char className[] = "Deskhand";
    static constexpr const char* s_moduleName = "deskhand";
    static constexpr int s_constructorArguments = 1;
    static constexpr const char* s_initializedLine = nullptr; // no logger
    static const RegType methods[];

    explicit CDeskhand(lua_State* L) : CServiceBinding(L) {}

    int AssignAgentAddress(lua_State* L);
    int GetAgentByAddress(lua_State* L);
    int GetAllAgentsStatus(lua_State* L);
    int GetAgentsStatus(lua_State* L);
    int GetAgentsToPassInteraction(lua_State* L);
    int RequestAgent(lua_State* L);
    int ReserveAgent(lua_State* L);
    int GetRequestInfo(lua_State* L);
    int RequestStatus(lua_State* L);
    int SetAssignedRequestInWrapup(lua_State* L);
    int CancelRequestById(lua_State* L);
    int CancelRequestByAssignedInteraction(lua_State* L);
    int FinishAssignedRequest(lua_State* L);
    int FinishAssignedRequestAndStartNew(lua_State* L);
    int CanTakeInteraction(lua_State* L);
    int GetWaitingRequestsSummary(lua_State* L);
    int GetWaitingInfo(lua_State* L);
    int UpdateAccountSkills(lua_State* L);
    int UpdateAgentSkills(lua_State* L);
    int UpdateAttentionLevelsMembers(lua_State* L);
    int DeleteAttentionLevels(lua_State* L);
    int UpdateAccountAttentionLevels(lua_State* L);
    // Registered, never implemented: always "Missing implementation".
    int MissingImplementation(lua_State* L);
};
