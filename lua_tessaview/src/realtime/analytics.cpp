/*
 * Turns live campaign and agent records into JSON summaries for one campaign or for a whole VCC.
 * Each agent document starts from a logged count and per-state counts, then every agent's
 * interactions are folded into the same "states" and "maxStates" objects as TAKEN or WRAPUP. The
 * campaign document puts that agent document beside a reduced copy of the campaign's realtime
 * indicators. The helpers write into objects their callers own, so the base objects have to be
 * assigned before the interaction pass adds to them.
 */
#include "analytics.h"

namespace NTessaview {

namespace {

// A name not yet in `counts` starts from zero, so its first call stores 1.
void Increase(JSONObject& counts, const std::string& name) {
  counts[name] = counts[name].toInt64() + 1;
}

// One interaction's contribution: each agent counts once per interaction
// state, and the state's longest time is kept.
void AddAnalyticsRealtimeAgentInteractionIndicators(double now,
                                                    const CAgentEntity::CInteraction& interaction,
                                                    JSONObject& indicators,
                                                    JSONObject& processedInteractions) {
  // Only "Wrapup" is kept apart; an interaction in any other state is reported as TAKEN.
  const std::string state = interaction.GetState() == "Wrapup" ? "WRAPUP" : "TAKEN";
  // A state time of 0 means there is no start to measure from, so the interaction adds neither a
  // count nor a time.
  if (interaction.GetStateTime() == 0) return;
  const double time = now - interaction.GetStateTime();
  // `processedInteractions` belongs to one agent and one pass. Three chats started 50, 40 and 20
  // seconds ago raise TAKEN by 1, not 3, while the maximum below still looks at each of them and
  // ends at 50.
  if (!processedInteractions.Exists(state)) {
    Increase(indicators["states"], state);
    processedInteractions[state] = true;
  }
  JSONObject& maxStates = indicators["maxStates"];
  // The count above does not depend on this test: an interaction whose state began at or after
  // `now` is counted but sets no maximum.
  if (time > 0 && (!maxStates.Exists(state) || maxStates[state].toDouble() < time))
    maxStates[state] = time;
}

JSONObject MakeAnalyticsCampaignAgentStatesIndicators(const CCampaign& campaign) {
  JSONObject states = JSONObject::MakeObject();
  for (const auto& state : campaign.GetAgentsPerState())
    states[state.first] = static_cast<int64_t>(state.second);
  return states;
}

// Here the state is the agent's own state on this campaign, not the state of an interaction.
// OFFLINE agents and times that are not positive leave no entry, so a missing member means nobody
// has spent measurable time in that state.
void AddAnalyticsCampaignMaxAgentStateIndicators(double now, const CCampaign& campaign,
                                                 const CAgent& agent, JSONObject& maxStates) {
  const std::string state = agent.GetStateOnCampaign(campaign.GetId(), false);
  if (state == "OFFLINE") return;
  const double time = now - agent.GetLastStateChange(campaign.GetId(), "", "");
  if (time <= 0) return;
  if (!maxStates.Exists(state) || !(maxStates[state].toDouble() > time)) maxStates[state] = time;
}

JSONObject MakeAnalyticsCampaignMaxAgentStatesIndicators(double now, const CCampaign& campaign,
                                                         const AgentMap& agents) {
  JSONObject maxStates = JSONObject::MakeObject();
  for (const std::string& id : campaign.GetAgents()) {
    // The campaign may list an id that has no record in `agents`; such an id is skipped.
    auto agent = agents.find(id);
    if (agent != agents.end())
      AddAnalyticsCampaignMaxAgentStateIndicators(now, campaign, agent->second, maxStates);
  }
  return maxStates;
}

// ACTIVE is taken from the agent's global state, while the other counts come from the campaign or
// from interactions. One agent can therefore appear under several names, for example IDLE on the
// campaign and ACTIVE globally, and the counts in "states" need not add up to "logged".
void AddAnalyticsCampaignRealtimeAgentInteractionsIndicators(double now, const CCampaign& campaign,
                                                             const CAgent& agent,
                                                             JSONObject& indicators) {
  if (agent.GetState() == "ACTIVE") Increase(indicators["states"], "ACTIVE");
  // A fresh object for each agent, so that two agents with taken interactions give TAKEN 2.
  JSONObject processedInteractions = JSONObject::MakeObject();
  for (const CAgentEntity::CInteraction& interaction : agent.GetAllInteractions())
    if (interaction.GetCampaign() == campaign.GetId())
      AddAnalyticsRealtimeAgentInteractionIndicators(now, interaction, indicators,
                                                     processedInteractions);
}

void AddAnalyticsCampaignRealtimeAgentsInteractionsIndicators(double now,
                                                              const CCampaign& campaign,
                                                              const AgentMap& agents,
                                                              JSONObject& indicators) {
  for (const std::string& id : campaign.GetAgents()) {
    auto agent = agents.find(id);
    if (agent != agents.end())
      AddAnalyticsCampaignRealtimeAgentInteractionsIndicators(now, campaign, agent->second,
                                                              indicators);
  }
}

// An indicator the set lacks reads as 0, so the channel document has the same members whatever was
// loaded.
double GetAnalyticsIndicator(const std::string& name, const CCampaign::CRealtimeSet& indicators) {
  auto found = indicators.find(name);
  return found == indicators.end() ? 0 : found->second.total;
}

JSONObject MakeAnalyticsCampaignChannelIndicators(const CCampaign::CRealtimeSet& indicators) {
  JSONObject channel = JSONObject::MakeObject();
  channel["LoggedTime"] = GetAnalyticsIndicator("LoggedTime", indicators);
  channel["AttentionTime"] = GetAnalyticsIndicator("AttentionTime", indicators);
  channel["OccupationTime"] = GetAnalyticsIndicator("OccupationTime", indicators);
  // Attended interactions are the sum of both directions: 1 outbound and 4 inbound give 5.
  channel["AttendedInteractions"] = GetAnalyticsIndicator("OutboundAttended", indicators) +
                                    GetAnalyticsIndicator("InboundAttended", indicators);
  return channel;
}

JSONObject MakeAnalyticsCampaignChannelsIndicators(
    const std::map<std::string, CCampaign::CRealtimeSet>& types) {
  JSONObject channels = JSONObject::MakeObject();
  for (const auto& type : types)
    channels[type.first] = MakeAnalyticsCampaignChannelIndicators(type.second);
  return channels;
}

// The nesting follows the campaign's own realtime map, lapse first and interaction type second; a
// lapse or type without an entry there gets none here.
JSONObject MakeAnalyticsCampaignSlicesIndicators(const CCampaign& campaign) {
  JSONObject slices = JSONObject::MakeObject();
  for (const auto& lapse : campaign.GetRealtime())
    slices[lapse.first] = MakeAnalyticsCampaignChannelsIndicators(lapse.second);
  return slices;
}

// The rule for "logged" and "states" of a VCC: being logged in is not enough, the agent also needs
// the interaction permission.
bool CountsInVcc(const CAgent& agent) {
  return agent.IsLoggedIn() && agent.HasInteractionPermissions("");
}

int64_t GetVccLoggedAgents(const AgentMap& agents) {
  int64_t logged = 0;
  for (const auto& agent : agents)
    if (CountsInVcc(agent.second)) ++logged;
  return logged;
}

JSONObject MakeAnalyticsVccAgentStatesIndicators(const AgentMap& agents) {
  JSONObject states = JSONObject::MakeObject();
  for (const auto& agent : agents)
    if (CountsInVcc(agent.second)) Increase(states, agent.second.GetState());
  return states;
}

// Unlike the VCC counts, this does not ask `CountsInVcc`: the interactions of an agent without the
// permission still count. Campaigns are not told apart either, so an agent with chats taken on two
// campaigns adds 1 to TAKEN.
void AddAnalyticsVccRealtimeAgentInteractionsIndicators(double now, const CAgent& agent,
                                                        JSONObject& indicators,
                                                        const std::string& channel) {
  JSONObject processedInteractions = JSONObject::MakeObject();
  for (const CAgentEntity::CInteraction& interaction : agent.GetAllInteractions())
    if (channel.empty() || interaction.GetType() == channel)
      AddAnalyticsRealtimeAgentInteractionIndicators(now, interaction, indicators,
                                                     processedInteractions);
}

}  // namespace

JSONObject MakeAnalyticsCampaignRealtimeAgentIndicators(double now, const CCampaign& campaign,
                                                        const AgentMap& agents) {
  JSONObject indicators = JSONObject::MakeObject();
  indicators["logged"] = static_cast<int64_t>(campaign.GetLoggedAgents());
  // Both objects must be in place before the interaction pass, which adds ACTIVE, TAKEN and WRAPUP
  // to them; assigning them afterwards would discard those entries.
  indicators["states"] = MakeAnalyticsCampaignAgentStatesIndicators(campaign);
  indicators["maxStates"] = MakeAnalyticsCampaignMaxAgentStatesIndicators(now, campaign, agents);
  AddAnalyticsCampaignRealtimeAgentsInteractionsIndicators(now, campaign, agents, indicators);
  return indicators;
}

JSONObject MakeAnalyticsCampaignIndicators(double now, const CCampaign& campaign,
                                           const AgentMap& agents) {
  JSONObject indicators = JSONObject::MakeObject();
  indicators["realtimeAgents"] = MakeAnalyticsCampaignRealtimeAgentIndicators(now, campaign, agents);
  indicators["slicesIndicators"] = MakeAnalyticsCampaignSlicesIndicators(campaign);
  return indicators;
}

JSONObject MakeAnalyticsVccRealtimeAgentIndicators(double now, const AgentMap& agents,
                                                   const std::string& channel) {
  JSONObject indicators = JSONObject::MakeObject();
  indicators["logged"] = GetVccLoggedAgents(agents);
  indicators["states"] = MakeAnalyticsVccAgentStatesIndicators(agents);
  // Created up front so that the member is an object even when no interaction passes the channel
  // filter.
  indicators["maxStates"] = JSONObject::MakeObject();
  for (const auto& agent : agents)
    AddAnalyticsVccRealtimeAgentInteractionsIndicators(now, agent.second, indicators, channel);
  return indicators;
}

}  // namespace NTessaview
