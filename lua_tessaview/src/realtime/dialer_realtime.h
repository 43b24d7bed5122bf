// The last realtime phase of a polling cycle: one exchange with the outbound
// engine per campaign that has a running process. The campaign's analytics go
// to the engine; its indicators per channel and per account come back into
// the realtime sets, and the agents it is processing outbound interactions
// for get reserves, with their state changes carried into the counters.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "JSONObject.h"
#include "OutboundEngineClient.h"
#include "caseless_map.h"
#include "monitoring_load.h"
#include "vcc_data.h"

namespace NTessaview {

typedef std::shared_ptr<NOutboundEngineClient::COutboundEngineClient> OeClientPtr;

// The VCCs whose dialer data waits for an outbound engine to be configured;
// kept by the caller between cycles, so that each VCC logs only when it
// enters and leaves that state.
typedef std::set<std::string> VccsWithoutEngine;

// Always true: a failed exchange is logged and costs only its campaign.
bool LoadDialerRealtime(const OeClientPtr& oeClient, caseless_map<vccdata_ptr>& vccs,
                        const UtcClock& utcNow, VccsWithoutEngine& withoutEngine);

// Clears the reserves of every agent of the VCC, handles each campaign when
// `exchange` (an engine is configured), then recomputes at `now` the agents
// whose reserves were cleared, so that a reserve the engine no longer
// reports (process ended, exchange failed) ends in this cycle.
void LoadDialerRealtimeForVcc(const OeClientPtr& oeClient, double now, const std::string& vcc,
                              CampaignMap& campaigns, AgentMap& agents,
                              bool exchange);

// The reply's "indicators"; std::runtime_error when the reply is not "OK".
JSONObject SwapDialerCampaignIndicators(const OeClientPtr& oeClient, double now,
                                        const std::string& processId, const CCampaign& campaign,
                                        const AgentMap& agents);
// The same reading of the engine's reply to the exchange: a reply without
// "result" is the engine being unavailable.
JSONObject IndicatorsOfSwapReply(JSONObject reply);

// Stores "channels", "accounts" and "processingAgents" of the indicators.
void SetDialerRealtimeForCampaign(const std::string& vcc, CCampaign& campaign,
                                  const JSONObject& indicators, AgentMap& agents,
                                  CampaignMap& campaigns);

// Recomputes the agent's states at `timestamp` (never before its last
// event) and moves the counters of the campaigns the report names that count
// the agent (see CAgent::IsCountedOnCampaign).
void ApplyDialerRealtimeProcessingAgentChanges(double timestamp, CAgent& agent,
                                               CampaignMap& campaigns);

// A dialer figure: a total without workgroup values.
CCampaign::CRealtimeIndicator DialerRealtimeIndicator(double total);

}  // namespace NTessaview
