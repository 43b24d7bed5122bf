/*
 * Offers the agent service's remote commands as ordinary C++ methods. Each call packs its
 * parameters into a JSON object, passes it with the command name to Typed, and reads what it needs
 * from the reply through a CReplyReader. Calls with a yes or no answer share TypedFlag, while the
 * others pick out texts, numbers, lists or records themselves. Parameters travel by member name,
 * so the names in the argument lists are part of the protocol and must not be changed on this side
 * alone.
 */
#include "AgentServiceClient.h"

#include "ReplyReading.h"

#include <initializer_list>

namespace NAgentServiceClient {

using NServiceCall::CReplyReader;

namespace {

// Builds the argument object from name and value pairs. The order of the pairs carries no meaning,
// and if a name were given twice the later value would replace the earlier one.
JSONObject Arguments(std::initializer_list<std::pair<const char*, JSONObject>> members) {
  JSONObject arguments = JSONObject::MakeObject();
  for (const auto& [name, value] : members) arguments[name] = value;
  return arguments;
}

// Takes a vector or a set. A vector keeps its order and duplicates, while a set arrives sorted and
// without them. An empty container becomes an empty array, so the argument is still sent.
template <class Container>
JSONObject TextArray(const Container& texts) {
  JSONObject array = JSONObject::MakeArray();
  for (const std::string& text : texts) array.Append(JSONObject(text));
  return array;
}

// The ToJSON overload is chosen by the record type, so a new kind of record needs only its own
// overload to be sent this way. The order of the records is kept.
template <class Record>
JSONObject RecordArray(const std::vector<Record>& records) {
  JSONObject array = JSONObject::MakeArray();
  for (const Record& record : records) array.Append(ToJSON(record));
  return array;
}

// Shared by the two status queries. It takes the command name as well, because both the reader and
// the conversion of each record ask for it. An empty array gives an empty vector.
std::vector<CAgentStatus> Statuses(const char* command, const JSONObject& reply) {
  const CReplyReader reader(command, reply);
  // A reference into the reply, not a copy; the records are converted into values of their own
  // before the function returns.
  const JSONObject& values = reader.Array("value");
  std::vector<CAgentStatus> statuses;
  statuses.reserve(values.Size());
  for (size_t i = 0; i < values.Size(); ++i) statuses.push_back(AgentStatusFrom(command, values[static_cast<int>(i)]));
  return statuses;
}

}  // namespace

CAgentServiceClient::CAgentServiceClient(const std::string& clusterID)
    : CServiceClient("CAgentServiceClient", clusterID, "deskhand") {}

void CAgentServiceClient::AddKnownAgentService(const std::string& address, const std::string& port) {
  AddServer("AddKnownAgentService", address, port);
}

// The common path for commands whose whole answer is the flag "value". The command name goes to
// the call and to the reader, so passing it once keeps the two the same.
bool CAgentServiceClient::TypedFlag(const char* command, const JSONObject& arguments) {
  // Held in a local so that the reply is alive as long as the reader, whichever way the reader
  // refers to it.
  const JSONObject reply = Typed(command, arguments);
  return CReplyReader(command, reply).Flag("value");
}

// The answer is the text in "value", handed back unchanged.
std::string CAgentServiceClient::AgentLogin(const std::string& sessionId, const std::string& agent,
                                            const std::string& VCC) {
  // Not a parameter of the caller: the client adds its own address, asked for anew at each login.
  const std::string clientAddress = ClientAddress();
  const JSONObject reply = Typed("AgentLogin", Arguments({{"sessionId", sessionId}, {"agent", agent}, {"VCC", VCC},
                                                         {"clientAddress", clientAddress}}));
  return CReplyReader("AgentLogin", reply).Text("value");
}

// "forced" travels as a JSON boolean, whereas "kickout" is a text and is sent even when it is
// empty.
bool CAgentServiceClient::AgentLogout(const std::string& sessionId, const std::string& agent, const std::string& VCC,
                                      bool forced, const std::string& kickout) {
  return TypedFlag("AgentLogout", Arguments({{"sessionId", sessionId}, {"agent", agent}, {"VCC", VCC},
                                             {"forced", forced}, {"kickout", kickout}}));
}

bool CAgentServiceClient::ChangeAgentState(const std::string& sessionId, const std::string& agent,
                                           const std::string& VCC, const std::string& status) {
  return TypedFlag("ChangeAgentState",
                   Arguments({{"sessionId", sessionId}, {"agent", agent}, {"VCC", VCC}, {"status", status}}));
}

bool CAgentServiceClient::IsAgentLoggedIn(const std::string& agent, const std::string& VCC) {
  return TypedFlag("IsAgentLoggedIn", Arguments({{"agent", agent}, {"VCC", VCC}}));
}

bool CAgentServiceClient::StrikeAgent(const std::string& agent, const std::string& VCC, const std::string& message) {
  return TypedFlag("StrikeAgent", Arguments({{"agent", agent}, {"VCC", VCC}, {"message", message}}));
}

// The reply is dropped, so the caller learns no result from the return, unlike with StrikeAgent
// above, which hands back a flag.
void CAgentServiceClient::ResetAgentStrikes(const std::string& agent, const std::string& VCC) {
  Typed("ResetAgentStrikes", Arguments({{"agent", agent}, {"VCC", VCC}}));
}

// The address and the resource address are separate texts next to each other in the signature;
// swapping them compiles, so check the order at each call.
bool CAgentServiceClient::SetAgentAddress(const std::string& agent, const std::string& VCC,
                                          const std::string& interactionType, const std::string& address,
                                          const std::string& resourceAddress) {
  return TypedFlag("SetAgentAddress", Arguments({{"agent", agent}, {"VCC", VCC}, {"interactionType", interactionType},
                                                 {"address", address}, {"resourceAddress", resourceAddress}}));
}

bool CAgentServiceClient::ActivateAgentAddress(const std::string& agent, const std::string& VCC,
                                               const std::string& interactionType) {
  return TypedFlag("ActivateAgentAddress",
                   Arguments({{"agent", agent}, {"VCC", VCC}, {"interactionType", interactionType}}));
}

// The answer is an object of names and values rather than a single text. Each value goes through
// the reader's text conversion, and the map returns the entries sorted by name, not in the order
// of the reply.
std::map<std::string, std::string> CAgentServiceClient::AssignAgentAddress(const std::string& agent,
                                                                           const std::string& VCC,
                                                                           const std::string& interactionType) {
  const char* command = "AssignAgentAddress";
  const JSONObject reply =
      Typed(command, Arguments({{"agent", agent}, {"VCC", VCC}, {"interactionType", interactionType}}));
  const CReplyReader reader(command, reply);
  std::map<std::string, std::string> answer;
  for (const JSONObject::Member& entry : reader.Object("value")) answer[entry.first] = reader.TextOf(*entry.second);
  return answer;
}

// Returns false with agent and VCC left as they were when the reply says nothing was found, so the
// caller must look at the result before using them.
bool CAgentServiceClient::GetAgentByAddress(const std::string& interactionType, const std::string& resourceAddress,
                                            const std::string& address, std::string& agent, std::string& VCC) {
  const char* command = "GetAgentByAddress";
  const JSONObject reply = Typed(command, Arguments({{"interactionType", interactionType},
                                                     {"resourceAddress", resourceAddress}, {"address", address}}));
  const CReplyReader reader(command, reply);
  // Tested before the two texts are read, so a reply without a match need not carry them.
  if (!reader.Flag("found")) return false;
  agent = reader.Text("agent");
  VCC = reader.Text("VCC");
  return true;
}

void CAgentServiceClient::AddAgentToCampaign(const std::string& agent, const std::string& campaign,
                                             const std::string& VCC, const std::string& role) {
  Typed("AddAgentToCampaign", Arguments({{"agent", agent}, {"campaign", campaign}, {"VCC", VCC}, {"role", role}}));
}

// Sends no role, unlike AddAgentToCampaign: agent, campaign and VCC are what names the membership
// to remove. The reply is not looked at.
void CAgentServiceClient::RemoveAgentFromCampaign(const std::string& agent, const std::string& campaign,
                                                  const std::string& VCC) {
  Typed("RemoveAgentFromCampaign", Arguments({{"agent", agent}, {"campaign", campaign}, {"VCC", VCC}}));
}

bool CAgentServiceClient::DeleteCampaign(const std::string& campaign, const std::string& VCC) {
  return TypedFlag("DeleteCampaign", Arguments({{"campaign", campaign}, {"VCC", VCC}}));
}

// The ids come back in the order of the reply, with any repeated entry kept.
std::vector<std::string> CAgentServiceClient::AgentsLoggedInCampaign(const std::string& campaign,
                                                                     const std::string& VCC) {
  const char* command = "AgentsLoggedInCampaign";
  const JSONObject reply = Typed(command, Arguments({{"campaign", campaign}, {"VCC", VCC}}));
  const CReplyReader reader(command, reply);
  const JSONObject& agents = reader.Array("value");
  std::vector<std::string> ids;
  for (size_t i = 0; i < agents.Size(); ++i) ids.push_back(reader.TextOf(agents[static_cast<int>(i)]));
  return ids;
}

// The command takes no arguments but still sends an empty object. The temporary reply lives until
// the end of the full expression, so it is valid while Statuses reads it.
std::vector<CAgentStatus> CAgentServiceClient::GetAllAgentsStatus() {
  return Statuses("GetAllAgentsStatus", Typed("GetAllAgentsStatus", JSONObject::MakeObject()));
}

// Here the member is called "vccId", not "VCC" as in most other commands. An empty agent list is
// sent as an empty array, and this side does not turn it into a request for all agents.
std::vector<CAgentStatus> CAgentServiceClient::GetAgentsStatus(const std::vector<std::string>& agentList,
                                                               const std::string& vccId) {
  return Statuses("GetAgentsStatus",
                  Typed("GetAgentsStatus", Arguments({{"agents", TextArray(agentList)}, {"vccId", vccId}})));
}

// Sends the full vector in one command; an empty one goes out as an empty array and does not
// become a call of DeleteAccountSkills.
bool CAgentServiceClient::UpdateAccountSkills(const std::string& account_id, std::vector<AccountSkill> skills) {
  return TypedFlag("UpdateAccountSkills", Arguments({{"account_id", account_id}, {"skills", RecordArray(skills)}}));
}

bool CAgentServiceClient::DeleteAccountSkills(const std::string& account_id) {
  return TypedFlag("DeleteAccountSkills", Arguments({{"account_id", account_id}}));
}

// Agent and VCC travel here as one combined text, which the caller has to build; nothing on this
// side joins or checks it.
bool CAgentServiceClient::UpdateAgentSkills(const std::string& agent_at_vcc, std::vector<AgentSkill> skills) {
  return TypedFlag("UpdateAgentSkills", Arguments({{"agent_at_vcc", agent_at_vcc}, {"skills", RecordArray(skills)}}));
}

bool CAgentServiceClient::DeleteAgentSkills(const std::string& agent_at_vcc) {
  return TypedFlag("DeleteAgentSkills", Arguments({{"agent_at_vcc", agent_at_vcc}}));
}

// The campaign is named by one combined text as well. Each Members record is converted separately
// and keeps its place in the vector.
bool CAgentServiceClient::UpdateAttentionLevelsMembers(const std::string& campaign_at_vcc,
                                                       std::vector<AttentionLevel::Members> levels) {
  return TypedFlag("UpdateAttentionLevelsMembers",
                   Arguments({{"campaign_at_vcc", campaign_at_vcc}, {"levels", RecordArray(levels)}}));
}

bool CAgentServiceClient::DeleteAttentionLevels(const std::string& campaign_at_vcc,
                                                std::map<std::string, std::set<std::string>> levels) {
  JSONObject byLevel = JSONObject::MakeObject();
  // Each level becomes a member holding its accounts as a sorted array: the level "gold" with the
  // accounts b and a gives {"gold": ["a", "b"]}. A level with an empty set stays in the object
  // with an empty array.
  for (const auto& [level, accounts] : levels) byLevel[level] = TextArray(accounts);
  return TypedFlag("DeleteAttentionLevels", Arguments({{"campaign_at_vcc", campaign_at_vcc}, {"levels", byLevel}}));
}

// Differs from UpdateAttentionLevelsMembers in that the account is named once beside the list, and
// the records are of the AccountAssignment type.
bool CAgentServiceClient::UpdateAccountAttentionLevels(const std::string& campaign_at_vcc,
                                                       const std::string& account_id,
                                                       std::vector<AttentionLevel::AccountAssignment> levels) {
  return TypedFlag("UpdateAccountAttentionLevels", Arguments({{"campaign_at_vcc", campaign_at_vcc},
                                                              {"account_id", account_id},
                                                              {"levels", RecordArray(levels)}}));
}

bool CAgentServiceClient::DeleteAccountAttentionLevels(const std::string& campaign_at_vcc,
                                                       const std::string& account_id) {
  return TypedFlag("DeleteAccountAttentionLevels",
                   Arguments({{"campaign_at_vcc", campaign_at_vcc}, {"account_id", account_id}}));
}

// The parameters are positional in C++ but named in JSON. Many neighbours share a type, so two
// swapped flags, texts or times compile without a warning; a new parameter needs its place in the
// signature and its own member below. The answer is the text in "value".
std::string CAgentServiceClient::RequestAgent(
    const std::string& agentCriteria, const std::string& campaign, const std::string& VCC,
    const std::string& interactionType, const std::string& interactionID, const std::string& account_id, int priority,
    bool subscribeOnFail, const std::vector<std::string>& agentList, bool onlyFromList,
    const std::vector<std::string>& preferredAgents, const std::string& reserved0, bool ignoreBreak,
    bool ignorePermissions, bool acd, bool forceAssignment, const std::string& attention_level_id,
    const std::string& initiative, bool wrapup, double overrideCreationDate, double overrideTimestamp,
    const std::string& reserved1, const std::string& reserved2, const std::string& reserved3) {
  const JSONObject reply = Typed(
      "RequestAgent",
      Arguments({{"agentCriteria", agentCriteria}, {"campaign", campaign}, {"VCC", VCC},
                 {"interactionType", interactionType}, {"interactionID", interactionID}, {"account_id", account_id},
                 {"priority", priority}, {"subscribeOnFail", subscribeOnFail}, {"agentList", TextArray(agentList)},
                 {"onlyFromList", onlyFromList}, {"preferredAgents", TextArray(preferredAgents)},
                 {"reserved0", reserved0}, {"ignoreBreak", ignoreBreak},
                 {"ignorePermissions", ignorePermissions}, {"acd", acd}, {"forceAssignment", forceAssignment},
                 {"attention_level_id", attention_level_id}, {"initiative", initiative}, {"wrapup", wrapup},
                 {"overrideCreationDate", overrideCreationDate}, {"overrideTimestamp", overrideTimestamp},
                 {"reserved1", reserved1}, {"reserved2", reserved2}, {"reserved3", reserved3}}));
  return CReplyReader("RequestAgent", reply).Text("value");
}

// Close to RequestAgent, but several members are spelled with underscores here: "interaction_type"
// and "interaction_id" instead of "interactionType" and "interactionID". An argument list copied
// from one to the other would send the wrong names.
std::string CAgentServiceClient::ReserveAgent(const std::string& required_agent, const std::string& campaign,
                                              const std::string& VCC, const std::string& interaction_type,
                                              const std::string& interaction_id, const std::string& account_id,
                                              const std::string& attention_level_id, const std::string& initiative,
                                              bool wrapup, bool ignorePermissions, double overrideCreationDate,
                                              double overrideTimestamp, const JSONObject& data) {
  const JSONObject reply = Typed(
      "ReserveAgent",
      Arguments({{"required_agent", required_agent}, {"campaign", campaign}, {"VCC", VCC},
                 {"interaction_type", interaction_type}, {"interaction_id", interaction_id},
                 {"account_id", account_id}, {"attention_level_id", attention_level_id}, {"initiative", initiative},
                 {"wrapup", wrapup}, {"ignorePermissions", ignorePermissions},
                 {"overrideCreationDate", overrideCreationDate}, {"overrideTimestamp", overrideTimestamp},
                 {"data", data}}));
  return CReplyReader("ReserveAgent", reply).Text("value");
}

// All results come back through the reference parameters, filled one by one from members of the
// reply. The command has no "value" member to read; priority and queue position are whole numbers,
// and the two wait times may have fractions.
void CAgentServiceClient::GetRequestInfo(const std::string& requestId, int& priority, double& estimatedWaitTime,
                                         double& waitTimeVariance, int& queuePosition) {
  const char* command = "GetRequestInfo";
  const JSONObject reply = Typed(command, Arguments({{"requestId", requestId}}));
  const CReplyReader reader(command, reply);
  priority = reader.Integer("priority");
  estimatedWaitTime = reader.Number("estimatedWaitTime");
  waitTimeVariance = reader.Number("waitTimeVariance");
  queuePosition = reader.Integer("queuePosition");
}

// The status itself is the return value, and the four details go into the reference parameters.
// They are overwritten on each call whatever the status is, so a caller that polls must not expect
// older texts to survive.
std::string CAgentServiceClient::GetRequestStatus(const std::string& requestId, std::string& agent,
                                                  std::string& resourceAddress, std::string& address,
                                                  std::string& rejectReason) {
  const char* command = "GetRequestStatus";
  const JSONObject reply = Typed(command, Arguments({{"requestId", requestId}}));
  const CReplyReader reader(command, reply);
  agent = reader.Text("agent");
  resourceAddress = reader.Text("resourceAddress");
  address = reader.Text("address");
  rejectReason = reader.Text("rejectReason");
  return reader.Text("value");
}

// One command serves both directions: inWrapup true and false are sent as the new state, and the
// assignment is named by agent, VCC and interaction together.
bool CAgentServiceClient::SetAssignedRequestInWrapup(const std::string& agent, const std::string& VCC,
                                                     const std::string& interactionID, bool inWrapup,
                                                     double overrideTimestamp) {
  return TypedFlag("SetAssignedRequestInWrapup",
                   Arguments({{"agent", agent}, {"VCC", VCC}, {"interactionID", interactionID},
                              {"inWrapup", inWrapup}, {"overrideTimestamp", overrideTimestamp}}));
}

// Cancels by the request's own id and adds caller-supplied JSON, which is nested unchanged under
// "data".
bool CAgentServiceClient::CancelRequestById(const std::string& requestId, const JSONObject& data) {
  return TypedFlag("CancelRequestById", Arguments({{"requestId", requestId}, {"data", data}}));
}

// Needs only the interaction id, where the next method also names the agent and the VCC to pick an
// assigned request.
bool CAgentServiceClient::CancelRequestsByInteraction(const std::string& interactionID) {
  return TypedFlag("CancelRequestsByInteraction", Arguments({{"interactionID", interactionID}}));
}

bool CAgentServiceClient::CancelRequestByAssignedInteraction(const std::string& agent, const std::string& VCC,
                                                             const std::string& interactionID,
                                                             double overrideTimestamp) {
  return TypedFlag("CancelRequestByAssignedInteraction",
                   Arguments({{"agent", agent}, {"VCC", VCC}, {"interactionID", interactionID},
                              {"overrideTimestamp", overrideTimestamp}}));
}

// Sends the same arguments as CancelRequestByAssignedInteraction; only the command name tells the
// service which of the two is meant.
bool CAgentServiceClient::FinishAssignedRequest(const std::string& agent, const std::string& VCC,
                                                const std::string& interactionID, double overrideTimestamp) {
  return TypedFlag("FinishAssignedRequest", Arguments({{"agent", agent}, {"VCC", VCC}, {"interactionID", interactionID},
                                                       {"overrideTimestamp", overrideTimestamp}}));
}

// Returns nothing and does not read the reply; GetRequestInfo is the call here that reads a
// priority back.
void CAgentServiceClient::ChangeRequestPriority(const std::string& requestId, int newPriority) {
  Typed("ChangeRequestPriority", Arguments({{"requestId", requestId}, {"newPriority", newPriority}}));
}

// The old and the new interaction travel in one command, so this client makes a single call
// instead of a finish followed by a separate request. The two ids are neighbouring texts, so their
// order matters at the call.
bool CAgentServiceClient::FinishAssignedRequestAndStartNew(const std::string& agent, const std::string& VCC,
                                                           const std::string& oldInteractionID,
                                                           const std::string& newInteractionID,
                                                           double overrideCreationDate, double overrideTimestamp) {
  return TypedFlag("FinishAssignedRequestAndStartNew",
                   Arguments({{"agent", agent}, {"VCC", VCC}, {"oldInteractionID", oldInteractionID},
                              {"newInteractionID", newInteractionID}, {"overrideCreationDate", overrideCreationDate},
                              {"overrideTimestamp", overrideTimestamp}}));
}

// Returns pairs of the "available" number and the agent's name, in the order of the reply. The
// number comes first, so sorting the vector would group agents by it.
std::vector<std::pair<int, std::string>> CAgentServiceClient::GetAgentsToPassInteraction(
    const std::string& interactionID, const std::string& interactionType, const std::string& campaignID,
    const std::string& VCC, const std::optional<std::string>& exclude_agent) {
  const char* command = "GetAgentsToPassInteraction";
  JSONObject arguments = Arguments({{"interactionID", interactionID}, {"interactionType", interactionType},
                                    {"campaignID", campaignID}, {"VCC", VCC}});
  // Added only when the caller gave a value. No value leaves the member out entirely, while an
  // empty text counts as given and is sent.
  if (exclude_agent) arguments["exclude_agent"] = *exclude_agent;
  const JSONObject reply = Typed(command, arguments);
  const CReplyReader reader(command, reply);
  const JSONObject& agents = reader.Array("value");
  std::vector<std::pair<int, std::string>> answer;
  for (size_t i = 0; i < agents.Size(); ++i) {
    // Each element is an object of its own, so it gets a nested reader: {"available": 1, "agent":
    // "a7"} becomes the pair of 1 and "a7".
    const CReplyReader agent = reader.Nested(agents[static_cast<int>(i)]);
    answer.emplace_back(agent.Integer("available"), agent.Text("agent"));
  }
  return answer;
}

// Only asks and hands back the flag; the six texts are sent as given, including empty ones.
bool CAgentServiceClient::CanTakeInteraction(const std::string& agent, const std::string& VCC,
                                             const std::string& interactionType, const std::string& interactionID,
                                             const std::string& campaign, const std::string& rid) {
  return TypedFlag("CanTakeInteraction",
                   Arguments({{"agent", agent}, {"VCC", VCC}, {"interactionType", interactionType},
                              {"interactionID", interactionID}, {"campaign", campaign}, {"rid", rid}}));
}

// Takes no arguments and returns one record for each member of the "value" object, keyed by that
// member's name. An empty object gives an empty map.
std::map<std::string, CWaitingRequestSummaryData> CAgentServiceClient::GetWaitingRequestsSummary() {
  const char* command = "GetWaitingRequestsSummary";
  const JSONObject reply = Typed(command, JSONObject::MakeObject());
  const CReplyReader reader(command, reply);
  std::map<std::string, CWaitingRequestSummaryData> summary;
  for (const JSONObject::Member& entry : reader.Object("value")) summary[entry.first] = SummaryFrom(command, *entry.second);
  return summary;
}

}  // namespace NAgentServiceClient
