// Recomputes every presence of an agent and reports the states that changed,
// for the dialer phase to move the campaign counters.
#include "agent.h"

namespace NTessaview {

namespace {

// {"from", "to"} when the presence's plain state changed while recomputed.
JSONObject Recompute(CAgentEntity& presence, double timestamp) {
  const std::string from = presence.GetState(false);
  presence.CalculateState(timestamp);
  const std::string& to = presence.GetState(false);
  JSONObject change;
  if (from != to) {
    change["from"] = JSONObject(from);
    change["to"] = JSONObject(to);
  }
  return change;
}

}  // namespace

JSONObject CAgent::ApplyStateChange(double timestamp) {
  // Never recompute at a time before the last applied event.
  const double lastTimestamp = timestamp > m_lastEventTimestamp ? timestamp : m_lastEventTimestamp;
  JSONObject report;
  for (auto& campaign : m_campaigns) {
    JSONObject entry = ApplyStateChangeForCampaign(campaign.second, lastTimestamp);
    if (!entry.IsEmpty()) report[campaign.first] = std::move(entry);
  }
  return report;
}

JSONObject CAgent::ApplyStateChangeForCampaign(CAgentCampaign& campaign, double lastTimestamp) {
  JSONObject entry;
  JSONObject change = Recompute(campaign, lastTimestamp);
  if (!change.IsEmpty()) entry["campaign"] = std::move(change);
  for (auto& account : campaign.GetAccounts()) {
    JSONObject accountEntry = ApplyStateChangeForAccount(account.second, lastTimestamp);
    if (!accountEntry.IsEmpty()) entry["accounts"][account.first] = std::move(accountEntry);
  }
  return entry;
}

JSONObject CAgent::ApplyStateChangeForAccount(CAgentAccount& account, double lastTimestamp) {
  JSONObject entry;
  JSONObject change = Recompute(account, lastTimestamp);
  if (!change.IsEmpty()) entry["account"] = std::move(change);
  for (auto& level : account.GetAttentionLevels()) {
    JSONObject levelEntry = ApplyStateChangeForAl(level.second, lastTimestamp);
    if (!levelEntry.IsEmpty()) entry["als"][level.first] = std::move(levelEntry);
  }
  return entry;
}

JSONObject CAgent::ApplyStateChangeForAl(CAgentAttentionLevel& al, double lastTimestamp) {
  return Recompute(al, lastTimestamp);
}

}  // namespace NTessaview
