/*
 * Implements the Lua methods of CDeskhand that need more than a ready-made adapter, and the table
 * that binds every Lua name. Such a method reads its arguments from position 2 on, the object
 * being at 1, calls the one shared client and pushes the answer; its int result is the number of
 * values Lua receives. Replies that become Lua tables are pushed through PushProtected or
 * PushJsonResult, which return false on failure instead of raising. The method then calls
 * lua_error itself, once its C++ objects are destroyed.
 */
#include "Deskhand.h"

#include "DeskhandArguments.h"
#include "DeskhandTables.h"

using NServiceBinding::ReadFlag;
using NServiceBinding::ReadInteger;
using NServiceBinding::ReadText;
using NServiceBinding::ReadTextList;
using namespace NDeskhand;

namespace {

// Returns true whatever the flag is. Callers return that as their int result count, where true
// becomes 1, so a false answer still reaches Lua as one boolean.
bool PushFlag(lua_State* L, bool flag)
{
    lua_pushboolean(L, flag);
    return true;
}

} // namespace

// Gives Lua either the address alone or false followed by the reason, so a script can test the
// first value.
int CDeskhand::AssignAgentAddress(lua_State* L)
{
    const std::string agent = ReadText(L, 2), vcc = ReadText(L, 3), type = ReadText(L, 4);
    std::map<std::string, std::string> answer = GetClient()->AssignAgentAddress(agent, vcc, type);
    // The map's operator[] inserts an empty text for an absent key. An answer with no "status"
    // therefore takes the failure path, and one with no "reason" gives false and "".
    if (answer["status"] == "OK") {
        const std::string& address = answer["address"];
        lua_pushlstring(L, address.data(), address.size());
        return 1;
    }
    const std::string& reason = answer["reason"];
    lua_pushboolean(L, false);
    lua_pushlstring(L, reason.data(), reason.size());
    return 2;
}

int CDeskhand::GetAgentByAddress(lua_State* L)
{
    const std::string type = ReadText(L, 2), resourceAddress = ReadText(L, 3), address = ReadText(L, 4);
    std::string agent, vcc;
    // With no match Lua gets no values at all, which a script's assignment turns into nil for both
    // agent and vcc.
    if (!GetClient()->GetAgentByAddress(type, resourceAddress, address, agent, vcc))
        return 0;
    lua_pushlstring(L, agent.data(), agent.size());
    lua_pushlstring(L, vcc.data(), vcc.size());
    return 2;
}

int CDeskhand::GetAllAgentsStatus(lua_State* L)
{
    using Statuses = std::vector<NAgentServiceClient::CAgentStatus>;
    // The vector is a temporary of this condition and is destroyed before the lua_error below.
    // That order matters because lua_error does not return and may leave by longjmp, which skips
    // destructors.
    if (NServiceBinding::PushProtected<Statuses, PushAgentsStatusResponse>(L, GetClient()->GetAllAgentsStatus()))
        return 1;
    return lua_error(L);
}

int CDeskhand::GetAgentsStatus(lua_State* L)
{
    using Statuses = std::vector<NAgentServiceClient::CAgentStatus>;
    // Declared outside the block so that it outlives the strings and vectors in it. They are
    // destroyed at the closing brace, and only then may lua_error run.
    bool pushed;
    {
        const std::string vccId = ReadText(L, 2);
        const std::vector<std::string> agents = ReadTextList(L, 3);
        // The client takes the agents first and the vcc second, the reverse of the Lua positions 3
        // and 2.
        pushed = NServiceBinding::PushProtected<Statuses, PushAgentsStatusResponse>(
            L, GetClient()->GetAgentsStatus(agents, vccId));
    }
    return pushed ? 1 : lua_error(L);
}

int CDeskhand::GetAgentsToPassInteraction(lua_State* L)
{
    using Agents = std::vector<std::pair<int, std::string>>;
    bool pushed;
    {
        const std::string interactionID = ReadText(L, 2), type = ReadText(L, 3), campaign = ReadText(L, 4),
                          vcc = ReadText(L, 5);
        std::optional<std::string> exclude;
        // Just a real Lua string sets the exclusion. Nil, a missing argument or a number leaves it
        // unset, while an empty string is passed on as a set but empty value.
        if (lua_type(L, 6) == LUA_TSTRING)
            exclude = ReadText(L, 6);
        // The client's vector of pairs lives until the end of this statement, so it too is gone
        // before lua_error.
        pushed = NServiceBinding::PushProtected<Agents, PushAgentsToPass>(
            L, GetClient()->GetAgentsToPassInteraction(interactionID, type, campaign, vcc, exclude));
    }
    return pushed ? 1 : lua_error(L);
}

// Reads positions 2 to 20 in rising order and returns the request id. The Lua order differs from
// the client's parameter order, so a new argument has to be placed in both lists separately.
int CDeskhand::RequestAgent(lua_State* L)
{
    const std::string agentCriteria = ReadText(L, 2), campaign = ReadText(L, 3), vcc = ReadText(L, 4),
                      type = ReadText(L, 5), interactionID = ReadText(L, 6);
    const int priority = ReadInteger(L, 7);
    const bool subscribeOnFail = ReadFlag(L, 8);
    const std::vector<std::string> agentList = ReadTextList(L, 9);
    const bool onlyFromList = ReadFlag(L, 10);
    const std::vector<std::string> preferredAgents = ReadTextList(L, 11);
    const bool ignoreBreak = ReadFlag(L, 12), acd = ReadFlag(L, 13), forceAssignment = ReadFlag(L, 14);
    const std::string initiative = ReadText(L, 15);
    const bool wrapup = ReadFlag(L, 16);
    // Both times are read with checknumber, not with the ReadOptionalNumber used by the methods
    // that act on an assigned request, so this method supplies no fallback for them.
    const double overrideCreationDate = LuaGate::checknumber(L, 17);
    const double overrideTimestamp = LuaGate::checknumber(L, 18);
    // These two come last in Lua, so scripts may leave them out and get "". The client takes them
    // much earlier: accountId right after interactionID, attentionLevelId right after
    // forceAssignment.
    const std::string accountId = ReadOptionalText(L, 19, ""), attentionLevelId = ReadOptionalText(L, 20, "");
    // The literals are client parameters that Lua cannot set: the "" after preferredAgents, the
    // false between ignoreBreak and acd, and the three texts at the end. Many neighbours share a
    // type, so a swapped pair would still compile.
    const std::string requestId = GetClient()->RequestAgent(
        agentCriteria, campaign, vcc, type, interactionID, accountId, priority, subscribeOnFail, agentList,
        onlyFromList, preferredAgents, "", ignoreBreak, false, acd, forceAssignment, attentionLevelId, initiative,
        wrapup, overrideCreationDate, overrideTimestamp, "", "", "");
    lua_pushlstring(L, requestId.data(), requestId.size());
    return 1;
}

// Reserves one named agent, where RequestAgent passes criteria and lists. The positions differ as
// well: initiative is at 7 here and at 15 there.
int CDeskhand::ReserveAgent(lua_State* L)
{
    const std::string requiredAgent = ReadText(L, 2), campaign = ReadText(L, 3), vcc = ReadText(L, 4),
                      type = ReadText(L, 5), interactionID = ReadText(L, 6), initiative = ReadText(L, 7);
    const bool wrapup = ReadFlag(L, 8);
    // Position 9 is not read.
    const double overrideCreationDate = LuaGate::checknumber(L, 10);
    // Since 9 is skipped, a script must still pass something there, if only nil, to bring the two
    // times to 10 and 11.
    const double overrideTimestamp = LuaGate::checknumber(L, 11);
    // Read with ReadText, without the "" fallback that RequestAgent gives the same two values.
    const std::string accountId = ReadText(L, 12), attentionLevelId = ReadText(L, 13);
    // The false after wrapup and the closing JSONObject::Null are fixed here and cannot be set
    // from Lua.
    const std::string requestId =
        GetClient()->ReserveAgent(requiredAgent, campaign, vcc, type, interactionID, accountId, attentionLevelId,
                                  initiative, wrapup, false, overrideCreationDate, overrideTimestamp, JSONObject::Null);
    lua_pushlstring(L, requestId.data(), requestId.size());
    return 1;
}

int CDeskhand::GetRequestInfo(lua_State* L)
{
    const std::string requestId = ReadText(L, 2);
    // The client fills these through references. The zeros make sure that a value it leaves
    // untouched reaches Lua as 0 and not as an undefined number.
    int priority = 0, queuePosition = 0;
    double estimatedWaitTime = 0, waitTimeVariance = 0;
    GetClient()->GetRequestInfo(requestId, priority, estimatedWaitTime, waitTimeVariance, queuePosition);
    // The push order is the order of the Lua results: priority, estimated wait, variance, queue
    // position. Scripts take them by place, so a new value belongs at the end, with the count
    // raised.
    lua_pushinteger(L, priority);
    lua_pushnumber(L, estimatedWaitTime);
    lua_pushnumber(L, waitTimeVariance);
    lua_pushinteger(L, queuePosition);
    return 4;
}

int CDeskhand::RequestStatus(lua_State* L)
{
    const std::string requestId = ReadText(L, 2);
    std::string agent, resourceAddress, address, rejectReason;
    // The status is the return value and the other four texts come back through references,
    // starting out empty.
    const std::string status = GetClient()->GetRequestStatus(requestId, agent, resourceAddress, address, rejectReason);
    // The list holds pointers, so no text is copied before it is pushed. All five are pushed even
    // when empty, which keeps the fixed count of 5 right and each result at its place.
    for (const std::string* text : std::initializer_list<const std::string*>{&status, &agent, &resourceAddress,
                                                                             &address, &rejectReason})
        lua_pushlstring(L, text->data(), text->size());
    return 5;
}

int CDeskhand::SetAssignedRequestInWrapup(lua_State* L)
{
    const std::string agent = ReadText(L, 2), vcc = ReadText(L, 3), interactionID = ReadText(L, 4);
    const bool inWrapup = ReadFlag(L, 5);
    // May be left out by the script; the value used then is chosen by ReadOptionalNumber, not
    // here.
    const double overrideTimestamp = ReadOptionalNumber(L, 6);
    GetClient()->SetAssignedRequestInWrapup(agent, vcc, interactionID, inWrapup, overrideTimestamp);
    return 0;
}

int CDeskhand::CancelRequestById(lua_State* L)
{
    const std::string requestId = ReadText(L, 2);
    // The second parameter is fixed to JSONObject::Null, so a script can pass the id only.
    GetClient()->CancelRequestById(requestId, JSONObject::Null);
    return 0;
}

// Finds the request by agent, vcc and interaction, for scripts that do not hold the request id
// CancelRequestById needs. Nothing is returned to Lua.
int CDeskhand::CancelRequestByAssignedInteraction(lua_State* L)
{
    const std::string agent = ReadText(L, 2), vcc = ReadText(L, 3), interactionID = ReadText(L, 4);
    const double overrideTimestamp = ReadOptionalNumber(L, 5);
    GetClient()->CancelRequestByAssignedInteraction(agent, vcc, interactionID, overrideTimestamp);
    return 0;
}

// Takes the same positions as CancelRequestByAssignedInteraction, so the two calls differ for a
// script in name alone.
int CDeskhand::FinishAssignedRequest(lua_State* L)
{
    const std::string agent = ReadText(L, 2), vcc = ReadText(L, 3), interactionID = ReadText(L, 4);
    const double overrideTimestamp = ReadOptionalNumber(L, 5);
    GetClient()->FinishAssignedRequest(agent, vcc, interactionID, overrideTimestamp);
    return 0;
}

int CDeskhand::FinishAssignedRequestAndStartNew(lua_State* L)
{
    // The old interaction comes before the new one. Both are plain texts, so exchanging them would
    // go unnoticed by the compiler.
    const std::string agent = ReadText(L, 2), vcc = ReadText(L, 3), oldID = ReadText(L, 4), newID = ReadText(L, 5);
    // To give just the timestamp at 7, a script has to fill 6 with nil. FinishAssignedRequest has
    // its timestamp at 5, as it takes neither a new interaction nor a creation date.
    const double overrideCreationDate = ReadOptionalNumber(L, 6);
    const double overrideTimestamp = ReadOptionalNumber(L, 7);
    return PushFlag(L, GetClient()->FinishAssignedRequestAndStartNew(agent, vcc, oldID, newID, overrideCreationDate,
                                                                     overrideTimestamp));
}

int CDeskhand::CanTakeInteraction(lua_State* L)
{
    const std::string agent = ReadText(L, 2), vcc = ReadText(L, 3), type = ReadText(L, 4),
                      interactionID = ReadText(L, 5), campaign = ReadText(L, 6);
    // When position 7 is not given the client receives the text "n/a", not an empty one.
    const std::string rid = ReadOptionalText(L, 7, "n/a");
    return PushFlag(L, GetClient()->CanTakeInteraction(agent, vcc, type, interactionID, campaign, rid));
}

int CDeskhand::GetWaitingRequestsSummary(lua_State* L)
{
    using Summary = std::map<std::string, NAgentServiceClient::CWaitingRequestSummaryData>;
    // As in GetAllAgentsStatus, the map is a temporary that is gone before lua_error runs.
    if (NServiceBinding::PushProtected<Summary, PushWaitingSummary>(L, GetClient()->GetWaitingRequestsSummary()))
        return 1;
    return lua_error(L);
}

// The text is read first; its parse stands inside the guard with the call,
// so a text that is not JSON also gives the CLIENT_ERROR table.
int CDeskhand::GetWaitingInfo(lua_State* L)
{
    // Kept outside the block for lua_error's sake, as in GetAgentsStatus; here the text and the
    // result with its reply must be destroyed first.
    bool pushed;
    {
        const std::string text = ReadText(L, 2);
        NServiceBinding::JsonResult<JSONText> result;
        try {
            JSONObject request = JSONObject::StaticParse(text);
            result.reply = GetClient()->GetWaitingInfo(request);
        } catch (const std::exception& error) {
            // A failure is recorded, not raised: the flag and the error travel in result, and the
            // script gets an ordinary return value to inspect.
            result.failed = true;
            result.error = NServiceBinding::MakeExceptionResult(error.what());
        }
        // One push serves both outcomes. False here means that the push itself failed, and only
        // that becomes a Lua error.
        pushed = NServiceBinding::PushJsonResult(L, result);
    }
    return pushed ? 1 : lua_error(L);
}

int CDeskhand::UpdateAccountSkills(lua_State* L)
{
    const std::string accountId = ReadText(L, 2);
    // The whole table is converted before the client is called, so a table the reader refuses
    // changes nothing at the service. The other Update methods and DeleteAttentionLevels keep the
    // same order.
    auto skills = ReadAccountSkills(L, 3);
    return PushFlag(L, GetClient()->UpdateAccountSkills(accountId, skills));
}

int CDeskhand::UpdateAgentSkills(lua_State* L)
{
    const std::string agentAtVcc = ReadText(L, 2);
    // Agent skills have a reader of their own; it is not interchangeable with ReadAccountSkills
    // above.
    auto skills = ReadAgentSkills(L, 3);
    return PushFlag(L, GetClient()->UpdateAgentSkills(agentAtVcc, skills));
}

int CDeskhand::UpdateAttentionLevelsMembers(lua_State* L)
{
    const std::string campaignAtVcc = ReadText(L, 2);
    auto levels = ReadLevelMembers(L, 3);
    return PushFlag(L, GetClient()->UpdateAttentionLevelsMembers(campaignAtVcc, levels));
}

int CDeskhand::DeleteAttentionLevels(lua_State* L)
{
    const std::string campaignAtVcc = ReadText(L, 2);
    // Deleting reads the table with ReadLevelTable, updating with ReadLevelMembers, so the two
    // methods take differently read tables at the same position.
    auto levels = ReadLevelTable(L, 3);
    return PushFlag(L, GetClient()->DeleteAttentionLevels(campaignAtVcc, levels));
}

int CDeskhand::UpdateAccountAttentionLevels(lua_State* L)
{
    // Two keys come first here, which moves the table to position 4.
    const std::string campaignAtVcc = ReadText(L, 2), accountId = ReadText(L, 3);
    auto levels = ReadAccountAssignments(L, 4);
    return PushFlag(L, GetClient()->UpdateAccountAttentionLevels(campaignAtVcc, accountId, levels));
}

// Has no return statement and so relies on LuaGate::error never returning. The five names bound to
// it exist for scripts, which get this message instead of an attempt to call a nil value.
int CDeskhand::MissingImplementation(lua_State* L) { LuaGate::error(L, "Missing implementation"); }

// The texts are the names scripts call, so changing one breaks scripts even though the code still
// compiles. A client method whose arguments and result need no special handling is bound through
// TypedMethod or JsonMethod; the rest name a method above. The null row ends the table and must
// stay last.
const CDeskhand::RegType CDeskhand::methods[] = {
    {"SetClientAddress", &CDeskhand::TypedMethod<&Client::SetClientAddress>},
    {"AddKnownAgentService", &CDeskhand::TypedMethod<&Client::AddKnownAgentService>},
    {"ReleaseNodeResources", &CDeskhand::JsonMethod<&Client::ReleaseNodeResources>},
    {"CheckNodeResourcesReleased", &CDeskhand::JsonMethod<&Client::CheckNodeResourcesReleased>},
    {"DeleteCampaign", &CDeskhand::TypedMethod<&Client::DeleteCampaign>},
    {"StrikeAgent", &CDeskhand::TypedMethod<&Client::StrikeAgent>},
    {"ResetAgentStrikes", &CDeskhand::TypedMethod<&Client::ResetAgentStrikes>},
    {"SetAgentAddress", &CDeskhand::TypedMethod<&Client::SetAgentAddress>},
    {"ActivateAgentAddress", &CDeskhand::TypedMethod<&Client::ActivateAgentAddress>},
    {"AssignAgentAddress", &CDeskhand::AssignAgentAddress},
    {"ChangeAgentState", &CDeskhand::TypedMethod<&Client::ChangeAgentState>},
    {"GetAgentsToPassInteraction", &CDeskhand::GetAgentsToPassInteraction},
    {"GetAllAgentsStatus", &CDeskhand::GetAllAgentsStatus},
    {"GetAgentsStatus", &CDeskhand::GetAgentsStatus},
    {"GetAvailableSlots", &CDeskhand::JsonMethod<&Client::GetAvailableSlots>},
    {"GetAgentByAddress", &CDeskhand::GetAgentByAddress},
    {"AddAgentToCampaign", &CDeskhand::TypedMethod<&Client::AddAgentToCampaign>},
    {"RemoveAgentFromCampaign", &CDeskhand::TypedMethod<&Client::RemoveAgentFromCampaign>},
    {"AgentLogin", &CDeskhand::TypedMethod<&Client::AgentLogin>},
    {"AgentLogout", &CDeskhand::TypedMethod<&Client::AgentLogout>},
    {"RequestAgent", &CDeskhand::RequestAgent},
    {"ReserveAgent", &CDeskhand::ReserveAgent},
    {"GetRequestInfo", &CDeskhand::GetRequestInfo},
    {"SetAssignedRequestInWrapup", &CDeskhand::SetAssignedRequestInWrapup},
    {"CancelRequestById", &CDeskhand::CancelRequestById},
    {"CancelRequestsByInteraction", &CDeskhand::TypedMethod<&Client::CancelRequestsByInteraction, false>},
    {"CancelRequestByAssignedInteraction", &CDeskhand::CancelRequestByAssignedInteraction},
    {"FinishAssignedRequest", &CDeskhand::FinishAssignedRequest},
    {"ChangeRequestPriority", &CDeskhand::TypedMethod<&Client::ChangeRequestPriority>},
    {"FinishAssignedRequestAndStartNew", &CDeskhand::FinishAssignedRequestAndStartNew},
    {"RequestStatus", &CDeskhand::RequestStatus},
    {"GetCapabilityAvailable", &CDeskhand::MissingImplementation},
    {"GetCapabilityLogged", &CDeskhand::MissingImplementation},
    {"GetCapabilityThresholdReached", &CDeskhand::MissingImplementation},
    {"GetAgentsLogged", &CDeskhand::MissingImplementation},
    {"GetAssignedRequestsFinishedOnTime", &CDeskhand::MissingImplementation},
    {"IsAgentLoggedIn", &CDeskhand::TypedMethod<&Client::IsAgentLoggedIn>},
    {"AgentsLoggedInCampaign", &CDeskhand::TypedMethod<&Client::AgentsLoggedInCampaign>},
    {"GetWaitingRequestsSummary", &CDeskhand::GetWaitingRequestsSummary},
    {"GetWaitingInfo", &CDeskhand::GetWaitingInfo},
    {"CanTakeInteraction", &CDeskhand::CanTakeInteraction},
    {"UpdateAccountSkills", &CDeskhand::UpdateAccountSkills},
    {"DeleteAccountSkills", &CDeskhand::TypedMethod<&Client::DeleteAccountSkills>},
    {"UpdateAgentSkills", &CDeskhand::UpdateAgentSkills},
    {"DeleteAgentSkills", &CDeskhand::TypedMethod<&Client::DeleteAgentSkills>},
    {"UpdateAttentionLevelsMembers", &CDeskhand::UpdateAttentionLevelsMembers},
    {"DeleteAttentionLevels", &CDeskhand::DeleteAttentionLevels},
    {"UpdateAccountAttentionLevels", &CDeskhand::UpdateAccountAttentionLevels},
    {"DeleteAccountAttentionLevels", &CDeskhand::TypedMethod<&Client::DeleteAccountAttentionLevels>},
    {nullptr, nullptr}};
