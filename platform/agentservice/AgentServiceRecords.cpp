/*
 * Converts the agent service's records between their C++ structs and their JSON form. The ToJSON
 * overloads build one object per outgoing record; AgentStatusFrom and SummaryFrom go the other
 * way, reading members through a CReplyReader that carries the command name for its error text.
 * Each call works on its own arguments and locals, and a reader either returns a whole record or
 * throws.
 */
#include "AgentServiceRecords.h"

#include "ReplyReading.h"

namespace NAgentServiceClient {

using NServiceCall::CReplyReader;

JSONObject ToJSON(const AccountSkill& skill) {
  JSONObject value = JSONObject::MakeObject();
  value["name"] = skill.name;
  value["weight"] = skill.weight;
  value["required"] = skill.required;
  return value;
}

JSONObject ToJSON(const AgentSkill& skill) {
  JSONObject value = JSONObject::MakeObject();
  value["name"] = skill.name;
  value["score"] = skill.score;
  return value;
}

JSONObject ToJSON(const AttentionLevel::Members& level) {
  JSONObject value = JSONObject::MakeObject();
  value["id"] = level.id;
  // The array is made before the loop, so an empty set goes out as an empty array and not as an
  // absent member.
  value["members"] = JSONObject::MakeArray();
  // A std::set iterates sorted and without duplicates: "b", "a", "b" goes out as ["a", "b"].
  for (const std::string& member : level.members) value["members"].Append(JSONObject(member));
  return value;
}

JSONObject ToJSON(const AttentionLevel::AccountAssignment& assignment) {
  JSONObject value = JSONObject::MakeObject();
  value["id"] = assignment.id;
  value["distribution"] = assignment.distribution;
  value["priority"] = assignment.priority;
  return value;
}

CAgentStatus AgentStatusFrom(const std::string& command, const JSONObject& value) {
  // The outer reader, over a null, only supplies the command name; the nested one reads the value.
  const CReplyReader reader = CReplyReader(command, JSONObject::Null).Nested(value);
  CAgentStatus status;
  status.agent = reader.Text("agent");
  status.VCC = reader.Text("VCC");
  status.description = reader.Text("description");
  status.defaultCampaign = reader.Text("defaultCampaign");
  status.state = reader.Text("state");
  status.lastLoginTime = reader.Number("lastLoginTime");
  status.lastStatusChangeTime = reader.Number("lastStatusChangeTime");
  for (const JSONObject::Member& campaign : reader.Object("campaigns")) {
    // Null is refused before FlagOf sees it: {"c1": null} ends in the malformed-reply error, not
    // in an entry.
    if (campaign.second->IsNull()) reader.Malformed();
    status.campaigns[campaign.first] = reader.FlagOf(*campaign.second);
  }
  for (const JSONObject::Member& entry : reader.Object("addresses")) {
    const CReplyReader address = reader.Nested(*entry.second);
    // Filled by position, so this order must match CAgentAddress; swapping its two strings would
    // still compile.
    status.addresses[entry.first] = {address.Text("address"), address.Text("resourceAddress"),
                                     address.Flag("active")};
  }
  const JSONObject& interactions = reader.Array("interactions");
  for (size_t i = 0; i < interactions.Size(); ++i) {
    const CReplyReader interaction = reader.Nested(interactions[static_cast<int>(i)]);
    // Also by position, in the order of CAssignedInteraction. The reply's order of interactions is
    // kept.
    status.interactions.push_back({interaction.Text("interactionID"), interaction.Text("interactionType"),
                                   interaction.Number("assignmentTime"), interaction.Text("address"),
                                   interaction.Text("campaign"), interaction.Flag("inWrapup")});
  }
  return status;
}

CWaitingRequestSummaryData SummaryFrom(const std::string& command, const JSONObject& value) {
  const CReplyReader reader = CReplyReader(command, JSONObject::Null).Nested(value);
  CWaitingRequestSummaryData summary;
  summary.queued = reader.Integer("queued");
  summary.oldestRequest = reader.Number("oldestRequest");
  // The two maps are filled independently: a type may be in one only, and "queued" is not compared
  // with the sum.
  for (const JSONObject::Member& entry : reader.Object("queuedByType")) {
    summary.queuedByType[entry.first] = reader.IntegerOf(*entry.second);
  }
  for (const JSONObject::Member& entry : reader.Object("oldestRequestByType")) {
    summary.oldestRequestByType[entry.first] = reader.NumberOf(*entry.second);
  }
  return summary;
}

}  // namespace NAgentServiceClient
