// Queue counters of a campaign (per interaction type), an account and an
// attention level, read from the sorted sets that the interaction services
// keep in Redis: one member per interaction, scored by the time (seconds
// since 1970) at which it entered its state. Each loader reads one entity in
// one batch and stores the figures only when the whole batch succeeded.
#pragma once

#include <cstdint>
#include <string>

#include "CppRedis.h"
#include "campaign.h"

namespace NTessaview {

// The interactions assigned to one agent listed under a workgroup.
struct AssignedOnAgentInfo {
  explicit AssignedOnAgentInfo(const std::string& workgroup) : workgroup(workgroup) {}

  std::string workgroup;
  int64_t inbound = 0;
  int64_t outbound = 0;
  double oldestInbound = 0;  // 0: none
  double oldestOutbound = 0;
};

// The interactions assigned to the agents of one workgroup.
struct AssignedOnWorkgroupInfo {
  // Adds the counts (held at the 32-bit range) and keeps the earliest
  // non-zero oldest time.
  void AddAssignedOnAgent(const AssignedOnAgentInfo& info);

  int32_t inbound = 0;
  int32_t outbound = 0;
  double oldestInbound = 0;
  double oldestOutbound = 0;
};

// True on success; false, with a warning and the entity untouched, when the
// batch failed. Redis client exceptions pass through.
bool LoadCampaignInteractions(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                              const std::string& campaignID, const std::string& interactionType,
                              CCampaign& campaign);
bool LoadAccountInteractions(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                             const std::string& campaignID, const std::string& accountID,
                             CCampaign::CAccount& account, const CCampaign& campaign);
bool LoadAttentionLevelInteractions(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                    const std::string& campaignID, const std::string& accountID,
                                    const std::string& attentionLevelID,
                                    CCampaign::CAttentionLevel& attentionLevel,
                                    const CCampaign& campaign);

}  // namespace NTessaview
