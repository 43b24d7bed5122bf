// One column of one campaign: the scope entry narrows it to an interaction
// type, a lapse, an account, an attention level or a set of workgroups; the
// value comes from the derived indicators first, else from the campaign, the
// account or the attention level.
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "campaign_view.h"

namespace NTessaview {

namespace {

const char* const kDefaultSlice = "Last15Minutes";

// Each part with its length in front, so that no two narrowings share a key
// whatever bytes their texts hold.
void AppendKeyPart(std::string& key, const std::string& part) {
  char length[24];
  key.append(length, static_cast<size_t>(snprintf(length, sizeof length, "%zu:", part.size())));
  key += part;
}

// A text member of the scope entry read in place; null reads as the empty
// text, and any other kind fails as the JSON library's text read does.
const std::string& TextOf(const JSONObject& value) {
  static const std::string empty;
  if (value.GetType() == JSONObject::JST_STRING) return value.GetText();
  if (value.IsNull()) return empty;
  value.toString();  // throws for every other kind
  return empty;
}

bool IsNumber(const JSONObject& value) {
  return value.GetType() == JSONObject::JST_INT || value.GetType() == JSONObject::JST_DOUBLE;
}

// Oldest waiting times are points in time, 0 when nothing waits: where
// several meet, the earliest one that waits is the oldest.
double EarliestWaiting(double current, double candidate) {
  if (!(candidate > 0)) return current;
  return current > 0 && current <= candidate ? current : candidate;
}

}  // namespace

JSONObject CCampaignView::GetCampaignValue(double now, const CCampaign& campaign,
                                           const std::string& fieldName, const std::string& vcc,
                                           const JSONObject& scope,
                                           const AgentMap& allAgents) {
  static const std::string defaultSlice = kDefaultSlice;
  const JSONObject& entry = scope[campaign.GetId()];
  const std::string& proxyType = TextOf(entry["type"]);
  const std::string& givenSlice = TextOf(entry["slice"]);
  const std::string& slice = givenSlice.empty() ? defaultSlice : givenSlice;
  const std::string& accountId = TextOf(entry["account"]);
  const std::string& alId = TextOf(entry["attentionLevel"]);
  Workgroups workgroups;
  const JSONObject& workgroupList = entry["workgroups"];
  if (!workgroupList.IsNull())
    for (const JSONObject& workgroup : workgroupList.toArray())
      workgroups.insert(workgroup.toString());

  // The workgroups belong in the key: a sorter or a per-lapse row reads a
  // campaign without them, and its value must never reach a row that has them.
  std::string key;
  key.reserve(96);
  for (const std::string* part : std::initializer_list<const std::string*>{
           &vcc, &campaign.GetId(), &fieldName, &proxyType, &slice, &accountId, &alId})
    AppendKeyPart(key, *part);
  for (const std::string& workgroup : workgroups) AppendKeyPart(key, workgroup);

  auto cached = m_indicatorsCache.find(key);
  if (cached != m_indicatorsCache.end()) return cached->second;
  JSONObject value = FetchCampaignValue(now, campaign, fieldName, vcc, scope, proxyType, slice,
                                        accountId, alId, workgroups, allAgents);
  m_indicatorsCache.emplace(std::move(key), value);
  return value;
}

JSONObject CCampaignView::FetchCampaignValue(double now, const CCampaign& campaign,
                                             const std::string& fieldName, const std::string& vcc,
                                             const JSONObject& scope, const std::string& proxyType,
                                             const std::string& slice, const std::string& accountId,
                                             const std::string& alId, const Workgroups& workgroups,
                                             const AgentMap& allAgents) {
  const double special = GetSpecialCampaignValue(now, campaign, fieldName, vcc, scope, allAgents);
  // Negative: no derived indicator (or one that has no value here); the other
  // rules resolve the name.
  if (special >= 0 && std::isfinite(special)) return JSONObject(special);

  if (accountId.empty() && alId.empty())
    return GetCampaignRootValue(now, campaign, fieldName, workgroups, proxyType, slice, vcc,
                                allAgents);
  if (accountId.empty())
    return GetCampaignAttLevelTotal(now, campaign, fieldName, alId, workgroups, proxyType, slice,
                                    vcc, allAgents);

  const auto& accounts = campaign.GetConfiguredAccounts();
  auto account = accounts.find(accountId);
  if (account == accounts.end()) return JSONObject(0);
  const auto& levels = account->second.GetAttentionLevels();
  auto level = alId.empty() ? levels.end() : levels.find(alId);
  if (level == levels.end())
    return GetCampaignEntityValue(now, campaign, account->second, fieldName, workgroups, proxyType,
                                  slice, vcc, allAgents);
  return GetCampaignEntityValue(now, campaign, level->second, fieldName, workgroups, proxyType,
                                slice, vcc, allAgents);
}

// An attention level without an account: its values under every account that
// holds it, added up. "AgentsCount" is that of the first holding account, a
// value that is no number (its id, its agents) that of the first holding
// account too, and oldest waiting times give the earliest.
JSONObject CCampaignView::GetCampaignAttLevelTotal(
    double now, const CCampaign& campaign, const std::string& fieldName, const std::string& alId,
    const Workgroups& workgroups, const std::string& proxyType, const std::string& slice,
    const std::string& vcc, const AgentMap& allAgents) {
  const auto& holders = campaign.GetAttentionLevels();
  auto holding = holders.find(alId);
  if (holding == holders.end()) return JSONObject(0.0);
  const bool oldest = fieldName == "InboundOldestWaiting";
  double total = 0;
  bool sawNumber = false;
  JSONObject firstOther;
  bool sawOther = false;
  for (const std::string& accountId : holding->second) {
    const auto& accounts = campaign.GetConfiguredAccounts();
    auto account = accounts.find(accountId);
    if (account == accounts.end()) continue;
    const auto& levels = account->second.GetAttentionLevels();
    auto level = levels.find(alId);
    if (level == levels.end()) continue;
    JSONObject value = GetCampaignEntityValue(now, campaign, level->second, fieldName, workgroups,
                                              proxyType, slice, vcc, allAgents);
    if (IsNumber(value)) {
      total = oldest ? EarliestWaiting(total, value.toDouble()) : total + value.toDouble();
      sawNumber = true;
    } else if (!sawOther) {
      firstOther = std::move(value);
      sawOther = true;
    }
    if (fieldName == "AgentsCount") break;
  }
  if (sawOther && !sawNumber) return firstOther;
  return JSONObject(total);
}

JSONObject CCampaignView::GetCampaignRootValue(double now, const CCampaign& campaign,
                                               const std::string& fieldName,
                                               const Workgroups& workgroups,
                                               const std::string& proxyType,
                                               const std::string& slice, const std::string& vcc,
                                               const AgentMap& allAgents) {
  if (fieldName == "Id" || fieldName == "CampaignId") return JSONObject(campaign.GetId());
  if (fieldName == "Name" || fieldName == "CampaignName") return JSONObject(campaign.GetName());
  if (fieldName == "IsOnSchedule") return JSONObject(campaign.IsOnSchedule(now));
  if (fieldName == "AgentsCount")
    return JSONObject(static_cast<int64_t>(campaign.GetAgents().size()));
  if (fieldName == "AgentsList") {
    JSONObject list = JSONObject::MakeArray();
    if (workgroups.empty()) {
      for (const std::string& agent : campaign.GetAgents()) list.Append(JSONObject(agent));
      return list;
    }
    for (const auto& workgroup : campaign.GetWorkgroups())
      if (workgroups.count(workgroup.first))
        for (const std::string& agent : workgroup.second) list.Append(JSONObject(agent));
    return list;
  }
  if (fieldName == "UsersList") {
    JSONObject list = JSONObject::MakeArray();
    for (const CAgent* agent : UsersOf(campaign.GetIdAtVCC(vcc), allAgents))
      if (workgroups.empty() || workgroups.count(agent->GetWorkgroup()))
        list.Append(JSONObject(agent->GetId()));
    return list;
  }
  if (IsInteractionField(fieldName)) {
    const auto& byType = campaign.GetInteractions();
    if (!proxyType.empty()) {
      auto interactions = byType.find(proxyType);
      if (interactions == byType.end()) return JSONObject(0);
      return GetCampaignInteractionsValue(fieldName, workgroups, interactions->second);
    }
    const bool oldest = fieldName == "InboundOldestWaiting";
    double total = 0;
    for (const auto& interactions : byType) {
      const double value =
          GetCampaignInteractionsValue(fieldName, workgroups, interactions.second).toDouble();
      total = oldest ? EarliestWaiting(total, value) : total + value;
    }
    return JSONObject(total);
  }
  if (IsSliceField(fieldName)) {
    const auto& realtime = campaign.GetRealtimeRef();
    auto lapse = realtime.find(slice);
    if (lapse == realtime.end()) return JSONObject(0);
    if (!proxyType.empty()) {
      auto indicators = lapse->second.find(proxyType);
      if (indicators == lapse->second.end()) return JSONObject(0);
      return GetCampaignSliceValue(fieldName, indicators->second);
    }
    double total = 0;
    for (const auto& indicators : lapse->second)
      total += GetCampaignSliceValue(fieldName, indicators.second).toDouble();
    return JSONObject(total);
  }
  return JSONObject("");
}

template <typename Entity>
JSONObject CCampaignView::GetCampaignEntityValue(double now, const CCampaign& campaign,
                                                 const Entity& entity, const std::string& fieldName,
                                                 const Workgroups& workgroups,
                                                 const std::string& proxyType,
                                                 const std::string& slice, const std::string& vcc,
                                                 const AgentMap& allAgents) {
  if (fieldName == "Id") return JSONObject(entity.GetId());
  if (fieldName == "Name") return JSONObject(entity.GetName());
  if (fieldName == "AgentsCount")
    return JSONObject(static_cast<int64_t>(entity.GetAgents().size()));
  if (fieldName == "AgentsList") {
    JSONObject list = JSONObject::MakeArray();
    for (const std::string& agent : entity.GetAgents()) list.Append(JSONObject(agent));
    return list;
  }
  // Accounts and attention levels keep no figures per workgroup or type.
  if (IsInteractionField(fieldName))
    return GetCampaignInteractionsValue(fieldName, Workgroups(), entity.GetInteractions());
  if (IsSliceField(fieldName)) {
    const auto& realtime = entity.GetRealtime();
    auto lapse = realtime.find(slice);
    if (lapse == realtime.end()) return JSONObject(0);
    return GetCampaignSliceValue(fieldName, lapse->second);
  }
  return GetCampaignRootValue(now, campaign, fieldName, workgroups, proxyType, slice, vcc,
                              allAgents);
}

// One pass over the VCC's agents serves every campaign of the request, in
// place of one pass per campaign.
const std::vector<const CAgent*>& CCampaignView::UsersOf(const std::string& campaignAtVcc,
                                                        const AgentMap& allAgents) {
  if (m_usersIndexedFrom != &allAgents) {
    m_usersByCampaign.clear();
    for (const auto& agent : allAgents)
      for (const auto& permission : agent.second.GetCampaignsWithPermissions())
        m_usersByCampaign[permission.first].push_back(&agent.second);
    m_usersIndexedFrom = &allAgents;
  }
  static const std::vector<const CAgent*> none;
  auto users = m_usersByCampaign.find(campaignAtVcc);
  return users == m_usersByCampaign.end() ? none : users->second;
}

JSONObject CCampaignView::GetCampaignInteractionsValue(
    const std::string& fieldName, const Workgroups& workgroups,
    const CCampaign::CInteractions& interactions) {
  const auto& in = interactions.GetInbound();
  const auto& out = interactions.GetOutbound();
  if (fieldName == "AssignedInteractionsCount") {
    if (workgroups.empty())
      return JSONObject(static_cast<int64_t>(in.GetAssigned()) + out.GetAssigned());
    int64_t assigned = 0;
    for (const auto* byWorkgroup :
         {&interactions.GetInboundByWorkgroup(), &interactions.GetOutboundByWorkgroup()})
      for (const auto& counters : *byWorkgroup)
        if (workgroups.count(counters.first)) assigned += counters.second.GetAssigned();
    return JSONObject(assigned);
  }
  if (fieldName == "WaitingInteractionsCount")
    return JSONObject(static_cast<int64_t>(in.GetWaiting()) + out.GetWaiting());
  if (fieldName == "QueuedInteractionsCount")
    return JSONObject(static_cast<int64_t>(in.GetQueued()) + out.GetQueued());
  if (fieldName == "ProcessFlowInteractionsCount")
    return JSONObject(static_cast<int64_t>(in.GetProcessFlow()) + out.GetProcessFlow());
  if (fieldName == "InboundOldestWaiting") return JSONObject(in.GetOldestWaiting());
  return JSONObject(0);
}

JSONObject CCampaignView::GetCampaignSliceValue(const std::string& fieldName,
                                                const CCampaign::CRealtimeSet& indicators) {
  if (IsCampaignSliceIndicatorBothDirections(fieldName))
    return JSONObject(GetCampaignSliceValue("Inbound" + fieldName, indicators).toDouble() +
                      GetCampaignSliceValue("Outbound" + fieldName, indicators).toDouble());
  const std::string& id = GetCampaignSliceIndicatorId(fieldName);
  if (id.empty()) return JSONObject(0);
  auto indicator = indicators.find(id);
  if (indicator == indicators.end()) return JSONObject(0);
  const double total = indicator->second.total;
  // A total that is no number is no figure: it reads as none rather than
  // reaching the reply as null.
  if (total == 0 || !std::isfinite(total)) return JSONObject(0);
  return JSONObject(total);
}

}  // namespace NTessaview
