/*
 * Fills the campaigns of a parsed fixture with live data from JSON: agents, workgroups,
 * interaction counters and realtime indicators. LiveVccFixture runs the steps in order: parse,
 * link attention levels to accounts, then apply the live values. The small readers at the top turn
 * JSON pieces into model values, and ApplyCampaignLive uses them for a campaign, its accounts and
 * their levels.
 */
#include "campaign_live.h"

namespace NTessaviewTest {

namespace {

// Reads counters by position: [5, 3, 1, 0, 12.5] becomes CByWay(5, 3, 1, 0, 0, 12.5, 0, 0), the
// fifth entry landing in the sixth argument. Anything but an array gives the default counters.
CCampaign::CInteractions::CByWay ByWay(const JSONObject& counters) {
  if (counters.GetType() != JSONObject::JST_ARRAY) return CCampaign::CInteractions::CByWay();
  auto at = [&counters](int i) {
    // The bounds check lets a short array leave out its last entries, which are then read from an
    // empty JSONObject.
    return i < static_cast<int>(counters.Size()) ? counters[i] : JSONObject();
  };
  return CCampaign::CInteractions::CByWay(at(0).toInt(), at(1).toInt(), at(2).toInt(),
                                          at(3).toInt(), 0, at(4).toDouble(), 0, 0);
}

CCampaign::CInteractions Interactions(const JSONObject& spec) {
  CCampaign::CInteractions interactions({}, ByWay(spec["inbound"]), ByWay(spec["outbound"]));
  for (const auto& workgroup : spec["inboundByWorkgroup"])
    interactions.SetInboundOnWorkgroup(workgroup.first, workgroup.second->toInt());
  for (const auto& workgroup : spec["outboundByWorkgroup"])
    interactions.SetOutboundOnWorkgroup(workgroup.first, workgroup.second->toInt());
  return interactions;
}

// Accepts a bare number, which sets only the total, or an object such as {"total": 7,
// "byWorkgroup": {"w1": 4}}. The total is taken as written and not summed from the workgroups.
CCampaign::CRealtimeIndicator Indicator(const JSONObject& spec) {
  CCampaign::CRealtimeIndicator indicator;
  if (spec.GetType() != JSONObject::JST_OBJ) {
    indicator.total = spec.toDouble();
    return indicator;
  }
  indicator.total = spec["total"].toDouble();
  for (const auto& workgroup : spec["byWorkgroup"])
    indicator.byWorkgroup[workgroup.first] = workgroup.second->toDouble();
  return indicator;
}

// An account or an attention level.
void ApplyEntity(CCampaign::CCampaignEntity& entity, const JSONObject& spec) {
  // Without this key the entity keeps the interactions it already has.
  if (spec.Exists("interactions")) entity.SetInteractions(Interactions(spec["interactions"]));
  for (const auto& lapse : spec["realtime"])
    for (const auto& indicator : *lapse.second)
      entity.SetRealtimeIndicator(lapse.first, indicator.first, Indicator(*indicator.second));
}

}  // namespace

// Copies the keys first, so callers can call Edit in their loop without holding an iterator into
// the map.
std::vector<std::string> Names(const CampaignMap& campaigns) {
  std::vector<std::string> names;
  for (const auto& entry : campaigns) names.push_back(entry.first);
  return names;
}

void MapAttentionLevels(CampaignMap& campaigns) {
  for (const std::string& name : Names(campaigns)) {
    CCampaign& campaign = campaigns.Edit(name);
    // Makes one call per pair of level and account: a1 with al1 and al2 gives (al1, a1) and (al2,
    // a1).
    for (const auto& account : campaign.GetConfiguredAccounts())
      for (const auto& level : account.second.GetAttentionLevels())
        campaign.AddAttentionLevels(level.first, account.first);
  }
}

void ApplyCampaignLive(CampaignMap& campaigns, const JSONObject& live) {
  // The loop follows the fixture's campaigns, so live entries for other ids are ignored.
  for (const std::string& name : Names(campaigns)) {
    CCampaign& campaign = campaigns.Edit(name);
    const JSONObject& spec = live[campaign.GetId()];
    for (const auto& agent : spec["agents"]) {
      // Collecting into a set merges repeated levels; an agent with an empty list is still added,
      // with no levels.
      std::set<std::string> levels;
      for (const JSONObject& level : agent.second->toArray()) levels.insert(level.toString());
      campaign.AddAgent(agent.first, levels);
    }
    for (const auto& workgroup : spec["workgroups"])
      for (const JSONObject& agent : workgroup.second->toArray())
        campaign.AddWorkgroup(workgroup.first, agent.toString());
    // SetInteractions takes the counters of all types together, so they are gathered first. If
    // none are listed, the call is skipped.
    std::map<std::string, CCampaign::CInteractions> byType;
    for (const auto& type : spec["interactions"]) byType[type.first] = Interactions(*type.second);
    if (!byType.empty()) campaign.SetInteractions(byType);
    // Campaign indicators nest as lapse, type, indicator; accounts and levels have no type step.
    for (const auto& lapse : spec["realtime"])
      for (const auto& type : *lapse.second)
        for (const auto& indicator : *type.second)
          campaign.SetRealtimeIndicator(lapse.first, type.first, indicator.first,
                                        Indicator(*indicator.second));
    for (const auto& account : spec["accounts"]) {
      // The account is changed in place through the iterator. Accounts and levels that are not
      // configured are skipped, not created.
      auto configured = campaign.GetConfiguredAccounts().find(account.first);
      if (configured == campaign.GetConfiguredAccounts().end()) continue;
      ApplyEntity(configured->second, *account.second);
      for (const auto& level : (*account.second)["attentionLevels"]) {
        auto found = configured->second.GetAttentionLevels().find(level.first);
        if (found != configured->second.GetAttentionLevels().end())
          ApplyEntity(found->second, *level.second);
      }
    }
  }
}

VccFixture LiveVccFixture(const std::string& vccJson, const std::string& liveJson) {
  VccFixture fixture = ParseVccFixture(vccJson);
  MapAttentionLevels(fixture.campaigns);
  ApplyCampaignLive(fixture.campaigns, JSONObject::StaticParse(liveJson));
  return fixture;
}

}  // namespace NTessaviewTest
