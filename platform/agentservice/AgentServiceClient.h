// Client of the agent service cluster over the service-call convention
// (platform/servicecall/PROTOCOL.md; the commands in PROTOCOL.md here): one
// call per member, records as JSON objects. Typed members throw
// std::runtime_error "<command>: <reason>" on a reply whose "result" is not
// "OK" and "<command>: malformed reply" on an answer member of the wrong type
// (a missing one reads as its empty value); the JSON members give the reply
// as it came. Only transport faults throw from those. Safe from several
// threads at once.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AgentServiceRecords.h"
#include "JSONObject.h"
#include "ServiceClient.h"

namespace NAgentServiceClient {

class CAgentServiceClient : public NServiceCall::CServiceClient {
public:
  explicit CAgentServiceClient(const std::string& clusterID);

  // Service addresses.
  // SetClientAddress (of the base): the address sent as "clientAddress" with every login.
  // Adds an agent service server; known ones stay. std::invalid_argument for
  // an empty address or a port that is not decimal text from 1 to 65535.
  void AddKnownAgentService(const std::string& address, const std::string& port);

  // JSON members.
  JSONText ReleaseNodeResources(JSONObject& request) { return CallText("ReleaseNodeResources", request); }
  JSONText CheckNodeResourcesReleased(JSONObject& request) { return CallText("CheckNodeResourcesReleased", request); }
  JSONText GetAvailableSlots(JSONObject& request) { return CallText("GetAvailableSlots", request); }
  JSONText GetWaitingInfo(JSONObject& request) { return CallText("GetWaitingInfo", request); }

  // Agents: presence, strikes and addresses.
  std::string AgentLogin(const std::string& sessionId, const std::string& agent, const std::string& VCC);
  bool AgentLogout(const std::string& sessionId, const std::string& agent, const std::string& VCC, bool forced,
                   const std::string& kickout);
  bool ChangeAgentState(const std::string& sessionId, const std::string& agent, const std::string& VCC,
                        const std::string& status);
  bool IsAgentLoggedIn(const std::string& agent, const std::string& VCC);
  bool StrikeAgent(const std::string& agent, const std::string& VCC, const std::string& message);
  void ResetAgentStrikes(const std::string& agent, const std::string& VCC);
  bool SetAgentAddress(const std::string& agent, const std::string& VCC, const std::string& interactionType,
                       const std::string& address, const std::string& resourceAddress);
  bool ActivateAgentAddress(const std::string& agent, const std::string& VCC, const std::string& interactionType);
  // The service's answer as it came: "status" ("OK" or another code), then
  // "address" or "reason".
  std::map<std::string, std::string> AssignAgentAddress(const std::string& agent, const std::string& VCC,
                                                        const std::string& interactionType);
  // False when no agent has the address; else fills agent and VCC.
  bool GetAgentByAddress(const std::string& interactionType, const std::string& resourceAddress,
                         const std::string& address, std::string& agent, std::string& VCC);

  // Campaign membership.
  void AddAgentToCampaign(const std::string& agent, const std::string& campaign, const std::string& VCC,
                          const std::string& role);
  void RemoveAgentFromCampaign(const std::string& agent, const std::string& campaign, const std::string& VCC);
  bool DeleteCampaign(const std::string& campaign, const std::string& VCC);
  std::vector<std::string> AgentsLoggedInCampaign(const std::string& campaign, const std::string& VCC);

  // Status queries.
  std::vector<CAgentStatus> GetAllAgentsStatus();
  std::vector<CAgentStatus> GetAgentsStatus(const std::vector<std::string>& agentList, const std::string& vccId);

  // Skills and attention levels.
  bool UpdateAccountSkills(const std::string& account_id, std::vector<AccountSkill> skills);
  bool DeleteAccountSkills(const std::string& account_id);
  bool UpdateAgentSkills(const std::string& agent_at_vcc, std::vector<AgentSkill> skills);
  bool DeleteAgentSkills(const std::string& agent_at_vcc);
  bool UpdateAttentionLevelsMembers(const std::string& campaign_at_vcc,
                                    std::vector<AttentionLevel::Members> levels);
  bool DeleteAttentionLevels(const std::string& campaign_at_vcc,
                             std::map<std::string, std::set<std::string>> levels);
  bool UpdateAccountAttentionLevels(const std::string& campaign_at_vcc, const std::string& account_id,
                                    std::vector<AttentionLevel::AccountAssignment> levels);
  bool DeleteAccountAttentionLevels(const std::string& campaign_at_vcc, const std::string& account_id);

  // Requests for agents. The request id.
  std::string RequestAgent(const std::string& agentCriteria, const std::string& campaign, const std::string& VCC,
                           const std::string& interactionType, const std::string& interactionID,
                           const std::string& account_id, int priority, bool subscribeOnFail,
                           const std::vector<std::string>& agentList, bool onlyFromList,
                           const std::vector<std::string>& preferredAgents, const std::string& reserved0,
                           bool ignoreBreak, bool ignorePermissions, bool acd, bool forceAssignment,
                           const std::string& attention_level_id, const std::string& initiative, bool wrapup,
                           double overrideCreationDate, double overrideTimestamp, const std::string& reserved1,
                           const std::string& reserved2, const std::string& reserved3);
  std::string ReserveAgent(const std::string& required_agent, const std::string& campaign, const std::string& VCC,
                           const std::string& interaction_type, const std::string& interaction_id,
                           const std::string& account_id, const std::string& attention_level_id,
                           const std::string& initiative, bool wrapup, bool ignorePermissions,
                           double overrideCreationDate, double overrideTimestamp, const JSONObject& data);
  void GetRequestInfo(const std::string& requestId, int& priority, double& estimatedWaitTime,
                      double& waitTimeVariance, int& queuePosition);
  // The request's status; fills the four texts the service names.
  std::string GetRequestStatus(const std::string& requestId, std::string& agent, std::string& resourceAddress,
                               std::string& address, std::string& rejectReason);
  bool SetAssignedRequestInWrapup(const std::string& agent, const std::string& VCC, const std::string& interactionID,
                                  bool inWrapup, double overrideTimestamp);
  bool CancelRequestById(const std::string& requestId, const JSONObject& data);
  bool CancelRequestsByInteraction(const std::string& interactionID);
  bool CancelRequestByAssignedInteraction(const std::string& agent, const std::string& VCC,
                                          const std::string& interactionID, double overrideTimestamp);
  bool FinishAssignedRequest(const std::string& agent, const std::string& VCC, const std::string& interactionID,
                             double overrideTimestamp);
  void ChangeRequestPriority(const std::string& requestId, int newPriority);
  bool FinishAssignedRequestAndStartNew(const std::string& agent, const std::string& VCC,
                                        const std::string& oldInteractionID, const std::string& newInteractionID,
                                        double overrideCreationDate, double overrideTimestamp);
  // (available count, agent) pairs in the service's order.
  std::vector<std::pair<int, std::string>> GetAgentsToPassInteraction(
      const std::string& interactionID, const std::string& interactionType, const std::string& campaignID,
      const std::string& VCC, const std::optional<std::string>& exclude_agent);
  bool CanTakeInteraction(const std::string& agent, const std::string& VCC, const std::string& interactionType,
                          const std::string& interactionID, const std::string& campaign, const std::string& rid);
  std::map<std::string, CWaitingRequestSummaryData> GetWaitingRequestsSummary();

private:
  // The "OK" reply of a typed command; its "value" read by the callers.
  JSONObject Typed(const char* command, const JSONObject& arguments) { return CallChecked(command, arguments); }
  bool TypedFlag(const char* command, const JSONObject& arguments);
};

}  // namespace NAgentServiceClient
