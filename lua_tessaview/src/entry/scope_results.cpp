// The result of one scope of a Lua filter request: one pass over the agents
// listed on a campaign, account or attention level counts them by state,
// keeps the oldest state change per state, sums the session times and
// collects the agents that pass the row into the page.
#include <memory>

#include "agent_filtering.h"
#include "data_filter.h"
#include "listed_agents.h"
#include "logging.h"
#include "shared_data.h"

namespace NTessaview {

namespace {

// Each result function pushes the table of the campaign or entity, remembers its stack index and
// adds fields to that table. The full results go through Walk, which fills the state counts,
// oldest times and occupation in one loop and leaves the page of agents on top of the stack;
// FinishFullResult has to follow directly, because it takes that page off the top. The states-only
// results skip the loop and add up counts that the agent source has already grouped. The row's
// workgroups narrow the figures computed here, while its other filters narrow only the page, its
// total and the filtered occupation.
typedef boost::posix_time::ptime Time;

// UTC wall clock for the logTime calls only; the figures use the caller's `now`, so that one
// request reads a single moment.
Time Now() { return boost::posix_time::microsec_clock::universal_time(); }

// Keeps the oldest time per key; a stored 0 counts as no time.
void RecordOldest(caseless_map<double>& times, const std::string& key, double time) {
  // With 1100 stored, 1050 replaces it and 1200 does not. Callers pass only times above 0, since
  // an incoming 0 would count as older than a stored time.
  auto found = times.find(key);
  if (found == times.end())
    times.emplace(key, time);
  else if (found->second == 0 || found->second > time)
    found->second = time;
}

// At namespace scope because AgentAtScope points to it for agents without a presence.
const std::string kOffline = "OFFLINE";

// How an agent is read at the scope of a walk.
struct AgentAtScope {
  // Both state members are pointers to strings owned elsewhere, so the struct is meant for one
  // turn of the loop and must not outlive the presence it was built from.
  const std::string* plainState = &kOffline;
  const std::string* stateWithBreaks = nullptr;  // read only for agents on a break
  double occupied = 0;
  double logged = 0;

  // `presence`: the agent's at the level, or null for none.
  AgentAtScope(const CAgentEntity* presence, double now) {
    // The defaults already describe this case: offline, with no session times.
    if (!presence) return;
    plainState = &presence->GetState(false);
    // Leaving here keeps both times at 0 for an offline presence, so an old log timestamp cannot
    // count as logged time.
    if (*plainState == kOffline) return;
    occupied = presence->GetSessionOccupiedTime(now);
    // A log timestamp of 1050 read at 2000 gives 950 seconds.
    logged = now - presence->GetLogTimestamp();
    if (*plainState == "NOT AVAILABLE") stateWithBreaks = &presence->GetState(true);
  }
};

// The level of a walk, and the last state change the walk reads there.
class WalkLevel : public CListLevel {
public:
  using CListLevel::CListLevel;

  // The scope's last state change; an attention level without an account
  // reads at the campaign, as the agent list does.
  double LastStateChange(const CAgent& agent) const {
    // The account decides whether the level is passed on: with level "std" and no account, both
    // arguments are empty.
    return agent.GetLastStateChange(Campaign().GetId(), Account(),
                                    Account().empty() ? "" : AL());
  }
};

// agentsInQuery is the number of agents that pass the row, not the number on the page. The two
// occupations are fractions of logged time: one over the agents in the row's workgroups, the other
// over those that also pass the filter.
struct WalkResult {
  uint32_t agentsInQuery = 0;
  double liveOccupation = 0;
  double filteredLiveOccupation = 0;
};

void Walk(lua_State* L, const CCampaign& campaign, const std::vector<std::string>& ids,
          const WalkLevel& level, CAgentFiltering& list, const CDataFilter::FilterRow& row,
          const CListedAgentsSource& agents, caseless_map<double>& maxStateTimes,
          CDataFilter::Summary& summary, WalkResult& result, double now, bool pushPageOnStack) {
  // Declared outside the call so that it lives through the whole loop, in case the reference
  // returned by Resolve points into it.
  ListedAgents scratch;
  const ListedAgents& listed = agents.Resolve(ids, level, scratch);
  // An empty set means no workgroup filter, not that nothing matches.
  const bool anyWorkgroup = row.m_workgroups.empty();
  // The list is filled only for a page: without one, only its length is read.
  const bool paging = row.m_agentPage != 0 && pushPageOnStack;
  if (paging) list.reserve(listed.agents.size());
  uint32_t passed = 0;
  double occupied = 0, logged = 0, filteredOccupied = 0, filteredLogged = 0;
  for (size_t i = 0; i < listed.agents.size(); ++i) {
    const ListedAgent& entry = listed.agents[i];
    if (!entry.agent) {
      // The entries run parallel to `ids`, so the index still gives the id when there is no agent
      // record.
      const std::string& id = ids[i];
      // An id without a record has no workgroup, so a workgroup filter admits it only if it
      // contains the empty name.
      if (!anyWorkgroup && !row.m_workgroups.count("")) continue;
      // Counted before the filter is asked: hiding offline agents shortens the page but leaves
      // this count unchanged.
      summary.AddElement("OFFLINE", 1);
      if (row.m_showOfflineAgents) {
        CAgent placeholder(id, id, {}, "OFFLINE", "", "", "", "", nullptr, {}, {}, {},
                           JSONObject());
        if (list.AgentPassesFilter(placeholder, row, now)) {
          ++passed;
          if (paging) list.push_back(std::move(placeholder));
        }
      }
      // Without a record there is no session time and no state change to add.
      continue;
    }
    const CAgent& agent = *entry.agent;
    if (!anyWorkgroup && !row.m_workgroups.count(agent.GetWorkgroup())) continue;

    const AgentAtScope read(entry.presence, now);
    summary.AddElement(*read.plainState, 1);
    const bool offline = *read.plainState == kOffline;
    if (!offline) {
      occupied += read.occupied;
      logged += read.logged;
    }
    // The offline switch is tested first, so hidden offline agents never reach the filter.
    if ((row.m_showOfflineAgents || !offline) && list.AgentPassesFilter(agent, row, now)) {
      ++passed;
      if (paging) list.push_back(agent);
      if (!offline) {
        // Offline agents can be on the page and in agentsInQuery, but they add nothing to the
        // occupation.
        filteredOccupied += read.occupied;
        filteredLogged += read.logged;
      }
    }
    // Outside the filter test on purpose: agents missing from the page still count for the oldest
    // time of their state.
    const double lastChange = level.LastStateChange(agent);
    if (lastChange > 0) {
      static const std::string kAnyBreak = "ANY_BREAK";
      const std::string* key = read.plainState;
      // A break is recorded twice, under its own name and under ANY_BREAK, and not under "NOT
      // AVAILABLE". A lunch begun at 1100 yields Lunch=1100 and ANY_BREAK=1100.
      if (read.stateWithBreaks) {
        RecordOldest(maxStateTimes, *read.stateWithBreaks, lastChange);
        key = &kAnyBreak;
      }
      RecordOldest(maxStateTimes, *key, lastChange);
    }
  }
  if (paging) {
    // The whole list is sorted before the page is taken, so the order holds across pages and not
    // just within one.
    list.Sort(row.m_order, row.m_orderDesc);
    list.PushPageOnStack(L, row.m_rowsPerPage, row.m_agentPage, now,
                         row.m_showInteractionDetails, campaign.GetTimeZone());
  }
  // Taken from the counter because the list stays empty when no page is wanted.
  result.agentsInQuery = passed;
  // A ratio of sums, not a mean of the agents' ratios: 990 occupied seconds over 1000 + 1000 + 950
  // + 800 logged gives 990 / 3750 = 0.264. With nobody logged in, the result is 0 instead of a
  // division by zero.
  result.liveOccupation = logged == 0 ? 0 : occupied / logged;
  result.filteredLiveOccupation = filteredLogged == 0 ? 0 : filteredOccupied / filteredLogged;
}

// What GetAgentsCountByState reports of a scope: the listed agents of the
// row's workgroups counted by plain state, the missing ones as "OFFLINE".
void CountStates(const std::vector<std::string>& ids, const WalkLevel& level,
                 const CDataFilter::FilterRow& row, const CListedAgentsSource& agents,
                 CDataFilter::Summary& summary) {
  // Works on totals keyed by workgroup and state, so no agent is visited. A state found in several
  // admitted workgroups arrives once for each, and AddElement sums them.
  const bool anyWorkgroup = row.m_workgroups.empty();
  ListedAgents scratch;
  for (const auto& count : agents.Resolve(ids, level, scratch).byWorkgroupAndState)
    if (anyWorkgroup || row.m_workgroups.count(count.first.first))
      summary.AddElement(count.first.second, count.second);
}

// `table` must be an absolute index in these setters: the value is pushed first, which would shift
// a negative index.
void SetInteger(lua_State* L, int table, const char* key, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, table, key);
}

void SetNumber(lua_State* L, int table, const char* key, double value) {
  lua_pushnumber(L, value);
  lua_setfield(L, table, key);
}

void SetSummary(lua_State* L, int table, const CDataFilter::Summary& summary) {
  // The size is only a preallocation hint; the new table stays on top until the last lua_setfield
  // pops it into the scope table.
  lua_createtable(L, 0, static_cast<int>(summary.size()));
  for (const auto& state : summary) {
    lua_pushinteger(L, state.second);
    lua_setfield(L, -2, state.first.c_str());
  }
  lua_setfield(L, table, "filteredAgentsPerState");
}

void SetSecondsSince(lua_State* L, int table, const char* key,
                     const caseless_map<double>& times, double now) {
  lua_createtable(L, 0, static_cast<int>(times.size()));
  for (const auto& time : times) {
    // Turns a moment into an age: 1100 read at 2000 gives 900. A time of 0 stays 0, or it would
    // show as an age of 2000.
    lua_pushnumber(L, time.second > 0 ? now - time.second : 0);
    lua_setfield(L, -2, time.first.c_str());
  }
  lua_setfield(L, table, key);
}

void SetMaxInteractionTimes(lua_State* L, int table, const std::string& vcc,
                            const std::string& campaign, const std::string& account,
                            const std::string& al, double now) {
  // Holding the shared pointer keeps the object alive while the loop reads it.
  std::shared_ptr<JSONObject> times =
      CSharedData::Instance()->GetMaxInteractionTimes(vcc, campaign, account, al);
  // Created even when there are no times, so the field is then an empty table; it is absent only
  // when the caller did not ask for it.
  lua_newtable(L);
  if (times) {
    for (const auto& state : *times) {
      const double time = state.second->toDouble();
      lua_pushnumber(L, time > 0 ? now - time : 0);
      lua_setfield(L, -2, state.first.c_str());
    }
  }
  lua_setfield(L, table, "maxInteractionTimes");
}

// Everything after the scope table is on top at `table`.
void FinishFullResult(lua_State* L, int table, const CDataFilter::FilterRow& row,
                      const WalkResult& result, const CDataFilter::Summary& summary,
                      const caseless_map<double>& maxStateTimes, double now) {
  // The page must be on top here, so this comes before any other push. For page 0 Walk pushed
  // nothing, and lua_setfield would pop the scope table itself.
  if (row.m_agentPage != 0) {
    lua_setfield(L, table, "agents");
    SetInteger(L, table, "agentsInQuery", result.agentsInQuery);
  }
  SetSummary(L, table, summary);
  SetSecondsSince(L, table, "maxStateTimes", maxStateTimes, now);
}

// Free slots requested above the current top, to cover the pushes made while a result is built.
const int kResultSlots = 8;

// Called before the first push, so a failure leaves the stack as it was.
void EnsureStack(lua_State* L) {
  if (!lua_checkstack(L, kResultSlots))
    throw std::runtime_error("no Lua stack space for a result");
}

}  // namespace

// The counts and times are added to what the caller's containers already hold, while the three
// numbers are overwritten. Lua is touched only to push the page, so nothing is pushed when
// pushPageOnStack is false or the page is 0.
void CDataFilter::FilterAgents(lua_State* L, const CCampaign& campaign, const FilterRow& row,
                               uint32_t& agentsInQuery, const CListedAgentsSource& agents,
                               caseless_map<double>& maxStateTimes, Summary& stateSummary,
                               double& liveOccupation, double& filteredLiveOccupation,
                               double now, bool pushPageOnStack) {
  const Time start = Now();
  CAgentFiltering list(campaign.GetId(), "", "");
  WalkResult result;
  Walk(L, campaign, campaign.GetAgents(), WalkLevel(campaign, "", ""), list, row, agents,
       maxStateTimes, stateSummary, result, now, pushPageOnStack);
  agentsInQuery = result.agentsInQuery;
  liveOccupation = result.liveOccupation;
  filteredLiveOccupation = result.filteredLiveOccupation;
  logTime("FilterAgents ends for campaign " + campaign.GetId(), start, "PROFILE");
}

// The agent ids come from the entity, but the account and attention level come from the row, so
// the caller must pass a row that names the same scope as the entity.
void CDataFilter::FilterAgentsCampaignEntity(
    lua_State* L, const CCampaign& campaign, const CCampaign::CCampaignEntity& entity,
    const FilterRow& row, uint32_t& agentsInQuery, const CListedAgentsSource& agents,
    caseless_map<double>& maxStateTimes, Summary& stateSummary, double& liveOccupation,
    double& filteredLiveOccupation, double now, bool pushPageOnStack) {
  const Time start = Now();
  CAgentFiltering list(campaign.GetId(), row.m_account, row.m_attentionLevel);
  WalkResult result;
  Walk(L, campaign, entity.GetAgents(),
       WalkLevel(campaign, row.m_account, row.m_attentionLevel), list, row, agents,
       maxStateTimes, stateSummary, result, now, pushPageOnStack);
  agentsInQuery = result.agentsInQuery;
  liveOccupation = result.liveOccupation;
  filteredLiveOccupation = result.filteredLiveOccupation;
  logTime("FilterAgentsCampaignEntity ends for entity " + entity.GetId(), start, "PROFILE");
}

void CDataFilter::GetCampaignFilteredData(lua_State* L, const std::string& vcc,
                                          const CCampaign& campaign, const FilterRow& row,
                                          const CListedAgentsSource& agents, double now,
                                          bool interactionTimes) {
  const Time start = Now();
  EnsureStack(L);
  campaign.PushOnStack(L, now, row.m_realtimeWindow, row.m_workgroups, false);
  // Taken right after the push, while the scope table is on top; the index stays valid once the
  // page lies above it.
  const int table = lua_gettop(L);
  caseless_map<double> maxStateTimes;
  Summary summary;
  WalkResult result;
  // Passing true makes Walk leave the page that FinishFullResult expects whenever the page is not
  // 0.
  FilterAgents(L, campaign, row, result.agentsInQuery, agents, maxStateTimes, summary,
               result.liveOccupation, result.filteredLiveOccupation, now, true);
  FinishFullResult(L, table, row, result, summary, maxStateTimes, now);
  // Empty account and level names ask for the times of the campaign as a whole.
  if (interactionTimes) SetMaxInteractionTimes(L, table, vcc, campaign.GetId(), "", "", now);
  SetNumber(L, table, "liveOccupation", result.liveOccupation);
  SetNumber(L, table, "filteredLiveOccupation", result.filteredLiveOccupation);
  logTime("GetCampaignFilteredData ends for vcc " + vcc + " and campaign " + campaign.GetId(),
          start, "PROFILE");
}

void CDataFilter::GetCampaignEntityFilteredData(lua_State* L, const std::string& vcc,
                                                const CCampaign& campaign,
                                                const CCampaign::CCampaignEntity& entity,
                                                const FilterRow& row, double now,
                                                const CListedAgentsSource& agents,
                                                bool interactionTimes) {
  const Time start = Now();
  EnsureStack(L);
  entity.PushOnStack(L, now, row.m_realtimeWindow, row.m_workgroups, campaign.GetTimeZone(),
                     false);
  const int table = lua_gettop(L);
  caseless_map<double> maxStateTimes;
  Summary summary;
  WalkResult result;
  FilterAgentsCampaignEntity(L, campaign, entity, row, result.agentsInQuery, agents,
                             maxStateTimes, summary, result.liveOccupation,
                             result.filteredLiveOccupation, now, true);
  // Must run before the interaction times and the occupations are set, as it consumes the page on
  // top.
  FinishFullResult(L, table, row, result, summary, maxStateTimes, now);
  if (interactionTimes)
    SetMaxInteractionTimes(L, table, vcc, campaign.GetId(), row.m_account,
                           row.m_attentionLevel, now);
  SetNumber(L, table, "liveOccupation", result.liveOccupation);
  SetNumber(L, table, "filteredLiveOccupation", result.filteredLiveOccupation);
  logTime("GetCampaignEntityFilteredData ends for vcc " + vcc + " and entity " + entity.GetId(),
          start, "PROFILE");
}

void CDataFilter::GetCampaignFilteredAgentsStatesData(lua_State* L, const std::string& vcc,
                                                      const CCampaign& campaign,
                                                      const FilterRow& row,
                                                      const CListedAgentsSource& agents,
                                                      double now, bool interactionTimes) {
  const Time start = Now();
  EnsureStack(L);
  // The final true asks for the table with state counts only, where the full result passes false.
  campaign.PushOnStack(L, now, row.m_realtimeWindow, row.m_workgroups, true);
  const int table = lua_gettop(L);
  Summary summary;
  CountStates(campaign.GetAgents(), WalkLevel(campaign, "", ""), row, agents, summary);
  SetSummary(L, table, summary);
  logTime("GetCampaignFilteredAgentsStatesData ends for vcc " + vcc + " and campaign " +
              campaign.GetId(),
          start, "PROFILE");
}

void CDataFilter::GetCampaignEntityFilteredAgentsStatesData(
    lua_State* L, const std::string& vcc, const CCampaign& campaign,
    const CCampaign::CCampaignEntity& entity, const FilterRow& row,
    const CListedAgentsSource& agents, double now, bool interactionTimes) {
  const Time start = Now();
  EnsureStack(L);
  entity.PushOnStack(L, now, row.m_realtimeWindow, row.m_workgroups, campaign.GetTimeZone(),
                     true);
  const int table = lua_gettop(L);
  Summary summary;
  // The row may name a level without an account; the empty account is then handed to Resolve as it
  // is.
  CountStates(entity.GetAgents(), WalkLevel(campaign, row.m_account, row.m_attentionLevel), row,
              agents, summary);
  SetSummary(L, table, summary);
  logTime("GetCampaignEntityFilteredAgentsStatesData ends for vcc " + vcc + " and entity " +
              entity.GetId(),
          start, "PROFILE");
}

}  // namespace NTessaview
