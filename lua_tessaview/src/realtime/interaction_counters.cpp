/*
 * Counts in Redis the interactions of a campaign, an account or an attention level in each of four
 * states, and takes the score of the first member of each set as the oldest time. The three public
 * loaders build the keys of their entity and hand them to LoadInteractions, which queues the reads
 * in one batch, runs it, and then fills the target. Figures for workgroups are not read as such:
 * they are summed from the assigned sets of the single agents. When the batch fails, the loader
 * returns false and the entity keeps its earlier figures.
 */
#include "interaction_counters.h"

#include <cmath>
#include <limits>
#include <list>
#include <map>

#include "logging.h"

namespace NTessaview {

namespace {

// These names are pasted into the Redis keys, and their order is the one in which ByWay passes its
// arguments, so a reordering here would swap figures between states.
const char* const kStates[] = {"Assigned", "Waiting", "Queued", "ProcessFlow"};
const int kStateCount = 4;

// Counts above the 32-bit range are held at its limits rather than wrapped
// into nonsense (or negative) figures.
int32_t Narrow(int64_t count) {
  if (count > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (count < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(count);
}

// For example, "Inbound", "Assigned", "ByCampaignAccount" and "sales@north:phone" give
// "InboundAssignedInteractionsByCampaignAccount:sales@north:phone".
std::string CounterKey(const std::string& direction, const std::string& state,
                       const std::string& family, const std::string& entityPart) {
  return direction + state + "Interactions" + family + ":" + entityPart;
}

// The reads of one direction of an entity; the places stay put until the
// batch has run.
struct WayReads {
  int64_t counts[kStateCount] = {};
  double oldest[kStateCount] = {};
  std::string members[kStateCount];

  // This only queues the reads; the arrays hold the replies once ExecuteBatch has succeeded, so
  // ByWay has to wait until then.
  void Queue(const CppRedis::Connection::Ptr& c, const std::string& direction,
             const std::string& family, const std::string& entityPart) {
    for (int i = 0; i < kStateCount; ++i)
      c->SortedSetCount(CounterKey(direction, kStates[i], family, entityPart), counts[i]);
    for (int i = 0; i < kStateCount; ++i)
      c->SortedSetFirstWithScore(CounterKey(direction, kStates[i], family, entityPart), 0,
                                 members[i], oldest[i]);
  }

  // Times lose their fraction here: a score of 199900.7 is stored as 199900.
  CCampaign::CInteractions::CByWay ByWay() const {
    return CCampaign::CInteractions::CByWay(
        Narrow(counts[0]), Narrow(counts[1]), Narrow(counts[2]), Narrow(counts[3]),
        std::trunc(oldest[0]), std::trunc(oldest[1]), std::trunc(oldest[2]),
        std::trunc(oldest[3]));
  }
};

// One agent within one workgroup. An agent listed in two workgroups gets two entries and counts in
// both.
struct AgentReads {
  explicit AgentReads(const std::string& workgroup) : info(workgroup) {}
  AssignedOnAgentInfo info;
  std::string inboundMember;
  std::string outboundMember;
};

// What tells the keys of one entity apart.
struct EntityKeys {
  std::string family;       // counter family of the entity
  std::string entityPart;   // its part of the counter keys
  std::string agentFamily;  // per-agent family
  std::string agentPrefix;  // per-agent part: prefix, "<agent>@<vcc>", suffix
  std::string agentSuffix;
};

// `failure` is the text logged when the batch fails. The target is written only after the batch
// has succeeded, so callers may pass the entity's live record.
bool LoadInteractions(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                      const CCampaign& campaign, const EntityKeys& keys, const char* failure,
                      CCampaign::CInteractions& target) {
  c->BeginBatch(false);
  WayReads inbound, outbound;
  inbound.Queue(c, "Inbound", keys.family, keys.entityPart);
  outbound.Queue(c, "Outbound", keys.family, keys.entityPart);

  // A list, so that the places handed to the batch never move.
  std::list<AgentReads> agents;
  for (const auto& workgroup : campaign.GetWorkgroups()) {
    for (const std::string& agent : workgroup.second) {
      agents.emplace_back(workgroup.first);
      AgentReads& reads = agents.back();
      // With type "CALL", agent "ann" and campaign "sales" of VCC "north", the campaign loader's
      // part becomes "CALL:ann@north:sales@north".
      const std::string part = keys.agentPrefix + agent + "@" + vcc + keys.agentSuffix;
      const std::string inboundKey = CounterKey("Inbound", "Assigned", keys.agentFamily, part);
      const std::string outboundKey = CounterKey("Outbound", "Assigned", keys.agentFamily, part);
      c->SortedSetCount(inboundKey, reads.info.inbound);
      c->SortedSetFirstWithScore(inboundKey, 0, reads.inboundMember, reads.info.oldestInbound);
      c->SortedSetCount(outboundKey, reads.info.outbound);
      c->SortedSetFirstWithScore(outboundKey, 0, reads.outboundMember, reads.info.oldestOutbound);
    }
  }

  if (!c->ExecuteBatch()) {
    g_logger->Warning("%s", failure);
    return false;
  }

  target.SetInbound(inbound.ByWay());
  target.SetOutbound(outbound.ByWay());

  // A workgroup whose agents have nothing assigned still gets an entry here, so its earlier
  // figures in the target are replaced.
  std::map<std::string, AssignedOnWorkgroupInfo> workgroups;
  for (const AgentReads& reads : agents)
    workgroups[reads.info.workgroup].AddAssignedOnAgent(reads.info);
  for (const auto& workgroup : workgroups) {
    target.SetInboundOnWorkgroup(workgroup.first, CCampaign::CInteractions::CByWayOnWorkgroup(
                                                      workgroup.second.inbound,
                                                      workgroup.second.oldestInbound));
    target.SetOutboundOnWorkgroup(workgroup.first, CCampaign::CInteractions::CByWayOnWorkgroup(
                                                       workgroup.second.outbound,
                                                       workgroup.second.oldestOutbound));
  }
  return true;
}

// The sum is formed in 64 bits before it is narrowed: 2147483000 plus 1000 is held at 2147483647
// instead of overflowing.
void AddCount(int32_t& sum, int64_t count) { sum = Narrow(static_cast<int64_t>(sum) + count); }

// Zero means that there is no time, so it neither wins nor blocks a later one: the candidates 500,
// 0 and 300, starting from 0, leave 500, 500 and then 300.
void KeepOldest(double& oldest, double candidate) {
  if (candidate != 0 && (oldest == 0 || oldest > candidate)) oldest = candidate;
}

const char* const kCampaignFailure = "Failed to get campaign queue info from Redis.";
const char* const kEntityFailure = "Failed to get account or service level queue info from Redis.";

}  // namespace

// The workgroup named in `info` is not checked; the caller picks the matching total.
void AssignedOnWorkgroupInfo::AddAssignedOnAgent(const AssignedOnAgentInfo& info) {
  AddCount(inbound, info.inbound);
  KeepOldest(oldestInbound, info.oldestInbound);
  AddCount(outbound, info.outbound);
  KeepOldest(oldestOutbound, info.oldestOutbound);
}

bool LoadCampaignInteractions(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                              const std::string& campaignID, const std::string& interactionType,
                              CCampaign& campaign) {
  const std::string campaignAtVcc = campaignID + "@" + vcc;
  EntityKeys keys{"ByTypeAndCampaign", interactionType + ":" + campaignAtVcc,
                  "ByTypeAgentAndCampaign", interactionType + ":", ":" + campaignAtVcc};
  // Work goes on in a copy, and the map is touched only after success, so a failed first load
  // leaves no empty entry for the type. Starting from the existing record keeps whatever the load
  // does not set.
  CCampaign::CInteractions fresh;
  auto existing = campaign.GetInteractions().find(interactionType);
  if (existing != campaign.GetInteractions().end()) fresh = existing->second;
  if (!LoadInteractions(c, vcc, campaign, keys, kCampaignFailure, fresh)) return false;
  campaign.GetInteractions()[interactionType] = fresh;
  return true;
}

bool LoadAccountInteractions(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                             const std::string& campaignID, const std::string& accountID,
                             CCampaign::CAccount& account, const CCampaign& campaign) {
  const std::string campaignAtVcc = campaignID + "@" + vcc;
  // Unlike the campaign's keys, these carry no interaction type. The agents come from the
  // campaign's workgroups, and each one's part reads like "ann@north:sales@north:phone".
  EntityKeys keys{"ByCampaignAccount", campaignAtVcc + ":" + accountID, "ByAgentCampaignAccount",
                  "", ":" + campaignAtVcc + ":" + accountID};
  return LoadInteractions(c, vcc, campaign, keys, kEntityFailure, account.GetInteractions());
}

bool LoadAttentionLevelInteractions(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                    const std::string& campaignID, const std::string& accountID,
                                    const std::string& attentionLevelID,
                                    CCampaign::CAttentionLevel& attentionLevel,
                                    const CCampaign& campaign) {
  const std::string campaignAtVcc = campaignID + "@" + vcc;
  // The entity's key and the agents' keys share this ending, for example "sales@north:phone:vip";
  // an agent's key puts "ann@north:" before it.
  const std::string tail = campaignAtVcc + ":" + accountID + ":" + attentionLevelID;
  EntityKeys keys{"ByCampaignAccountAttentionLevel", tail,
                  "ByAgentCampaignAccountAttentionLevel", "", ":" + tail};
  return LoadInteractions(c, vcc, campaign, keys, kEntityFailure,
                          attentionLevel.GetInteractions());
}

}  // namespace NTessaview
