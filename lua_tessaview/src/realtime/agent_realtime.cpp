/*
 * Replays each agent's Redis data and carries the effect into the campaign counters of its VCC.
 * Presence states and per-type assignments are carried as differences, so both are captured before
 * the replay and compared after it. Account and level assignment figures are instead summed afresh
 * over the agents and stored after the last one. Records are read through const access and taken
 * with Edit only for a real change, so lookups are repeated after a change rather than kept.
 */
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

// Campaign id to presence; the children of an entry are its accounts, and theirs the attention
// levels.
typedef std::map<std::string, AgentState> StateTree;

// Stands for absence as well: what appears on an agent moves from this state, what disappears
// moves to it.
const std::string kOffline = "OFFLINE";

// The pointer goes stale once Edit copies the campaign, so callers look it up again after each
// MoveAgent.
const CCampaign* FindCampaign(const CampaignMap& campaigns, const std::string& id) {
  auto found = campaigns.find(id);
  return found == campaigns.end() ? nullptr : &found->second;
}

// A null campaign counts as having no account, so the result of FindCampaign can be passed
// straight in.
bool HasAccount(const CCampaign* campaign, const std::string& id) {
  return campaign && campaign->GetConfiguredAccounts().count(id);
}

// The account is tested first because at() throws for an unknown one.
bool HasLevel(const CCampaign* campaign, const std::string& account, const std::string& id) {
  return HasAccount(campaign, account) &&
         campaign->GetConfiguredAccounts().at(account).GetAttentionLevels().count(id);
}

// Where an agent's state moves: a campaign, or one of its accounts or levels
// (empty ids for the campaign or account itself). The campaign is copied for
// the change when a published copy still holds it.
struct Place {
  // References only: a Place is built for a single MoveAgent call and must not outlive the strings
  // it names.
  const std::string& campaign;
  const std::string& account;
  const std::string& level;
};

// The account and level must exist, since at() throws otherwise; callers test them with HasAccount
// and HasLevel first. Only the named place changes, so each level of the tree needs its own call.
void MoveAgent(CampaignMap& campaigns, const Place& place, const std::string& from,
               const std::string& to) {
  CCampaign& campaign = campaigns.Edit(place.campaign);
  if (place.account.empty()) {
    campaign.ChangeStateOfAgent(from, to);
    return;
  }
  CCampaign::CAccount& account = campaign.GetConfiguredAccounts().at(place.account);
  if (place.level.empty())
    account.ChangeStateOfAgent(from, to);
  else
    account.GetAttentionLevels().at(place.level).ChangeStateOfAgent(from, to);
}

// The presence that `children` holds under `id`, taken out of it; "OFFLINE"
// without children when there is none.
AgentState TakeChild(std::map<std::string, AgentState>& children, const std::string& id) {
  auto found = children.find(id);
  if (found == children.end()) return AgentState(kOffline);
  AgentState taken = std::move(found->second);
  // Taking the entry out matters as much as reading it: once each old id has been taken, what
  // remains in `children` is what appeared since.
  children.erase(found);
  return taken;
}

// The empty id for Place, whose members are references and need a string to refer to.
const std::string kNone;

// An account (with its levels) that appeared on the agent.
void CarryAppearedAccount(CampaignMap& campaigns, const std::string& campaignId,
                          const std::string& id, const AgentState& fresh) {
  const CCampaign* campaign = FindCampaign(campaigns, campaignId);
  // Agents can hold accounts that the campaign does not configure; such an account is passed over
  // together with its levels.
  if (!HasAccount(campaign, id)) return;
  MoveAgent(campaigns, Place{campaignId, id, kNone}, kOffline, fresh.state);
  // The campaign is looked up again for each level, because the move before it may have replaced
  // the record `campaign` points to.
  for (const auto& level : fresh.children)
    if (HasLevel(FindCampaign(campaigns, campaignId), id, level.first))
      MoveAgent(campaigns, Place{campaignId, id, level.first}, kOffline, level.second.state);
}

// Compares the two trees and moves the agent wherever its state differs. `after` is a copy because
// matched entries are taken out of it. With sales IDLE before and BUSY after, the counters move
// IDLE to BUSY; with sales gone they move IDLE to OFFLINE; with sales only in `after`, the last
// loop moves OFFLINE to BUSY.
void CarryStateChanges(const StateTree& before, StateTree after, CampaignMap& campaigns) {
  for (const auto& oldCampaign : before) {
    const std::string& campaignId = oldCampaign.first;
    // A campaign that disappeared gives OFFLINE without children, so the loops below also move its
    // old accounts and levels to OFFLINE.
    AgentState fresh = TakeChild(after, campaignId);
    // Equal states are skipped so that the campaign is not taken for writing without need.
    if (FindCampaign(campaigns, campaignId) && oldCampaign.second.state != fresh.state)
      MoveAgent(campaigns, Place{campaignId, kNone, kNone}, oldCampaign.second.state, fresh.state);
    for (const auto& oldAccount : oldCampaign.second.children) {
      const std::string& accountId = oldAccount.first;
      AgentState freshAccount = TakeChild(fresh.children, accountId);
      // Kept as a bool, not a pointer, because the moves below may replace the campaign record.
      const bool account = HasAccount(FindCampaign(campaigns, campaignId), accountId);
      if (account && oldAccount.second.state != freshAccount.state)
        MoveAgent(campaigns, Place{campaignId, accountId, kNone}, oldAccount.second.state,
                  freshAccount.state);
      for (const auto& oldLevel : oldAccount.second.children) {
        // Taken out even when the state is unchanged. A level BUSY in both trees would otherwise
        // be met again in the next loop and counted as a second move from OFFLINE to BUSY.
        AgentState freshLevel = TakeChild(freshAccount.children, oldLevel.first);
        if (account && HasLevel(FindCampaign(campaigns, campaignId), accountId, oldLevel.first) &&
            oldLevel.second.state != freshLevel.state)
          MoveAgent(campaigns, Place{campaignId, accountId, oldLevel.first},
                    oldLevel.second.state, freshLevel.state);
      }
      // Only levels that the old account did not have are left here.
      for (const auto& newLevel : freshAccount.children) {
        g_logger->Debug("al %s", newLevel.first.c_str());
        if (account && HasLevel(FindCampaign(campaigns, campaignId), accountId, newLevel.first))
          MoveAgent(campaigns, Place{campaignId, accountId, newLevel.first}, kOffline,
                    newLevel.second.state);
      }
    }
    // Accounts new to a campaign that the agent already had.
    for (const auto& newAccount : fresh.children)
      CarryAppearedAccount(campaigns, campaignId, newAccount.first, newAccount.second);
  }
  // Campaigns that were not in `before` at all, each with its accounts and levels.
  for (const auto& newCampaign : after) {
    if (!FindCampaign(campaigns, newCampaign.first)) continue;
    MoveAgent(campaigns, Place{newCampaign.first, kNone, kNone}, kOffline,
              newCampaign.second.state);
    for (const auto& newAccount : newCampaign.second.children)
      CarryAppearedAccount(campaigns, newCampaign.first, newAccount.first, newAccount.second);
  }
}

// Applies the change in count per campaign and interaction type. A count going from 2 to 1 gives
// -1, from 2 to absent gives -2, and a new entry of 3 gives +3.
void CarryAssignmentChanges(const std::map<TypeCampaign, int>& before,
                            std::map<TypeCampaign, int> after, CampaignMap& campaigns) {
  for (const auto& old : before) {
    int count = 0;
    auto found = after.find(old.first);
    if (found != after.end()) {
      count = found->second;
      // Erased even when the count is equal, so that the last loop sees only new entries and can
      // add their whole count.
      after.erase(found);
    }
    if (count == old.second) continue;
    if (FindCampaign(campaigns, old.first.campaign))
      campaigns.Edit(old.first.campaign).ChangeAssignedInteractions(old.first.type,
                                                                   count - old.second);
  }
  for (const auto& fresh : after)
    if (FindCampaign(campaigns, fresh.first.campaign))
      campaigns.Edit(fresh.first.campaign).ChangeAssignedInteractions(fresh.first.type,
                                                                     fresh.second);
}

// Adds in 64 bits and stops at the largest int32_t, since overflowing a signed 32-bit sum is
// undefined: 2147483647 plus 1 stays 2147483647.
void AddAssigned(int32_t& figure, int count) {
  const int64_t sum = static_cast<int64_t>(figure) + count;
  figure = sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(sum);
}

// The account and attention-level figures of a VCC's campaigns: the sum over
// every agent of the phase, each adding what it holds there. Summed apart
// and stored at the end, so that a campaign whose figures stay the same is
// not written.
class AssignedFigures {
public:
  // Call once per agent, since a second call would count its interactions twice. Campaigns,
  // accounts and levels that are not configured add nothing.
  void Add(const std::map<std::string, AssignedInteractionsAccountAL>& tree,
           const CampaignMap& campaigns) {
    for (const auto& campaignEntry : tree) {
      auto campaign = campaigns.find(campaignEntry.first);
      if (campaign == campaigns.end()) continue;
      for (const auto& accountEntry : campaignEntry.second.children) {
        const auto& accounts = campaign->second.GetConfiguredAccounts();
        auto account = accounts.find(accountEntry.first);
        if (account == accounts.end()) continue;
        // Keyed by the names the campaign map holds, not the agent's spelling, because Store looks
        // the sums up by those names.
        Sums& sums = m_sums[campaign->first][account->first];
        AddAssigned(sums.account, accountEntry.second.interactions);
        for (const auto& levelEntry : accountEntry.second.children)
          if (account->second.GetAttentionLevels().count(levelEntry.first))
            AddAssigned(sums.levels[levelEntry.first], levelEntry.second.interactions);
      }
    }
  }

  // Visits each campaign, not just those with sums, so figures that no agent holds any longer fall
  // back to 0. Call it after the last Add; it replaces the old figures.
  void Store(CampaignMap& campaigns) const {
    for (const std::string& name : Names(campaigns)) {
      if (Same(name, campaigns.at(name))) continue;
      for (auto& account : campaigns.Edit(name).GetConfiguredAccounts()) {
        const Sums sums = Of(name, account.first);
        // Takes the new total here, unlike the campaign's method of this name, which takes a
        // difference.
        account.second.ChangeAssignedInteractions(sums.account);
        for (auto& level : account.second.GetAttentionLevels())
          level.second.ChangeAssignedInteractions(Level(sums, level.first));
      }
    }
  }

private:
  // The account figure comes from the agent's account entry, not from adding up the levels.
  struct Sums {
    int32_t account = 0;
    std::map<std::string, int32_t> levels;
  };

  // Names are collected first so that Store does not iterate the map while Edit may change it.
  static std::vector<std::string> Names(const CampaignMap& campaigns) {
    std::vector<std::string> names;
    for (const auto& campaign : campaigns) names.push_back(campaign.first);
    return names;
  }

  // Zero sums when no agent holds anything there; the lookup adds no entry.
  Sums Of(const std::string& campaign, const std::string& account) const {
    auto found = m_sums.find(campaign);
    if (found == m_sums.end()) return Sums();
    auto sums = found->second.find(account);
    return sums == found->second.end() ? Sums() : sums->second;
  }

  static int32_t Level(const Sums& sums, const std::string& level) {
    auto found = sums.levels.find(level);
    return found == sums.levels.end() ? 0 : found->second;
  }

  // True when Store would change nothing. It must cover each figure that Store writes, or a change
  // in the uncovered one would not be stored.
  bool Same(const std::string& name, const CCampaign& campaign) const {
    for (const auto& account : campaign.GetConfiguredAccounts()) {
      const Sums sums = Of(name, account.first);
      if (account.second.GetAssignedInteractions() != sums.account) return false;
      for (const auto& level : account.second.GetAttentionLevels())
        if (level.second.GetAssignedInteractions() != Level(sums, level.first)) return false;
    }
    return true;
  }

  // campaign name -> account id -> sums
  std::map<std::string, std::map<std::string, Sums>> m_sums;
};

// A login-record time; a text that is not a number is logged and skipped.
bool ReadTimestamp(const std::string& agentId, const char* field, const std::string& text,
                   double& timestamp) {
  try {
    // A failed cast throws before the assignment, so `timestamp` keeps its earlier value.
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
    // Type and presence are tested before the value is read. A time equal to the limit is kept:
    // with limit 1000, 1000 stays and 999 is dropped.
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
                                    const std::string& agentId, AgentMap& agents,
                                    const CampaignMap& campaigns,
                                    const AgentRealtimeServices& services) {
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  // Reads go to the record as it stands; the first change takes it for
  // writing (a copy when a published copy holds it), and later reads go to
  // that one.
  CAgent* changed = nullptr;
  // Call this for each read instead of holding the reference, which would show the old record
  // after a copy.
  auto agent = [&]() -> const CAgent& { return changed ? *changed : agents.at(agentId); };
  auto change = [&]() -> CAgent& {
    if (!changed) changed = &agents.Edit(agentId);
    return *changed;
  };
  // Taken before the replay, so that the end of the method can tell a fresh login from a
  // continuing one.
  const bool wasLoggedIn = agent().IsLoggedIn();
  const std::string part = agentId + "@" + vcc;
  const std::string agentKey = "AgentService::Agent:" + part;

  std::string session, lastLogout, lastLogin;
  std::vector<std::string> timeline;
  c->BeginBatch(false);
  c->HashGetString(agentKey, "Session", session);
  c->HashGetString(agentKey, "LastLogout", lastLogout);
  c->HashGetString(agentKey, "LastLogin", lastLogin);
  // Starts at the last event already applied, so the newest entries come back in the next cycle;
  // AppliesEvent below passes over those already replayed.
  c->SortedSetRangeByScore("AgentService::AgentTimeline:" + part,
                           CppRedis::Bounds::FromPlusInfTo(agent().GetLastEventTimestamp(), true),
                           0, -1, timeline);
  // Nothing has been changed yet, so a failure here leaves the agent as it was.
  if (!c->ExecuteBatch()) {
    g_logger->Warning("Failed to get agent: %s info from Redis.", agentId.c_str());
    return false;
  }

  // The times in the login record are used only while it has no session. Each is handled on its
  // own, so an unreadable logout time does not hold back the login time.
  if (session.empty()) {
    double timestamp = 0;
    // The same logout is read again in later cycles; comparing first avoids taking the record for
    // nothing.
    if (ReadTimestamp(agentId, "LastLogout", lastLogout, timestamp) &&
        !agent().IsLoggedOutAt(timestamp))
      change().LogOut(timestamp);
    if (ReadTimestamp(agentId, "LastLogin", lastLogin, timestamp) &&
        agent().GetLastLoginTimestamp() != timestamp)
      change().SetLastLoginTimestamp(timestamp);
  }

  for (size_t index = 0; index < timeline.size(); ++index) {
    // One unreadable entry must not stop this agent (and with it every
    // publication) for good: it is logged by position and passed over.
    try {
      const JSONObject event = JSONObject::StaticParse(timeline[index]);
      // Asked on the read side, so a timeline without news leaves the record shared.
      if (agent().AppliesEvent(event))
        change().AddEvent(event, campaigns, static_cast<int>(index));
    } catch (const std::exception& e) {
      g_logger->Warning("Agent %s: skipped timeline entry %d: %s", agentId.c_str(),
                        static_cast<int>(index), e.what());
    }
  }

  std::vector<std::string> kickouts;
  // Ranks -5 to -1 are the five highest scores, lowest first. The filter runs after this cut, so a
  // dropped kickout is not replaced by an older one: of k1 to k7, k3 to k7 are read, and if k3 and
  // k4 fail the test, three remain.
  c->SortedSetRangeByRank("AgentService::AgentKickouts:" + part, -5, -1, kickouts);
  if (!c->ExecuteBatch()) {
    g_logger->Warning("Failed to get agent: %s info from Redis.", agentId.c_str());
    return false;
  }
  // One day in seconds before the cluster time.
  const double limit = services.utcNow() - 86400;
  std::vector<std::string> kept;
  for (const std::string& kickout : kickouts)
    if (KeepKickout(agentId, kickout, limit)) kept.push_back(kickout);
  if (agent().GetKickouts() != kept) change().setKickouts(kept);

  // Addresses are read only when this replay logged the agent in; an agent that stays logged in
  // keeps those it has.
  if (!wasLoggedIn && agent().IsLoggedIn())
    LoadAgentAddresses(c, vcc, change(), services.channelLimits);

  logTime("LoadAgentEventsAndInteractions:Agent " + agentId, start, "PROFILE");
  return true;
}

// Handles the VCCs one after another over a single connection and stops at the first agent that
// fails.
bool LoadAgentRealtime(const CppRedis::Pool::Ptr& agentRedisPool,
                       caseless_map<vccdata_ptr>& vccs, const AgentRealtimeServices& services) {
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  logTime("CPollingThread: Begin Loading agents' realtime data.", start, "PROFILE");
  CppRedis::Connection::Ptr c = agentRedisPool->GetConnection();
  for (auto& vcc : vccs) {
    if (!vcc.second) continue;
    CampaignMap& campaigns = vcc.second->GetCampaigns();
    AgentMap& agents = vcc.second->GetAgents();
    // By name: changing an agent may give the map new entries to iterate.
    std::vector<std::string> names;
    names.reserve(agents.size());
    for (const auto& agent : agents) names.push_back(agent.first);
    // One per VCC and cycle, so the sums start from zero.
    AssignedFigures figures;
    for (const std::string& name : names) {
      // Copies, because the replay can change the agent's record in place and the old picture
      // would be lost.
      const StateTree statesBefore = agents.at(name).GetStateOnAllCampaigns();
      const std::map<TypeCampaign, int> assignedBefore =
          agents.at(name).GetAssignedByTypeAndCampaign();
      // Leaves before Store, so a sum over only some of the agents never replaces the figures.
      if (!LoadAgentEventsAndInteractions(c, vcc.first, name, agents, campaigns, services))
        return false;
      // Fetched after the replay, which may have put a copy in the map.
      const CAgent& agent = agents.at(name);
      CarryStateChanges(statesBefore, agent.GetStateOnAllCampaigns(), campaigns);
      CarryAssignmentChanges(assignedBefore, agent.GetAssignedByTypeAndCampaign(), campaigns);
      figures.Add(agent.GetAssignedByAccountAndSL(), campaigns);
    }
    // Only now does the sum cover each agent of the VCC.
    figures.Store(campaigns);
  }
  logTime("CPollingThread: End Loading agents' realtime data.", start, "INFO");
  return true;
}

}  // namespace NTessaview
