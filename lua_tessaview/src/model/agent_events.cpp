// Replaying the agent service's events into an agent record, and the reserves
// that the dialer phase records.
#include <climits>
#include <cmath>
#include <map>
#include <string>

#include "agent.h"
#include "agent_event_check.h"
#include "helpers.h"
#include "logging.h"

namespace {

// Interactions of one account counted while a login or logout is rebuilt, in
// total and per attention level.
struct AgentAccountOccupation {
  // Counts the account's listed interactions; alOccupation holds just those that name an attention
  // level, so its values may add up to less. Two chats, one of them with "std", give 2 and {std:
  // 1}.
  int occupation = 0;
  std::map<std::string, int> alOccupation;
};

// Occupations move by event counts from outside: they stop at the int range
// instead of overflowing.
int AddClamped(int a, int b) {
  // The sum is formed in a wider type, where two ints cannot overflow, and then cut: INT_MAX + 1
  // stays INT_MAX. A negative b lowers the count, and results below 0 are allowed.
  const long long sum = static_cast<long long>(a) + b;
  return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
}

// Absent members, and members that are no text, read as the empty text.
const std::string& Text(const JSONObject& event, const char* name) { return event[name].GetText(); }

// A finite number, or 0 for anything else.
double Number(const JSONObject& value) {
  const JSONObject::JSONType type = value.GetType();
  if (type != JSONObject::JST_INT && type != JSONObject::JST_DOUBLE) return 0;
  const double number = value.toDouble();
  return std::isfinite(number) ? number : 0;
}

}  // namespace

namespace NTessaview {

// Decides without changing the agent, so a refused or skipped event leaves state and stamps as
// they were. Unreadable events are logged; older and repeated ones are dropped silently, since
// rereading the timeline brings them up regularly.
bool CAgent::AppliesEvent(const JSONObject& event) const {
  if (!HasEventHeader(event)) {
    g_logger->Warning(
        "CAgent::AddEvent - Refused event for agent: '%s': no event name or timestamp",
        m_id.c_str());
    return false;
  }
  const double timestamp = event["timestamp"].toDouble();
  // An event older than the last applied one is dropped even if it was never applied: after 1020,
  // one stamped 1010 has no effect.
  if (timestamp < m_lastEventTimestamp) return false;
  // Each cycle reads the timeline again from the last applied time stamp on:
  // the events applied at that time are known by their text and skipped.
  return timestamp != m_lastEventTimestamp || !m_lastEventKeys.count(event.Stringify());
}

void CAgent::AddEvent(const JSONObject& event, const CampaignMap& campaigns,
                      int index) {
  if (!AppliesEvent(event)) return;
  const double timestamp = event["timestamp"].toDouble();
  // The key is the whole event text, so two requests at the same time that differ just in their id
  // count as two events.
  std::string key = event.Stringify();

  const std::string& name = event["event"].GetText();
  // Known texts are needed just for the newest time stamp, as older events fail on time alone. The
  // comparison must run before m_lastEventTimestamp is overwritten, or the set would never be
  // emptied.
  if (timestamp != m_lastEventTimestamp) m_lastEventKeys.clear();
  m_lastEventKeys.insert(std::move(key));
  // Set before the dispatch, because the handlers and NewCampaignPresence take the time of their
  // changes from m_lastEventTimestamp.
  m_lastEventTimestamp = timestamp;
  m_lastEventIndex = index;

  g_logger->Debug("CAgent::AddEvent - Processing event of type: '%s'", name.c_str());
  // An unknown name matches no branch: the event still counts as applied and moves the time stamp,
  // and the states below are recalculated.
  if (name == "AgentLogin")
    ProcessAgentLoginEvent(event, campaigns);
  else if (name == "AgentLogout")
    ProcessAgentLogoutEvent(event, campaigns);
  else if (name == "ChangeAgentState")
    ProcessChangeStateEvent(event, campaigns);
  else if (name == "AddAgentToCampaign")
    ProcessAddAgentToCampaignEvent(event, campaigns);
  else if (name == "RemoveAgentFromCampaign")
    ProcessRemoveAgentFromCampaignEvent(event, campaigns);
  else if (name == "RequestAttention")
    ProcessRequestAttentionEvent(event, campaigns);
  else if (name == "AttentionInWrapup")
    ProcessAttentionInWrapupEvent(event, campaigns);
  else if (name == "AttentionEnd")
    ProcessAttentionEndEvent(event, campaigns);
  else if (name == "AttentionSwapped")
    ProcessAttentionSwappedEvent(event, campaigns);

  // Every presence is recalculated, not just the campaign of the event: a call on one campaign
  // uses up a limit shared with the others and can change their state too.
  for (auto& campaign : m_campaigns) {
    campaign.second.CalculateState(m_lastEventTimestamp);
    for (auto& account : campaign.second.GetAccounts()) {
      account.second.CalculateState(m_lastEventTimestamp);
      for (auto& level : account.second.GetAttentionLevels())
        level.second.CalculateState(m_lastEventTimestamp);
    }
  }
}

void CAgent::SetGlobalState(const std::string& state) {
  // Every state but "ONLINE" and "ACTIVE" is a break, "NOACD" included.
  m_inOnline = state == "ONLINE";
  m_inBreak = !m_inOnline && state != "ACTIVE";
  // "NOACD" sets m_inNoACD and m_inBreak together; an empty state, as read from a missing member,
  // is a plain break.
  m_inNoACD = state == "NOACD";
  m_state = state;
}

// Builds a presence ready to be stored, from the agent's current global state and the time of the
// event being applied. m_lastEventTimestamp, m_state and the three flags must be set before the
// call.
CAgentCampaign CAgent::NewCampaignPresence(const std::string& campaignId, const std::string& vcc,
                                           const CampaignMap& campaigns) {
  static const std::set<std::string> kNoTypes;
  auto types = m_accountTypesForAgentByCampaign.find(campaignId);
  const double time = m_lastEventTimestamp;
  // Each presence receives the agent-wide interactions and reserves along with the channel limits,
  // which is how work on one campaign becomes visible on the others.
  CAgentCampaign presence(
      m_id, vcc, time, m_channelLimits, m_allAgentInteractions, m_allAgentReserves,
      types == m_accountTypesForAgentByCampaign.end() ? kNoTypes : types->second, campaignId);
  presence.SetInBreak(m_inBreak, time, m_state);
  presence.SetInOnline(m_inOnline, time);
  presence.SetInNoACD(m_inNoACD, time);
  AddAgentAccountsAndALs(campaignId, presence, campaigns);
  return presence;
}

void CAgent::ProcessAgentLoginEvent(const JSONObject& event,
                                    const CampaignMap& campaigns) {
  m_isOffline = false;
  // The state is set before the rebuild, because each new presence takes its flags from the agent.
  SetGlobalState(Text(event, "initialState"));
  m_lastLoginTimestamp = m_lastStateChangeTimestamp = m_lastEventTimestamp;
  ProcessAgentConsolidatedEvent(event, campaigns);
}

void CAgent::ProcessAgentLogoutEvent(const JSONObject& event,
                                     const CampaignMap& campaigns) {
  m_isOffline = true;
  m_state = "OFFLINE";
  m_lastStateChangeTimestamp = m_lastEventTimestamp;
  ProcessAgentConsolidatedEvent(event, campaigns);
  // Must follow the rebuild, which throws away the old presences and creates new ones in their
  // place.
  for (auto& campaign : m_campaigns) campaign.second.SetOffline(true, m_lastEventTimestamp);
}

// Replaces all presences by those that the event lists, so a campaign it leaves out is gone
// afterwards. Campaign occupation comes from the slot counts in "interactions", while accounts and
// attention levels count the entries of "interactionList"; the two need not agree.
void CAgent::ProcessAgentConsolidatedEvent(const JSONObject& event,
                                           const CampaignMap& campaigns) {
  const double time = m_lastEventTimestamp;
  const std::string& name = Text(event, "event");
  const std::string& vcc = Text(event, "vcc");
  m_campaigns.clear();
  m_totalOccupation = 0;

  for (const auto& member : event["campaigns"]) {
    const std::string& campaignId = member.first;
    const JSONObject& campaignEvent = *member.second;
    CAgentCampaign presence = NewCampaignPresence(campaignId, vcc, campaigns);

    // Slots counted without a list of interactions cannot be resumed.
    const JSONObject& interactionList = campaignEvent["interactionList"];
    // An empty list is treated like a missing one: with {"CALL":2} the presence then gets an
    // occupation of 2 and a not resumable count of 2 for CALL.
    const bool resumable =
        interactionList.GetType() == JSONObject::JST_OBJ && interactionList.Size() > 0;
    int occupation = 0;
    for (const auto& slots : campaignEvent["interactions"]) {
      const int count = IntValue(*slots.second);
      // Zero counts are skipped so that {"CALL":2,"MAIL":0} leaves no MAIL entry among the not
      // resumable ones.
      if (count == 0) continue;
      occupation = AddClamped(occupation, count);
      if (!resumable) presence.AddNotResumableInteraction(slots.first, count);
    }
    g_logger->Debug(
        "CAgent::AddEvent - Setting occupation: '%d' for agent: '%s' on campaign: '%s', "
        "processing event: '%s'",
        occupation, m_id.c_str(), campaignId.c_str(), name.c_str());
    presence.SetOccupation(occupation, time);
    m_totalOccupation = AddClamped(m_totalOccupation, occupation);

    std::map<std::string, AgentAccountOccupation> counted;
    for (const auto& item : interactionList) {
      const JSONObject& spec = *item.second;
      const std::string& type = Text(spec, "type");
      const std::string& account = Text(spec, "accountID");
      const std::string& attentionLevel = Text(spec, "use_attention_level");
      g_logger->Debug(
          "CAgent::AddEvent - Found interaction of type: '%s' for campaign: '%s' and account: "
          "'%s' processing event: '%s'",
          type.c_str(), campaignId.c_str(), account.c_str(), name.c_str());
      CAgentEntity::CInteraction interaction(item.first, type, Text(spec, "initiative"), campaignId,
                                             account, attentionLevel,
                                             Number(spec["assignedSince"]), 0);
      // Just a Boolean true means wrap-up; a text such as "yes" leaves the interaction "Taken".
      interaction.SetState(
          spec["inWrapup"].GetType() == JSONObject::JST_BOOL && spec["inWrapup"].toBool() ? "Wrapup"
                                                                                          : "Taken",
          0);
      presence.AddInteraction(interaction);
      auto accountPresence = presence.GetAccounts().find(account);
      if (accountPresence != presence.GetAccounts().end()) {
        accountPresence->second.AddInteraction(interaction);
        auto level = accountPresence->second.GetAttentionLevels().find(attentionLevel);
        // The empty name is ruled out apart from the lookup, so an interaction without a level is
        // never put on one.
        if (!attentionLevel.empty() && level != accountPresence->second.GetAttentionLevels().end())
          level->second.AddInteraction(interaction);
      }
      AgentAccountOccupation& accountCount = counted[account];
      ++accountCount.occupation;
      if (!attentionLevel.empty()) ++accountCount.alOccupation[attentionLevel];
    }

    // Each account and level gets a value, 0 included when the list names none of its
    // interactions.
    for (auto& account : presence.GetAccounts()) {
      auto accountCount = counted.find(account.first);
      account.second.SetOccupation(
          accountCount == counted.end() ? 0 : accountCount->second.occupation, time);
      for (auto& level : account.second.GetAttentionLevels()) {
        int levelCount = 0;
        if (accountCount != counted.end()) {
          auto found = accountCount->second.alOccupation.find(level.first);
          if (found != accountCount->second.alOccupation.end()) levelCount = found->second;
        }
        level.second.SetOccupation(levelCount, time);
      }
    }
    m_campaigns.insert_or_assign(campaignId, std::move(presence));
  }
  g_logger->Debug(
      "CAgent::AddEvent - Total occupation: '%d' for agent: '%s' on every campaign, processing "
      "event: '%s'",
      m_totalOccupation, m_id.c_str(), name.c_str());
}

void CAgent::ProcessChangeStateEvent(const JSONObject& event,
                                     const CampaignMap& campaigns) {
  SetGlobalState(Text(event, "state"));
  m_lastStateChangeTimestamp = m_lastEventTimestamp;
  // New presences get the flags in NewCampaignPresence; the existing ones have to be told here, or
  // they would keep the former state.
  for (auto& campaign : m_campaigns) {
    campaign.second.SetInBreak(m_inBreak, m_lastEventTimestamp, m_state);
    campaign.second.SetInOnline(m_inOnline, m_lastEventTimestamp);
    campaign.second.SetInNoACD(m_inNoACD, m_lastEventTimestamp);
  }
}

void CAgent::ProcessAddAgentToCampaignEvent(const JSONObject& event,
                                            const CampaignMap& campaigns) {
  const std::string& campaignId = Text(event, "campaign");
  m_campaigns.insert_or_assign(campaignId,
                               NewCampaignPresence(campaignId, Text(event, "vcc"), campaigns));
}

void CAgent::ProcessRemoveAgentFromCampaignEvent(const JSONObject& event,
                                                 const CampaignMap& campaigns) {
  auto campaign = m_campaigns.find(Text(event, "campaign"));
  if (campaign == m_campaigns.end()) return;
  const int occupation = campaign->second.GetOccupation();
  m_campaigns.erase(campaign);
  // The total falls by what the campaign held and stops at 0: total 2 with occupation 1 gives 1,
  // total 2 with occupation 2 gives 0.
  m_totalOccupation = occupation < m_totalOccupation ? m_totalOccupation - occupation : 0;
}

// Counts one more interaction on the campaign and in the agent's total, then on the account, then
// on the attention level. An unknown account or level ends the descent with the ones above already
// updated; an unknown campaign changes nothing.
void CAgent::ProcessRequestAttentionEvent(const JSONObject& event,
                                          const CampaignMap& campaigns) {
  const std::string& campaignId = Text(event, "campaign");
  auto campaign = m_campaigns.find(campaignId);
  if (campaign == m_campaigns.end()) return;
  const double time = m_lastEventTimestamp;
  const std::string& name = Text(event, "event");
  const std::string& id = Text(event, "interactionID");
  const std::string& type = Text(event, "type");
  const std::string& account = Text(event, "accountID");
  const std::string& attentionLevel = Text(event, "use_attention_level");
  CAgentCampaign& presence = campaign->second;

  const int occupation = AddClamped(presence.GetOccupation(), 1);
  g_logger->Debug(
      "CAgent::ProcessRequestAttentionEvent - Setting occupation: '%d' for agent: '%s', "
      "processing event: '%s'",
      occupation, m_id.c_str(), name.c_str());
  presence.SetOccupation(occupation, time);
  m_totalOccupation = AddClamped(m_totalOccupation, 1);
  g_logger->Debug(
      "CAgent::ProcessRequestAttentionEvent - Found interaction: %s of type: '%s' for campaign: "
      "'%s' for agent: '%s', processing event: '%s'",
      id.c_str(), type.c_str(), campaignId.c_str(), m_id.c_str(), name.c_str());

  CAgentEntity::CInteraction interaction(id, type, Text(event, "initiative"), campaignId, account,
                                         attentionLevel, time, 0);
  interaction.SetState("Taken", 0);
  presence.AddInteraction(interaction);
  auto accountPresence = presence.GetAccounts().find(account);
  if (accountPresence == presence.GetAccounts().end()) return;
  accountPresence->second.AddInteraction(interaction);
  accountPresence->second.SetOccupation(AddClamped(accountPresence->second.GetOccupation(), 1),
                                        time);
  auto level = accountPresence->second.GetAttentionLevels().find(attentionLevel);
  if (attentionLevel.empty() || level == accountPresence->second.GetAttentionLevels().end()) return;
  level->second.AddInteraction(interaction);
  level->second.SetOccupation(AddClamped(level->second.GetOccupation(), 1), time);
}

// Moves the interaction to "Wrapup" on campaign, account and level without touching an occupation:
// it still holds its slot until AttentionEnd.
void CAgent::ProcessAttentionInWrapupEvent(const JSONObject& event,
                                           const CampaignMap& campaigns) {
  auto campaign = m_campaigns.find(Text(event, "campaign"));
  if (campaign == m_campaigns.end()) return;
  g_logger->Debug("CAgent::ProcessAttentionInWrapupEvent - for agent: '%s', processing event: '%s'",
                  m_id.c_str(), Text(event, "event").c_str());
  const std::string& id = Text(event, "interactionID");
  const std::string& type = Text(event, "type");
  const std::string& attentionLevel = Text(event, "use_attention_level");
  campaign->second.ChangeInteractionState(id, type, "Wrapup", m_lastEventTimestamp);
  auto account = campaign->second.GetAccounts().find(Text(event, "accountID"));
  if (account == campaign->second.GetAccounts().end()) return;
  account->second.ChangeInteractionState(id, type, "Wrapup", m_lastEventTimestamp);
  auto level = account->second.GetAttentionLevels().find(attentionLevel);
  if (!attentionLevel.empty() && level != account->second.GetAttentionLevels().end())
    level->second.ChangeInteractionState(id, type, "Wrapup", m_lastEventTimestamp);
}

// Walks the same levels as ProcessRequestAttentionEvent in reverse effect. The occupation falls by
// one whether or not the id is held there, so the end of an unknown interaction also counts.
void CAgent::ProcessAttentionEndEvent(const JSONObject& event,
                                      const CampaignMap& campaigns) {
  auto campaign = m_campaigns.find(Text(event, "campaign"));
  if (campaign == m_campaigns.end()) return;
  const double time = m_lastEventTimestamp;
  const std::string& id = Text(event, "interactionID");
  const std::string& type = Text(event, "type");
  const std::string& attentionLevel = Text(event, "use_attention_level");
  CAgentCampaign& presence = campaign->second;

  const int occupation = AddClamped(presence.GetOccupation(), -1);
  g_logger->Debug(
      "CAgent::ProcessAttentionEndEvent - Setting occupation: '%d' for agent: '%s', processing "
      "event: '%s'",
      occupation, m_id.c_str(), Text(event, "event").c_str());
  presence.SetOccupation(occupation, time);
  // The total stops at 0 here, while the campaign's own occupation may go to -1.
  m_totalOccupation = m_totalOccupation > 0 ? m_totalOccupation - 1 : 0;

  presence.RemoveInteraction(id, type);
  auto account = presence.GetAccounts().find(Text(event, "accountID"));
  if (account == presence.GetAccounts().end()) return;
  account->second.RemoveInteraction(id, type);
  account->second.SetOccupation(AddClamped(account->second.GetOccupation(), -1), time);
  auto level = account->second.GetAttentionLevels().find(attentionLevel);
  if (attentionLevel.empty() || level == account->second.GetAttentionLevels().end()) return;
  level->second.RemoveInteraction(id, type);
  level->second.SetOccupation(AddClamped(level->second.GetOccupation(), -1), time);
}

// Handled as the end of the old interaction and a request for the new one, on the same account, so
// an occupation of 1 goes to 0 and back to 1. The new interaction is assigned at the time of the
// swap.
void CAgent::ProcessAttentionSwappedEvent(const JSONObject& event,
                                          const CampaignMap& campaigns) {
  // The handlers read "interactionID" and the event is const, so each step works on its own clone.
  // They are called directly, not through AddEvent, which keeps the clones out of the applied
  // keys.
  JSONObject ended = event.Clone();
  ended["interactionID"] = event["oldInteractionID"];
  ProcessAttentionEndEvent(ended, campaigns);
  JSONObject requested = event.Clone();
  requested["interactionID"] = event["newInteractionID"];
  ProcessRequestAttentionEvent(requested, campaigns);
}

// Resets the total, the stamps and the addresses; presences, flags and m_state are left to
// ProcessAgentLogoutEvent.
void CAgent::LogOut(double lastLogoutTimestamp) {
  m_totalOccupation = 0;
  m_lastLogoutTimestamp = m_lastStateChangeTimestamp = lastLogoutTimestamp;
  m_addresses = JSONObject();
}

bool CAgent::IsLoggedOutAt(double lastLogoutTimestamp) const {
  // Checks the same members that LogOut writes. The doubles can be compared with ==, because
  // LogOut stores the time it is given unchanged.
  return m_totalOccupation == 0 && m_lastLogoutTimestamp == lastLogoutTimestamp &&
         m_lastStateChangeTimestamp == lastLogoutTimestamp && m_addresses.IsNull();
}

void CAgent::CleanReserves() {
  m_allAgentReserves->clear();
  for (auto& campaign : m_campaigns) {
    campaign.second.CleanReserves();
    for (auto& account : campaign.second.GetAccounts()) account.second.CleanReserves();
  }
}

// A type whose map is empty does not count, so looking at the outer map alone would not be enough.
bool CAgent::HasReserves() const {
  for (const auto& byType : *m_allAgentReserves)
    if (!byType.second.empty()) return true;
  return false;
}

// A reserve for an unknown campaign is dropped; one for an unknown account stays on the campaign.
// The agent-wide map is filled through the campaign's presence, and no state is recalculated here.
void CAgent::AddReserve(const CAgentEntity::CInteraction& interaction) {
  auto campaign = m_campaigns.find(interaction.GetCampaign());
  if (campaign == m_campaigns.end()) return;
  campaign->second.AddReserve(interaction);
  auto account = campaign->second.GetAccounts().find(interaction.GetAccount());
  if (account != campaign->second.GetAccounts().end()) account->second.AddReserve(interaction);
}

}  // namespace NTessaview
