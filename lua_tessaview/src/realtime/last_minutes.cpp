/*
 * Builds the list of figures to read for a campaign, an account or an attention level, queues
 * their Redis reads in one batch and stores the parsed numbers on the entity. The three loaders
 * choose the list and the key parts and hand LoadList a callback that does the storing. LoadList
 * queues with GetFromRedis, runs the batch and only then calls GetValue, an order that must hold
 * because the texts are filled by the batch. Queueing and parsing are tied together by position
 * alone: the total first, then one text per workgroup in map order, so both need the same
 * workgroup map.
 */
#include "last_minutes.h"

#include <boost/lexical_cast.hpp>

#include "helpers.h"
#include "logging.h"

namespace NTessaview {

namespace {

// The name becomes part of the Redis key and is also the name the figure is stored under, so a
// changed spelling reads another key and changes what users of the entity must look up.
struct IndicatorSpec {
  const char* name;
  bool byWorkgroup;
};

// The campaign list, in its reading order; true marks the indicators that are
// also read per workgroup.
const IndicatorSpec kIndicators[] = {
    {"AttentionTime", true},
    {"OccupationTime", true},
    {"LoggedTime", true},
    {"InboundCreated", false},
    {"InboundClosed", false},
    {"Ghost", false},
    {"InboundWithFailedAnswers", true},
    {"InboundAnswered", true},
    {"ReopenInboundAnswered", true},
    {"InboundAttended", true},
    {"ReopenInboundAttended", true},
    {"InboundAbandoned", false},
    {"InboundGoodServiceLevel", true},
    {"InboundForServiceLevel", true},
    {"InboundCanceled", false},
    {"InboundAnswerTime", true},
    {"ReopenInboundAnswerTime", true},
    {"InboundAttentionTime", true},
    {"ReopenInboundAttentionTime", true},
    {"InboundAbandonTime", false},
    {"InboundAbandonedNotAnswered", false},
    {"InboundGoals", true},
    {"OutboundCreated", false},
    {"OutboundClosed", false},
    {"OutboundEstablished", false},
    {"OutboundCanceled", false},
    {"OutboundAbandoned", false},
    {"OutboundContacted", false},
    {"OutboundAbandonTime", false},
    {"OutboundAbandonedNotEstablished", false},
    {"OutboundAttentionTime", true},
    {"OutboundAttended", true},
    {"OutboundGoals", true},
    {"OutOfHours", false},
    {"InboundWrapUpTimeSum", true},
    {"OutboundWrapUpTimeSum", true},
    {"InboundWithWrapUp", true},
    {"OutboundWithWrapUp", true},
    {"InboundDurationTimeSum", false},
    {"ReopenInboundClosed", false},
    {"OutboundDurationTimeSum", false},
    {"ReopenOutboundClosed", false},
    {"InboundPureBot", false},
    {"InboundBotTimeSum", false},
    {"InboundWithBot", false},
    {"OutboundBotTimeSum", false},
    {"OutboundWithBot", false},
};

// Held as std::string so that == against a spec's char pointer compares characters; two char
// pointers would compare addresses.
const std::string kLoggedTime = "LoggedTime";
const std::string kOutboundCreated = "OutboundCreated";

// Every campaign figure is read for one interaction type except "LoggedTime", whose third argument
// is true and whose key therefore carries no type.
std::list<LastMinutesIndicator> CampaignIndicators() {
  std::list<LastMinutesIndicator> list;
  for (const IndicatorSpec& spec : kIndicators)
    list.emplace_back(spec.name, spec.byWorkgroup, spec.name == kLoggedTime);
  return list;
}

// Accounts and attention levels read every key without a type and their
// "LoggedTime" last; an attention level reads "OutboundCreated" per workgroup
// and its own "LoggedTime" without.
std::list<LastMinutesIndicator> EntityIndicators(bool attentionLevel) {
  std::list<LastMinutesIndicator> list;
  for (const IndicatorSpec& spec : kIndicators) {
    // Skipped here and added once after the loop, because its workgroup flag depends on the kind
    // of entity and not on the table.
    if (spec.name == kLoggedTime) continue;
    list.emplace_back(spec.name,
                      spec.byWorkgroup || (attentionLevel && spec.name == kOutboundCreated), true);
  }
  list.emplace_back(kLoggedTime, !attentionLevel, true);
  return list;
}

const char* const kFailure = "Failed to get campaign last minutes info from Redis.";

// Catching the failed conversion here, per text, keeps one bad value from ending the loops in
// GetValue and LoadList, so the other figures of the entity are still stored.
double IndicatorNumber(const std::string& indicator, const std::string& text) {
  try {
    return CastString<double>(text);
  } catch (const boost::bad_lexical_cast&) {
    g_logger->Warning("Realtime indicator %s holds a value that is not a number; it counts as 0.",
                      indicator.c_str());
    return 0;
  }
}

// Reads the entity's list in one batch; `loggedTimeKey` is the entity key of
// the final "LoggedTime" where it differs from the others.
template <typename Store>
bool LoadList(const CppRedis::Connection::Ptr& c, const std::string& vcc,
              const std::string& lapseWindow, const std::string& entityKey,
              const std::string& loggedTimeKey, const std::string& interactionType,
              const CCampaign& campaign, std::list<LastMinutesIndicator>& indicators,
              Store store) {
  // The same map serves the queueing and the parsing below; a workgroup added or removed in
  // between would shift the positions or trip the size check in GetValue.
  const CampaignWorkgroups& workgroups = campaign.GetWorkgroups();
  c->BeginBatch(false);
  // Taken by reference, since the batch writes into strings owned by the list's own elements; a
  // copy would be gone before the batch runs.
  for (LastMinutesIndicator& indicator : indicators)
    indicator.GetFromRedis(c, lapseWindow, indicator.GetName() == kLoggedTime ? loggedTimeKey
                                                                              : entityKey,
                           vcc, interactionType, workgroups);
  // Nothing has been stored at this point, so returning here leaves the entity with the figures it
  // had before.
  if (!c->ExecuteBatch()) {
    g_logger->Warning("%s", kFailure);
    return false;
  }
  for (const LastMinutesIndicator& indicator : indicators)
    store(indicator.GetName(), indicator.GetValue(workgroups));
  return true;
}

}  // namespace

// For lapse "15m", indicator "InboundAnswered", type "CALL", entity "sales" and VCC "north" the
// total is read from "RealTime::15mInboundAnswered:CALL:sales@north" and team1's share from
// "RealTime::15mInboundAnsweredForWorkgroup:team1:CALL:sales@north". With m_allTypes the "CALL:"
// part drops out and interactionType is ignored.
void LastMinutesIndicator::GetFromRedis(const CppRedis::Connection::Ptr& c,
                                        const std::string& lapseWindow,
                                        const std::string& entityKey, const std::string& vcc,
                                        const std::string& interactionType,
                                        const CampaignWorkgroups& campaignWorkgroups) {
  const std::string entityPart =
      m_allTypes ? entityKey + "@" + vcc : interactionType + ":" + entityKey + "@" + vcc;
  const std::string prefix = "RealTime::" + lapseWindow + m_indicator;
  // Texts of an earlier call would make the count in GetValue wrong and put old values in the
  // place of new ones.
  m_values.clear();
  m_values.emplace_back();
  c->GetString(prefix + ":" + entityPart, m_values.back());
  if (!m_usesWorkgroups) return;
  for (const auto& workgroup : campaignWorkgroups) {
    m_values.emplace_back();
    c->GetString(prefix + "ForWorkgroup:" + workgroup.first + ":" + entityPart, m_values.back());
  }
}

// Turns the collected texts back into a total and a value per workgroup. With team1 and team2 and
// the texts "7", "3", "0" the result is total 7, team1 3, team2 0.
CCampaign::CRealtimeIndicator LastMinutesIndicator::GetValue(
    const CampaignWorkgroups& campaignWorkgroups) const {
  const size_t needed = m_usesWorkgroups ? campaignWorkgroups.size() + 1 : 1;
  CCampaign::CRealtimeIndicator value;
  // Reached when GetFromRedis was not called or saw a different number of workgroups. The
  // positions can't be matched then, so an empty indicator is returned instead of values under the
  // wrong workgroup.
  if (m_values.size() != needed) {
    g_logger->Error("Realtime indicator %s collected the wrong number of arguments %d, should be %d.",
                    m_indicator.c_str(), static_cast<int>(m_values.size()),
                    static_cast<int>(needed));
    return value;
  }
  auto text = m_values.begin();
  value.total = IndicatorNumber(m_indicator, *text);
  if (!m_usesWorkgroups) return value;
  // The iterator still stands on the total, so it advances before each read.
  for (const auto& workgroup : campaignWorkgroups)
    value.byWorkgroup[workgroup.first] = IndicatorNumber(m_indicator, *++text);
  return value;
}

bool LoadCampaignLastMinutesData(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                 const std::string& lapseWindow, const std::string& campaignID,
                                 const std::string& interactionType, CCampaign& campaign) {
  std::list<LastMinutesIndicator> indicators = CampaignIndicators();
  return LoadList(c, vcc, lapseWindow, campaignID, campaignID, interactionType, campaign,
                  indicators,
                  [&](const std::string& name, const CCampaign::CRealtimeIndicator& value) {
                    campaign.SetRealtimeIndicator(lapseWindow, interactionType, name, value);
                  });
}

bool LoadAccountLastMinutesData(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                const std::string& lapseWindow, const std::string& campaignID,
                                const std::string& accountID, CCampaign::CAccount& account,
                                const CCampaign& campaign) {
  std::list<LastMinutesIndicator> indicators = EntityIndicators(false);
  // For account "phone" of type "CALL" in campaign "sales" this gives "phone:CALL:sales". The type
  // is already inside the key, which is why the list is built without a separate type and the
  // empty one passed below is never used.
  const std::string entityKey = accountID + ":" + account.GetType() + ":" + campaignID;
  // The bare campaign ID as the "LoggedTime" key makes the account read the same keys as its
  // campaign, workgroup values included.
  return LoadList(c, vcc, lapseWindow, entityKey, campaignID, "", campaign, indicators,
                  [&](const std::string& name, const CCampaign::CRealtimeIndicator& value) {
                    account.SetRealtimeIndicator(lapseWindow, name, value);
                  });
}

bool LoadAttentionLevelLastMinutesData(const CppRedis::Connection::Ptr& c, const std::string& vcc,
                                       const std::string& lapseWindow,
                                       const std::string& campaignID,
                                       const std::string& accountID,
                                       const std::string& attentionLevelID,
                                       CCampaign::CAttentionLevel& attentionLevel,
                                       const CCampaign& campaign) {
  std::list<LastMinutesIndicator> indicators = EntityIndicators(true);
  const std::string entityKey =
      attentionLevelID + ":" + accountID + ":" + attentionLevel.GetType() + ":" + campaignID;
  // "LoggedTime" is kept per attention level and campaign, so its key leaves out the account and
  // the type that the other figures carry.
  return LoadList(c, vcc, lapseWindow, entityKey, attentionLevelID + ":" + campaignID, "",
                  campaign, indicators,
                  [&](const std::string& name, const CCampaign::CRealtimeIndicator& value) {
                    attentionLevel.SetRealtimeIndicator(lapseWindow, name, value);
                  });
}

}  // namespace NTessaview
