#include "agent_realtime.h"

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>

#include "helpers.h"
#include "logging.h"

namespace NTessaview {

namespace {

typedef std::map<std::string, AgentState> StateTree;

const std::string kOffline = "OFFLINE";

CCampaign* FindCampaign(caseless_map<CCampaign>& campaigns, const std::string& id) {
  auto found = campaigns.find(id);
  return found == campaigns.end() ? nullptr : &found->second;
}

CCampaign::CAccount* FindAccount(CCampaign* campaign, const std::string& id) {
  if (!campaign) return nullptr;
  auto found = campaign->GetConfiguredAccounts().find(id);
  return found == campaign->GetConfiguredAccounts().end() ? nullptr : &found->second;
}

CCampaign::CAttentionLevel* FindLevel(CCampaign::CAccount* account, const std::string& id) {
  if (!account) return nullptr;
  auto found = account->GetAttentionLevels().find(id);
  return found == account->GetAttentionLevels().end() ? nullptr : &found->second;
}

// The presence that `children` holds under `id`, taken out of it; "OFFLINE"
// without children when there is none.
AgentState TakeChild(std::map<std::string, AgentState>& children, const std::string& id) {
  auto found = children.find(id);
  if (found == children.end()) return AgentState(kOffline);
  AgentState taken = std::move(found->second);
  children.erase(found);
  return taken;
}

// An account (with its levels) that appeared on the agent.
void CarryAppearedAccount(CCampaign* campaign, const std::string& id, const AgentState& fresh) {
  CCampaign::CAccount* account = FindAccount(campaign, id);
  if (!account) return;
  account->ChangeStateOfAgent(kOffline, fresh.state);
  for (const auto& level : fresh.children) {
    CCampaign::CAttentionLevel* record = FindLevel(account, level.first);
    if (record) record->ChangeStateOfAgent(kOffline, level.second.state);
  }
}

void CarryStateChanges(const StateTree& before, StateTree after,
                       caseless_map<CCampaign>& campaigns) {
  for (const auto& oldCampaign : before) {
    AgentState fresh = TakeChild(after, oldCampaign.first);
    CCampaign* campaign = FindCampaign(campaigns, oldCampaign.first);
    if (campaign && oldCampaign.second.state != fresh.state)
      campaign->ChangeStateOfAgent(oldCampaign.second.state, fresh.state);
    for (const auto& oldAccount : oldCampaign.second.children) {
      AgentState freshAccount = TakeChild(fresh.children, oldAccount.first);
      CCampaign::CAccount* account = FindAccount(campaign, oldAccount.first);
      if (account && oldAccount.second.state != freshAccount.state)
        account->ChangeStateOfAgent(oldAccount.second.state, freshAccount.state);
      for (const auto& oldLevel : oldAccount.second.children) {
        AgentState freshLevel = TakeChild(freshAccount.children, oldLevel.first);
        CCampaign::CAttentionLevel* level = FindLevel(account, oldLevel.first);
        if (level && oldLevel.second.state != freshLevel.state)
          level->ChangeStateOfAgent(oldLevel.second.state, freshLevel.state);
      }
      for (const auto& newLevel : freshAccount.children) {
        g_logger->Debug("al %s", newLevel.first.c_str());
        CCampaign::CAttentionLevel* level = FindLevel(account, newLevel.first);
        if (level) level->ChangeStateOfAgent(kOffline, newLevel.second.state);
      }
    }
    for (const auto& newAccount : fresh.children)
      CarryAppearedAccount(campaign, newAccount.first, newAccount.second);
  }
  for (const auto& newCampaign : after) {
    CCampaign* campaign = FindCampaign(campaigns, newCampaign.first);
    if (!campaign) continue;
    campaign->ChangeStateOfAgent(kOffline, newCampaign.second.state);
    for (const auto& newAccount : newCampaign.second.children)
      CarryAppearedAccount(campaign, newAccount.first, newAccount.second);
  }
}

void CarryAssignmentChanges(const std::map<TypeCampaign, int>& before,
                            std::map<TypeCampaign, int> after,
                            caseless_map<CCampaign>& campaigns) {
  for (const auto& old : before) {
    int count = 0;
    auto found = after.find(old.first);
    if (found != after.end()) {
      count = found->second;
      after.erase(found);
    }
    if (count == old.second) continue;
    CCampaign* campaign = FindCampaign(campaigns, old.first.campaign);
    if (campaign) campaign->ChangeAssignedInteractions(old.first.type, count - old.second);
  }
  for (const auto& fresh : after) {
    CCampaign* campaign = FindCampaign(campaigns, fresh.first.campaign);
    if (campaign) campaign->ChangeAssignedInteractions(fresh.first.type, fresh.second);
  }
}

void AddAssigned(CCampaign::CCampaignEntity& entity, int count) {
  const int64_t sum = static_cast<int64_t>(entity.GetAssignedInteractions()) + count;
  entity.ChangeAssignedInteractions(sum > std::numeric_limits<int32_t>::max()
                                        ? std::numeric_limits<int32_t>::max()
                                        : static_cast<int>(sum));
}

// The account and attention-level figures are the sum over every agent of
// the phase: they start at 0 and each agent adds what it holds there.
void ResetAssignedFigures(caseless_map<vccdata_ptr>& vccs) {
  for (auto& vcc : vccs) {
    if (!vcc.second) continue;
    for (auto& campaign : vcc.second->GetCampaigns())
      for (auto& account : campaign.second.GetConfiguredAccounts()) {
        account.second.ChangeAssignedInteractions(0);
        for (auto& level : account.second.GetAttentionLevels())
          level.second.ChangeAssignedInteractions(0);
      }
  }
}

void AddAssignedFigures(const std::map<std::string, AssignedInteractionsAccountAL>& tree,
                        caseless_map<CCampaign>& campaigns) {
  for (const auto& campaignEntry : tree) {
    CCampaign* campaign = FindCampaign(campaigns, campaignEntry.first);
    for (const auto& accountEntry : campaignEntry.second.children) {
      CCampaign::CAccount* account = FindAccount(campaign, accountEntry.first);
      if (!account) continue;
      AddAssigned(*account, accountEntry.second.interactions);
      for (const auto& levelEntry : accountEntry.second.children) {
        CCampaign::CAttentionLevel* level = FindLevel(account, levelEntry.first);
        if (level) AddAssigned(*level, levelEntry.second.interactions);
      }
    }
  }
}

// A login-record time; a text that is not a number is logged and skipped.
bool ReadTimestamp(const std::string& agentId, const char* field, const std::string& text,
                   double& timestamp) {
  try {
    timestamp = CastString<double>(text);
    return true;
  } catch (const boost::bad_lexical_cast&) {
    g_logger->Warning("Agent %s: %s in Redis is not a number; skipped.", agentId.c_str(), field);
    return false;
  }
}

// A kickout counts while it is valid JSON with a "timestamp" no older than
// `limit`.
bool KeepKickout(const std::string& agentId, const std::string& text, double limit) {
  try {
    JSONObject kickout = JSONObject::StaticParse(text);
    return kickout.GetType() == JSONObject::JST_OBJ && kickout.Exists("timestamp") &&
           !(kickout["timestamp"].toDouble() < limit);
  } catch (const std::exception& e) {
    g_logger->Warning("Agent %s: skipped a kickout that is not valid: %s", agentId.c_str(),
                      e.what());
    return false;
  }
}

}  // namespace

bool LoadAgentEventsAndInteractions(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                    const std::string& agentId, CAgent& agent,
                                    caseless_map<CCampaign>& campaigns,
                                    const AgentRealtimeServices& services) {
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  const bool wasLoggedIn = agent.IsLoggedIn();
  const std::string part = agentId + "@" + vcc;
  const std::string agentKey = "AgentService::Agent:" + part;

  std::string session, lastLogout, lastLogin;
  std::vector<std::string> timeline;
  c->BeginBatch(false);
  c->HashGetString(agentKey, "Session", session);
  c->HashGetString(agentKey, "LastLogout", lastLogout);
  c->HashGetString(agentKey, "LastLogin", lastLogin);
  c->SortedSetRangeByScore("AgentService::AgentTimeline:" + part,
                           CppRedis::Bounds::FromPlusInfTo(agent.GetLastEventTimestamp(), true), 0,
                           -1, timeline);
  if (!c->ExecuteBatch()) {
    g_logger->Warning("Failed to get agent: %s info from Redis.", agentId.c_str());
    return false;
  }

  if (session.empty()) {
    double timestamp = 0;
    if (ReadTimestamp(agentId, "LastLogout", lastLogout, timestamp)) agent.LogOut(timestamp);
    if (ReadTimestamp(agentId, "LastLogin", lastLogin, timestamp))
      agent.SetLastLoginTimestamp(timestamp);
  }

  for (size_t index = 0; index < timeline.size(); ++index) {
    // One unreadable entry must not stop this agent (and with it every
    // publication) for good: it is logged by position and passed over.
    try {
      agent.AddEvent(JSONObject::StaticParse(timeline[index]), campaigns,
                     static_cast<int>(index));
    } catch (const std::exception& e) {
      g_logger->Warning("Agent %s: skipped timeline entry %d: %s", agentId.c_str(),
                        static_cast<int>(index), e.what());
    }
  }

  std::vector<std::string> kickouts;
  c->SortedSetRangeByRank("AgentService::AgentKickouts:" + part, -5, -1, kickouts);
  if (!c->ExecuteBatch()) {
    g_logger->Warning("Failed to get agent: %s info from Redis.", agentId.c_str());
    return false;
  }
  const double limit = services.utcNow() - 86400;
  std::vector<std::string> kept;
  for (const std::string& kickout : kickouts)
    if (KeepKickout(agentId, kickout, limit)) kept.push_back(kickout);
  agent.setKickouts(kept);

  if (!wasLoggedIn && agent.IsLoggedIn())
    LoadAgentAddresses(c, vcc, agent, services.channelLimits);

  logTime("LoadAgentEventsAndInteractions:Agent " + agentId, start, "PROFILE");
  return true;
}

bool LoadAgentRealtime(const CppRedis::Pool::Ptr& agentRedisPool,
                       caseless_map<vccdata_ptr>& vccs, const AgentRealtimeServices& services) {
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  logTime("CPollingThread: Begin Loading agents' realtime data.", start, "PROFILE");
  CppRedis::Connection::Ptr c = agentRedisPool->GetConnection();
  ResetAssignedFigures(vccs);
  for (auto& vcc : vccs) {
    if (!vcc.second) continue;
    caseless_map<CCampaign>& campaigns = vcc.second->GetCampaigns();
    for (auto& agent : vcc.second->GetAgents()) {
      const StateTree statesBefore = agent.second.GetStateOnAllCampaigns();
      const std::map<TypeCampaign, int> assignedBefore = agent.second.GetAssignedByTypeAndCampaign();
      if (!LoadAgentEventsAndInteractions(c, vcc.first, agent.first, agent.second, campaigns,
                                          services))
        return false;
      CarryStateChanges(statesBefore, agent.second.GetStateOnAllCampaigns(), campaigns);
      CarryAssignmentChanges(assignedBefore, agent.second.GetAssignedByTypeAndCampaign(),
                             campaigns);
      AddAssignedFigures(agent.second.GetAssignedByAccountAndSL(), campaigns);
    }
  }
  logTime("CPollingThread: End Loading agents' realtime data.", start, "INFO");
  return true;
}

}  // namespace NTessaview
