/*
 * Exchanges figures with the outbound engine for each campaign and merges the answer into the
 * campaigns and agents. For one VCC, the agents' old reserves are cleared, each campaign with an
 * engine process swaps indicators, and the reply sets channel and account figures and gives agents
 * new reserves. Whenever an agent's reserves change, its state is recomputed and the resulting
 * moves are applied to the counters of campaigns, accounts and attention levels. Clearing has to
 * come before the exchange and the last recomputation after it.
 */
#include "dialer_realtime.h"

#include <stdexcept>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "analytics.h"
#include "logging.h"

namespace NTessaview {

namespace {

// Each slice id -> indicator name -> number of `slices`.
template <typename Store>
void ForEachIndicator(const JSONObject& slices, Store store) {
  // The items of a JSON object are held through pointers, hence the dereferences. `store` is
  // called once for each pair of slice and indicator.
  for (const auto& slice : slices)
    for (const auto& indicator : *slice.second)
      store(slice.first, indicator.first, DialerRealtimeIndicator(indicator.second->toDouble()));
}

void SetDialerRealtimeForCampaignChannel(const std::string& channel, CCampaign& campaign,
                                         const JSONObject& slices) {
  ForEachIndicator(slices, [&](const std::string& slice, const std::string& name,
                               const CCampaign::CRealtimeIndicator& value) {
    campaign.SetRealtimeIndicator(slice, channel, name, value);
  });
}

// The campaign's configured types decide what is read. A channel the reply lacks keeps the figures
// the campaign already has, and one the campaign does not use is ignored.
void SetDialerRealtimeForCampaignChannels(CCampaign& campaign, const JSONObject& channels) {
  for (const std::string& channel : campaign.GetAccountConfiguredTypes())
    if (channels.Exists(channel))
      SetDialerRealtimeForCampaignChannel(channel, campaign, channels[channel]);
}

void SetDialerRealtimeForEntity(CCampaign::CCampaignEntity& entity, const JSONObject& slices) {
  ForEachIndicator(slices, [&](const std::string& slice, const std::string& name,
                               const CCampaign::CRealtimeIndicator& value) {
    entity.SetRealtimeIndicator(slice, name, value);
  });
}

// The engine sends no figures per attention level: each carries its account's.
void SetDialerRealtimeForAccount(CCampaign::CAccount& account, const JSONObject& slices) {
  SetDialerRealtimeForEntity(account, slices);
  for (auto& level : account.GetAttentionLevels()) SetDialerRealtimeForEntity(level.second, slices);
}

// Matched by account name; an account the reply does not mention is left untouched, its attention
// levels included.
void SetDialerRealtimeForAccounts(std::map<std::string, CCampaign::CAccount>& accounts,
                                  const JSONObject& figures) {
  for (auto& account : accounts)
    if (figures.Exists(account.first)) SetDialerRealtimeForAccount(account.second, figures[account.first]);
}

// The agents that held reserves before, now without them; an agent without
// reserves has nothing to clear and stays shared with the published copy.
std::vector<std::string> ClearDialerRealtimeProcessingAgents(AgentMap& agents) {
  std::vector<std::string> cleared;
  for (const auto& agent : agents)
    if (agent.second.HasReserves()) cleared.push_back(agent.first);
  // A second pass, because `Edit` may change the map the first loop is walking.
  for (const std::string& name : cleared) agents.Edit(name).CleanReserves();
  return cleared;
}

// Turns each entry of `processing` into an outbound reserve of the agent, then recomputes its
// state once for all of them. The newest timestamp is the time of the change: entries at 120 and
// 150 give two reserves and a change at 150. An empty `processing` adds no reserve and passes 0.
void SetDialerRealtimeForCampaignProcessingAgent(const CCampaign& campaign, CAgent& agent,
                                                 CampaignMap& campaigns,
                                                 const JSONObject& processing) {
  double latest = 0;
  for (const auto& entry : processing) {
    const JSONObject& details = *entry.second;
    const double timestamp = details["timestamp"].toDouble();
    agent.AddReserve(CAgentEntity::CInteraction(entry.first, details["proxyType"].toString(),
                                                "OUTBOUND", campaign.GetId(),
                                                details["accountId"].toString(), "", timestamp, 0));
    if (timestamp > latest) latest = timestamp;
  }
  ApplyDialerRealtimeProcessingAgentChanges(latest, agent, campaigns);
}

void SetDialerRealtimeForCampaignProcessingAgents(const std::string& vcc, const CCampaign& campaign,
                                                  AgentMap& agents,
                                                  CampaignMap& campaigns,
                                                  const JSONObject& processingAgents) {
  const JSONObject none = JSONObject::MakeObject();
  for (const std::string& id : campaign.GetAgents()) {
    if (!agents.count(id)) continue;
    // The engine names agents with their VCC, so agent "ann" of VCC "north" is looked up as
    // "ann@north".
    const std::string key = id + "@" + vcc;
    // An agent without an entry still goes through the recomputation, with an empty object in
    // place of its entries.
    SetDialerRealtimeForCampaignProcessingAgent(
        campaign, agents.Edit(id), campaigns,
        processingAgents.Exists(key) ? processingAgents[key] : none);
  }
}

// `change` holds the names of the state left and the state entered; the entity's counters move one
// agent between them.
void ChangeState(CCampaign::CCampaignEntity& entity, const JSONObject& change) {
  entity.ChangeStateOfAgent(change["from"].toString(), change["to"].toString());
}

// "account" and "als" are independent: a change may touch the account, some of its levels, or
// both. Only the levels named in "als" move.
void ApplyDialerRealtimeProcessingAgentChangesForAccount(CCampaign::CAccount& account,
                                                         const JSONObject& change) {
  if (change.Exists("account")) ChangeState(account, change["account"]);
  if (!change.Exists("als")) return;
  const JSONObject& levels = change["als"];
  for (auto& level : account.GetAttentionLevels())
    if (levels.Exists(level.first)) ChangeState(level.second, levels[level.first]);
}

// The same shape one step up: "campaign" carries the campaign's own move and "accounts" the
// changes by account name, and either may be absent.
void ApplyDialerRealtimeProcessingAgentChangesForCampaign(CCampaign& campaign,
                                                          const JSONObject& change) {
  if (change.Exists("campaign"))
    campaign.ChangeStateOfAgent(change["campaign"]["from"].toString(),
                                change["campaign"]["to"].toString());
  if (!change.Exists("accounts")) return;
  const JSONObject& accounts = change["accounts"];
  for (auto& account : campaign.GetConfiguredAccounts())
    if (accounts.Exists(account.first))
      ApplyDialerRealtimeProcessingAgentChangesForAccount(account.second, accounts[account.first]);
}

// The campaign is taken for a change only when its process answered.
void LoadDialerRealtimeForCampaign(const OeClientPtr& oeClient, double now, const std::string& vcc,
                                   const std::string& name, AgentMap& agents,
                                   CampaignMap& campaigns) {
  const std::string key = campaigns.at(name).GetIdAtVCC(vcc);
  try {
    const std::string processId = oeClient->GetCampaignProcessId(vcc, key);
    // No process for this campaign means there is nobody to ask; it is neither an error nor a
    // change to the record.
    if (processId.empty()) return;
    // Finished before `Edit` below, so an exchange that throws leaves the campaign record
    // untouched and still shared.
    const JSONObject indicators =
        SwapDialerCampaignIndicators(oeClient, now, processId, campaigns.at(name), agents);
    SetDialerRealtimeForCampaign(vcc, campaigns.Edit(name), indicators, agents, campaigns);
  } catch (const std::exception& e) {
    g_logger->Error("[CPollingThread::LoadDialerRealtimeForCampaign] %s - %s", key.c_str(),
                    e.what());
  }
}

}  // namespace

// Only the total is known from the engine; the other fields keep their defaults.
CCampaign::CRealtimeIndicator DialerRealtimeIndicator(double total) {
  CCampaign::CRealtimeIndicator indicator;
  indicator.total = total;
  return indicator;
}

// One call works in both directions: the request carries this side's analytics for the campaign,
// and the reply brings the engine's indicators.
JSONObject SwapDialerCampaignIndicators(const OeClientPtr& oeClient, double now,
                                        const std::string& processId, const CCampaign& campaign,
                                        const AgentMap& agents) {
  JSONObject request = JSONObject::MakeObject();
  request["processId"] = processId;
  request["indicators"] = MakeAnalyticsCampaignIndicators(now, campaign, agents);
  return IndicatorsOfSwapReply(oeClient->SwapSupervisorIndicators(request));
}

// Takes the reply by value because it fills in the gaps. A reply without "result" becomes
// UNAVAILABLE with a fixed reason, so it takes the same path as a refusal and throws "error
// getting indicators: outboundengine service unavailable". Any result other than "OK" throws with
// the reason the reply gave.
JSONObject IndicatorsOfSwapReply(JSONObject reply) {
  if (!reply.Exists("result")) {
    reply["result"] = "UNAVAILABLE";
    reply["reason"] = "outboundengine service unavailable";
  }
  if (reply["result"].toString() != "OK")
    throw std::runtime_error("error getting indicators: " + reply["reason"].toString());
  return reply["indicators"];
}

// Figures are written before the agents are handled. The agent step also changes campaign
// counters, and through `campaigns` it can reach campaigns other than this one.
void SetDialerRealtimeForCampaign(const std::string& vcc, CCampaign& campaign,
                                  const JSONObject& indicators, AgentMap& agents,
                                  CampaignMap& campaigns) {
  SetDialerRealtimeForCampaignChannels(campaign, indicators["channels"]);
  SetDialerRealtimeForAccounts(campaign.GetConfiguredAccounts(), indicators["accounts"]);
  SetDialerRealtimeForCampaignProcessingAgents(vcc, campaign, agents, campaigns,
                                               indicators["processingAgents"]);
}

void ApplyDialerRealtimeProcessingAgentChanges(double timestamp, CAgent& agent,
                                               CampaignMap& campaigns) {
  const JSONObject report = agent.ApplyStateChange(timestamp);
  // An empty report means the state did not change, so no campaign is taken for editing.
  if (report.Size() == 0) return;
  // The agent realtime phase counts the agent only where it may work
  // interactions; the same presences move the counters here.
  std::vector<std::string> moved;
  // Collected first, since `Edit` must not run while the map is being iterated. Campaigns the
  // report does not name stay shared.
  for (const auto& campaign : campaigns)
    if (report.Exists(campaign.first) && agent.IsCountedOnCampaign(campaign.first))
      moved.push_back(campaign.first);
  for (const std::string& name : moved)
    ApplyDialerRealtimeProcessingAgentChangesForCampaign(campaigns.Edit(name), report[name]);
}

// With `exchange` false the reserves are still cleared and the states recomputed, so agents do not
// stay reserved after the engine has gone.
void LoadDialerRealtimeForVcc(const OeClientPtr& oeClient, double now, const std::string& vcc,
                              CampaignMap& campaigns, AgentMap& agents,
                              bool exchange) {
  // Must come before the exchange: reserves are added one by one, so old ones would otherwise
  // remain beside the new.
  const std::vector<std::string> cleared = ClearDialerRealtimeProcessingAgents(agents);
  if (exchange) {
    std::vector<std::string> names;
    for (const auto& campaign : campaigns) names.push_back(campaign.first);
    for (const std::string& name : names)
      LoadDialerRealtimeForCampaign(oeClient, now, vcc, name, agents, campaigns);
  }
  // Agents given new reserves above were recomputed already; for them this
  // changes nothing.
  for (const std::string& name : cleared)
    ApplyDialerRealtimeProcessingAgentChanges(now, agents.Edit(name), campaigns);
}

bool LoadDialerRealtime(const OeClientPtr& oeClient, caseless_map<vccdata_ptr>& vccs,
                        const UtcClock& utcNow, VccsWithoutEngine& withoutEngine) {
  const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
  logTime("[CPollingThread::LoadDialerRealtime] Begin Loading dialer realtime data.", start,
          "PROFILE");
  // Read once, so that all VCCs of a cycle are measured against the same time.
  const double now = utcNow();
  // The engine is optional: without one there is nothing to ask, and the
  // state is logged when it begins and ends rather than per campaign.
  const bool engine = oeClient->HasKnownOutboundEngines();
  for (auto& vcc : vccs) {
    if (!vcc.second) continue;
    // `insert` reports true only for a VCC not yet in the set, and `erase` below returns nonzero
    // only for one that was. Over four cycles without, without, with and with an engine, this logs
    // a warning, nothing, an info line, nothing. The set must therefore outlive the call.
    if (!engine && withoutEngine.insert(vcc.first).second)
      g_logger->Warning("[CPollingThread::LoadDialerRealtime] No outbound engine configured: "
                        "no dialer data for VCC %s",
                        vcc.first.c_str());
    if (engine && withoutEngine.erase(vcc.first))
      g_logger->Info("[CPollingThread::LoadDialerRealtime] Outbound engine configured: "
                     "dialer data for VCC %s again",
                     vcc.first.c_str());
    // Called without an engine too, because the reserves of earlier cycles still have to be
    // removed.
    LoadDialerRealtimeForVcc(oeClient, now, vcc.first, vcc.second->GetCampaigns(),
                             vcc.second->GetAgents(), engine);
  }
  logTime("[CPollingThread::LoadDialerRealtime] End Loading dialer realtime data.", start, "INFO");
  return true;
}

}  // namespace NTessaview
