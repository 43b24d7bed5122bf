/*
 * Brings test agents to a state through events and moves the campaign counters to match. Apply
 * takes the agent's state tree before and after its events, and CarryStates passes both to Carry,
 * which walks them together: campaigns at depth 0, accounts at depth 1, attention levels at depth
 * 2. The remaining functions build an agent and the events to feed it.
 */
#include "realtime_agents.h"

namespace NTessaviewTest {

namespace {

// Each presence's change from `before` to `after`, "OFFLINE" where absent.
void Carry(const StateTree& before, const StateTree& after, CCampaign* campaign,
           CCampaign::CAccount* account, CampaignMap& campaigns, int depth) {
  // The union of both sides, so that presences that appeared and those that went away are both
  // visited.
  std::set<std::string> ids;
  for (const auto& node : before) ids.insert(node.first);
  for (const auto& node : after) ids.insert(node.first);
  static const AgentState kOffline("OFFLINE");
  for (const std::string& id : ids) {
    const AgentState& old = before.count(id) ? before.at(id) : kOffline;
    const AgentState& now = after.count(id) ? after.at(id) : kOffline;
    CCampaign* nextCampaign = campaign;
    CCampaign::CAccount* nextAccount = nullptr;
    CCampaign::CCampaignEntity* entity = nullptr;
    if (depth == 0) {
      // An unknown campaign leaves the pointer null; the recursion then finds no account or level
      // under it and moves no counter.
      nextCampaign = campaigns.count(id) ? &campaigns.Edit(id) : nullptr;
      if (nextCampaign && old.state != now.state) nextCampaign->ChangeStateOfAgent(old.state, now.state);
    } else if (depth == 1 && campaign) {
      auto found = campaign->GetConfiguredAccounts().find(id);
      // Sets both pointers: the account's own counter moves here, and the next depth looks for
      // attention levels in it.
      if (found != campaign->GetConfiguredAccounts().end()) entity = nextAccount = &found->second;
    } else if (depth == 2 && account) {
      auto found = account->GetAttentionLevels().find(id);
      if (found != account->GetAttentionLevels().end()) entity = &found->second;
    }
    if (entity && old.state != now.state) entity->ChangeStateOfAgent(old.state, now.state);
    // Goes on even when this state is unchanged, as a child's state may differ.
    if (depth < 2) Carry(old.children, now.children, nextCampaign, nextAccount, campaigns, depth + 1);
  }
}

}  // namespace

void CarryStates(const StateTree& before, const StateTree& after, CampaignMap& campaigns) {
  Carry(before, after, nullptr, nullptr, campaigns, 0);
}

CAgent NorthAgent(const std::string& id, const std::string& campaign,
                  const std::set<std::string>& attentionLevels) {
  // The permission key carries the VCC, "c1@north" for campaign "c1", while account types and
  // attention levels use the bare campaign name.
  return Agent(id)
      .Limits(Limits().Set("CALL", "north", "", "", 1).Set("CHAT", "north", "", "", 3))
      .AccountTypes(campaign, {"CALL", "CHAT"})
      .Perm(campaign + "@north", "interaction")
      .ALs(campaign, attentionLevels);
}

void Apply(CAgent& agent, CampaignMap& campaigns,
           const std::vector<JSONObject>& events) {
  // A copy taken before the first event. Only the two ends are compared, so a state entered and
  // left again within one call is not carried.
  const StateTree before = agent.GetStateOnAllCampaigns();
  for (size_t i = 0; i < events.size(); ++i)
    agent.AddEvent(events[i], campaigns, static_cast<int>(i));
  CarryStates(before, agent.GetStateOnAllCampaigns(), campaigns);
}

JSONObject LoginOn(double t, const std::vector<std::string>& campaigns) {
  // The brace opened here for "campaigns" is closed in the return, and Ev adds the outer pair.
  // Names are inserted unescaped, so they must not contain quotes.
  std::string members = R"("initialState":"ACTIVE","vcc":"north","campaigns":{)";
  for (size_t i = 0; i < campaigns.size(); ++i)
    members += (i ? "," : "") + ("\"" + campaigns[i] + "\":{\"interactions\":{}}");
  return Ev("AgentLogin", t, members + "}");
}

JSONObject Attention(double t, const std::string& campaign, const std::string& type,
                     const std::string& id, const std::string& account, const std::string& al) {
  return Ev("RequestAttention", t,
            "\"campaign\":\"" + campaign + "\",\"type\":\"" + type + "\",\"interactionID\":\"" +
                id + "\",\"accountID\":\"" + account + "\",\"use_attention_level\":\"" + al +
                "\",\"initiative\":\"INBOUND\"");
}

}  // namespace NTessaviewTest
