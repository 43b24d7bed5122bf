// The records that the agent service client hands over, and their JSON form
// on the wire (PROTOCOL.md). Texts are byte strings.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "JSONObject.h"

namespace NAgentServiceClient {

struct CAgentAddress {
  std::string address;
  std::string resourceAddress;
  bool active = false;
};

struct CAssignedInteraction {
  std::string interactionID;
  std::string interactionType;
  double assignmentTime = 0;
  std::string address;
  std::string campaign;
  bool inWrapup = false;
};

struct CAgentStatus {
  std::string agent;
  std::string VCC;
  std::string description;
  std::string defaultCampaign;
  std::string state;
  double lastLoginTime = 0;
  double lastStatusChangeTime = 0;
  std::map<std::string, bool> campaigns;
  std::map<std::string, CAgentAddress> addresses;  // by interaction type
  std::vector<CAssignedInteraction> interactions;
};

struct AccountSkill {
  std::string name;
  int weight = 0;
  bool required = false;
};

struct AgentSkill {
  std::string name;
  int score = 0;
};

namespace AttentionLevel {

struct Members {
  std::string id;
  std::set<std::string> members;
};

struct AccountAssignment {
  std::string id;
  bool distribution = false;
  int priority = 0;
};

}  // namespace AttentionLevel

struct CWaitingRequestSummaryData {
  int queued = 0;
  double oldestRequest = 0;
  std::map<std::string, int> queuedByType;
  std::map<std::string, double> oldestRequestByType;
};

// JSON forms. The readers throw std::runtime_error "<command>: malformed
// reply" for a member of the wrong type; a missing member reads as empty.
JSONObject ToJSON(const AccountSkill& skill);
JSONObject ToJSON(const AgentSkill& skill);
JSONObject ToJSON(const AttentionLevel::Members& level);
JSONObject ToJSON(const AttentionLevel::AccountAssignment& assignment);
CAgentStatus AgentStatusFrom(const std::string& command, const JSONObject& value);
CWaitingRequestSummaryData SummaryFrom(const std::string& command, const JSONObject& value);

}  // namespace NAgentServiceClient
