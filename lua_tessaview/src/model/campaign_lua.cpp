// Campaigns, accounts and attention levels as Lua tables for the supervisor
// scripts; the key names are the interface those scripts read.
#include <climits>
#include <cmath>
#include <cstdint>

#include "campaign.h"
#include "lua_table_build.h"

namespace NTessaview {

namespace {

// Deepest nesting of a campaign table: campaign, "interactions", a type, a
// direction, then a key and its value.
const int kCampaignTableSlots = 10;

// One line of the realtime table: the key shown to Lua and the stored indicators it is computed
// from. For example, "occupationRate" divides "OccupationTime" by "LoggedTime", while a row with
// an empty denominator shows its numerator unchanged.
struct RealtimeRow {
  const char* key;
  const char* numerator;
  const char* denominator;  // empty: the numerator as it is
};

// Campaigns, accounts and attention levels show the same indicators.
const RealtimeRow kRealtimeRows[] = {
    {"attentionTime", "AttentionTime", ""},
    {"occupationTime", "OccupationTime", ""},
    {"occupationRate", "OccupationTime", "LoggedTime"},
    {"inboundClosed", "InboundClosed", ""},
    {"inboundWithFailedAnswers", "InboundWithFailedAnswers", ""},
    {"inboundCanceled", "InboundCanceled", ""},
    {"inboundReopenAverageAnswerSpeed", "ReopenInboundAnswerTime", "ReopenInboundAnswered"},
    {"inboundAverageHandlingTime", "InboundAttentionTime", "InboundAttended"},
    {"inboundReopenAverageHandlingTime", "ReopenInboundAttentionTime", "ReopenInboundAttended"},
    {"inboundGoals", "InboundGoals", ""},
    {"outboundClosed", "OutboundClosed", ""},
    {"outboundEstablished", "OutboundEstablished", ""},
    {"outboundCanceled", "OutboundCanceled", ""},
    {"outboundContactRate", "OutboundContacted", "OutboundClosed"},
    {"outboundAverageAbandonTime", "OutboundAbandonTime", "OutboundAbandonedNotEstablished"},
    {"outboundAverageHandlingTime", "OutboundAttentionTime", "OutboundAttended"},
    {"outboundGoals", "OutboundGoals", ""},
    {"outOfHours", "OutOfHours", ""},
    {"inboundAverageWrapUpTime", "InboundWrapUpTimeSum", "InboundWithWrapUp"},
    {"outboundAverageWrapUpTime", "OutboundWrapUpTimeSum", "OutboundWithWrapUp"},
    {"inboundDurationTimeSum", "InboundDurationTimeSum", ""},
    {"inboundReopenClosed", "ReopenInboundClosed", ""},
    {"outboundDurationTimeSum", "OutboundDurationTimeSum", ""},
    {"outboundReopenClosed", "ReopenOutboundClosed", ""},
    {"inboundPureBot", "InboundPureBot", ""},
    {"inboundBotTimeSum", "InboundBotTimeSum", ""},
    {"inboundWithBot", "InboundWithBot", ""},
    {"outboundBotTimeSum", "OutboundBotTimeSum", ""},
    {"outboundWithBot", "OutboundWithBot", ""},
    {"inboundServiceLevel", "InboundGoodServiceLevel", "InboundForServiceLevel"},
    {"inboundForServiceLevel", "InboundForServiceLevel", ""},
    {"inboundGoodServiceLevel", "InboundGoodServiceLevel", ""},
    {"inboundAverageAnswerSpeed", "InboundAnswerTime", "InboundAnswered"},
    {"inboundAnswered", "InboundAnswered", ""},
    {"inboundAnswerTime", "InboundAnswerTime", ""},
    {"inboundAverageAbandonTime", "InboundAbandonTime", "InboundAbandonedNotAnswered"},
    {"inboundAbandonTime", "InboundAbandonTime", ""},
    {"inboundAbandonedNotAnswered", "InboundAbandonedNotAnswered", ""},
    {"inboundAttentionTime", "InboundAttentionTime", ""},
    {"inboundAttended", "InboundAttended", ""},
    {"outboundAttended", "OutboundAttended", ""},
    {"inboundAbandoned", "InboundAbandoned", ""},
    {"outboundAbandoned", "OutboundAbandoned", ""},
    {"inboundCreated", "InboundCreated", ""},
    {"outboundCreated", "OutboundCreated", ""},
    {"ghost", "Ghost", ""},
};

// States whose count fell to 0 are written too, so scripts can meet a key with value 0. The new
// table stays on the stack for the caller to store.
void PushAgentsPerState(lua_State* L, const std::map<std::string, uint32_t>& agentsPerState) {
  lua_newtable(L);
  for (const auto& state : agentsPerState) {
    lua_pushinteger(L, static_cast<lua_Integer>(state.second));
    lua_setfield(L, -2, state.first.c_str());
  }
}

// Writes the same moment twice, as text and as a number, both in the zone's local time. At +5:30 a
// UTC time of 1000 becomes 1000 + 19800 = 20800.
void PushNow(lua_State* L, int table, double nowOnUTC, const CTimeZone& zone) {
  SetLuaTimeFields(L, table, "now", "nowTimestamp", zone.convertToHere(nowOnUTC, CTimeZone()));
}

// Pushes the indicator table of one realtime set.
void PushRealtimeSet(lua_State* L, const CCampaign::CRealtimeSet& indicators,
                     const std::set<std::string>& workgroups) {
  std::map<std::string, double> totals;
  std::map<std::string, double> ofWorkgroups;
  for (const auto& indicator : indicators) {
    totals[indicator.first] = indicator.second.total;
    // Without requested workgroups the second map stays empty, and that is what keeps
    // "ofWorkgroups" out of every row below.
    if (workgroups.empty()) continue;
    double sum = 0;
    // A workgroup with no value for this indicator adds nothing. Numerators and denominators are
    // summed separately, so a ratio over several workgroups is the ratio of the sums and not a
    // mean of ratios.
    for (const std::string& workgroup : workgroups) {
      auto value = indicator.second.byWorkgroup.find(workgroup);
      if (value != indicator.second.byWorkgroup.end()) sum += value->second;
    }
    // Stored even when the sum is 0, because the presence of the name decides whether the row
    // shows a workgroup figure.
    ofWorkgroups[indicator.first] = sum;
  }
  lua_newtable(L);
  const int table = lua_gettop(L);
  // Every row is written whether or not its indicators were stored, so the set of keys is the same
  // for each realtime set; missing ones show a total of 0.
  for (const RealtimeRow& row : kRealtimeRows)
    AddRealtimeToLuaTable(L, table, row.key, row.numerator, row.denominator, totals, ofWorkgroups);
}

// Gives 0 for a missing numerator and for a missing or zero denominator, so no division by zero
// takes place. With 120 and 4 the result is 30; with 120 and 0 it is 0.
double RealtimeValue(const std::map<std::string, double>& values, const char* numerator,
                     const char* denominator) {
  auto found = values.find(numerator);
  double value = found == values.end() ? 0 : found->second;
  // A numerator of 0 needs no lookup, as the result is 0 whatever the denominator holds.
  if (value != 0 && denominator[0] != '\0') {
    auto divisor = values.find(denominator);
    value = divisor == values.end() || divisor->second == 0 ? 0 : value / divisor->second;
  }
  return value;
}

}  // namespace

// The index of the target table must be absolute. A relative one such as -1 would point elsewhere
// once the new table is pushed here.
void AddRealtimeToLuaTable(lua_State* L, int typeTableIdx, const char* indicator,
                           const char* numerator, const char* denominator,
                           const std::map<std::string, double>& indicatorTotals,
                           const std::map<std::string, double>& indicatorOfWorkgroups) {
  lua_newtable(L);
  const int table = lua_gettop(L);
  SetLuaField(L, table, "total", RealtimeValue(indicatorTotals, numerator, denominator));
  // The numerator alone decides whether the workgroup figure appears. If only the denominator is
  // known for the workgroups, the key is left out instead of showing a 0.
  if (indicatorOfWorkgroups.count(numerator))
    SetLuaField(L, table, "ofWorkgroups",
                RealtimeValue(indicatorOfWorkgroups, numerator, denominator));
  // Stores the row's table and takes it off the stack, which is then as high as on entry.
  lua_setfield(L, typeTableIdx, indicator);
}

// Leaves one new table on the stack. The two workgroup arguments come summed from the caller, with
// -1 and 0 standing for no workgroup requested.
void CCampaign::CInteractions::CByWay::PushOnStack(lua_State* L, const CTimeZone& campaignTZ,
                                                   int assignedOnWorkgroup,
                                                   double oldestAssignedOnWorkgroup) const {
  lua_newtable(L);
  const int table = lua_gettop(L);
  SetLuaField(L, table, "assigned", static_cast<int>(m_assigned));
  SetLuaField(L, table, "waiting", static_cast<int>(m_waiting));
  SetLuaField(L, table, "queued", static_cast<int>(m_queued));
  SetLuaField(L, table, "processFlow", static_cast<int>(m_processFlow));
  // A count of 0 is still written: it says that workgroups were requested and have nothing
  // assigned, whereas a negative count drops the key.
  if (assignedOnWorkgroup >= 0) SetLuaField(L, table, "assignedOnWorkgroup", assignedOnWorkgroup);
  struct OldestTime {
    const char* textKey;
    const char* numberKey;
    double time;
  };
  const OldestTime oldest[] = {
      {"oldestAssigned", "oldestAssignedTimestamp", m_oldestAssigned},
      {"oldestWaiting", "oldestWaitingTimestamp", m_oldestWaiting},
      {"oldestQueued", "oldestQueuedTimestamp", m_oldestQueued},
      {"oldestProcessFlow", "oldestProcessFlowTimestamp", m_oldestProcessFlow},
      {"oldestAssignedOnWorkgroup", "oldestAssignedOnWorkgroupTimestamp",
       oldestAssignedOnWorkgroup},
  };
  // A time of 0 means there is none and both its keys are left out; converted, it would show up as
  // a date in 1970. Otherwise 700 at +5:30 is written as 20500 and its text.
  for (const OldestTime& oldestTime : oldest)
    if (oldestTime.time != 0)
      SetLuaTimeFields(L, table, oldestTime.textKey, oldestTime.numberKey,
                       campaignTZ.convertToHere(oldestTime.time, CTimeZone()));
}

// Leaves one table with "accounts", "inbound" and "outbound". The two directions get the same
// treatment, each with its own workgroup counters.
void CCampaign::CInteractions::PushOnStack(lua_State* L, const CTimeZone& campaignTZ,
                                           const std::set<std::string>& workgroups) const {
  // Summed over the requested workgroups; -1 and 0 when none is requested.
  auto onWorkgroups = [&workgroups](const std::map<std::string, CByWayOnWorkgroup>& counters,
                                    int& assigned, double& oldest) {
    // The -1 goes on to the direction's table, where it suppresses the workgroup count.
    assigned = workgroups.empty() ? -1 : 0;
    oldest = 0;
    // Added up in 64 bits so that the sum can be cut to the int range afterwards instead of
    // overflowing on the way.
    int64_t sum = 0;
    for (const std::string& workgroup : workgroups) {
      auto entry = counters.find(workgroup);
      if (entry == counters.end()) continue;
      sum += entry->second.GetAssigned();
      const double time = entry->second.GetOldestAssigned();
      // Finds the smallest time that is not 0. With 800.9 and then 750.5 the result is 750.5, cut
      // to 750 below; a workgroup without a time never replaces one already found.
      if (oldest == 0 || (time != 0 && time < oldest)) oldest = time;
    }
    // A negative sum becomes 0 because a negative count would read as no workgroup requested and
    // drop the key.
    if (!workgroups.empty())
      assigned = sum > INT_MAX ? INT_MAX : sum < 0 ? 0 : static_cast<int>(sum);
    oldest = std::trunc(oldest);  // whole seconds
  };

  lua_newtable(L);
  const int table = lua_gettop(L);
  lua_newtable(L);
  for (size_t i = 0; i < m_accounts.size(); ++i) {
    lua_pushstring(L, m_accounts[i].c_str());
    // Lua sequences start at 1, hence the shift from the vector's index.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  lua_setfield(L, table, "accounts");

  // Both variables serve the two directions in turn; the lambda sets them afresh on each call, so
  // nothing carries over from inbound to outbound.
  int assigned;
  double oldest;
  onWorkgroups(m_inboundByWorkgroup, assigned, oldest);
  m_inbound.PushOnStack(L, campaignTZ, assigned, oldest);
  lua_setfield(L, table, "inbound");
  onWorkgroups(m_outboundByWorkgroup, assigned, oldest);
  m_outbound.PushOnStack(L, campaignTZ, assigned, oldest);
  lua_setfield(L, table, "outbound");
}

// Builds the table of an account or attention level. The time zone is an argument here, whereas
// the campaign's own method uses its stored zone.
void CCampaign::CCampaignEntity::PushOnStack(lua_State* L, double nowOnUTC,
                                             const std::string& lapseSize,
                                             const std::set<std::string>& workgroups,
                                             const CTimeZone& campaignTZ,
                                             bool onlyAgentsPerState) const {
  BuildLuaTable(L, kCampaignTableSlots, [&] {
    lua_newtable(L);
    const int table = lua_gettop(L);
    PushNow(L, table, nowOnUTC, campaignTZ);
    PushAgentsPerState(L, m_agentsPerState);
    lua_setfield(L, table, "agentsPerState");
    // The short form ends here with the table on top of the stack. It already holds "now" and
    // "nowTimestamp", unlike the short form of a campaign.
    if (onlyAgentsPerState) return;

    // An entity has a single interaction type. Its record is still wrapped in a table keyed by
    // that type, so scripts read it by the same path as in a campaign.
    lua_newtable(L);
    m_interactions.PushOnStack(L, campaignTZ, workgroups);
    lua_setfield(L, -2, m_accountType.c_str());
    lua_setfield(L, table, "interactions");

    lua_newtable(L);
    auto lapse = m_realtime.find(lapseSize);
    // An unknown lapse leaves "realtime" as an empty table without the type key. Scripts can index
    // "realtime" itself but must expect nil below it.
    if (lapse != m_realtime.end()) {
      PushRealtimeSet(L, lapse->second, workgroups);
      lua_setfield(L, -2, m_accountType.c_str());
    }
    lua_setfield(L, table, "realtime");
  });
}

void CCampaign::PushOnStack(lua_State* L, double nowOnUTC, const std::string& lapseSize,
                            const std::set<std::string>& workgroups,
                            bool onlyAgentsPerState) const {
  BuildLuaTable(L, kCampaignTableSlots, [&] {
    lua_newtable(L);
    const int table = lua_gettop(L);
    PushAgentsPerState(L, m_agentsPerState);
    lua_setfield(L, table, "agentsPerState");
    // The short form of a campaign carries the agents per state and nothing else; the fields
    // below, including the current time, need the full form.
    if (onlyAgentsPerState) return;

    SetLuaField(L, table, "name", m_name);
    SetLuaField(L, table, "timezone", m_timezoneID);
    SetLuaField(L, table, "timezoneMinutes", m_timezone.GetTimezoneMinutes());
    SetLuaField(L, table, "alwaysValid", m_alwaysValid);
    // Start and end are campaign-local already.
    if (!m_alwaysValid && m_startTime != 0)
      SetLuaTimeFields(L, table, "startDate", "startDateTimestamp", m_startTime);
    // Start and end are tested separately, so a campaign with an open end shows its start alone.
    // An always valid campaign shows neither, even if bounds are stored.
    if (!m_alwaysValid && m_endTime != 0)
      SetLuaTimeFields(L, table, "endDate", "endDateTimestamp", m_endTime);
    // Both this call and the next take the time in UTC and convert it themselves; a time converted
    // beforehand would be shifted twice.
    SetLuaField(L, table, "onSchedule", IsOnSchedule(nowOnUTC));
    PushNow(L, table, nowOnUTC, m_timezone);

    lua_newtable(L);
    // Each record pushes one table on top of "interactions", and the call that follows stores it
    // under its type and pops it. That keeps -2 pointing at the right table in every round.
    for (const auto& byType : m_interactions) {
      byType.second.PushOnStack(L, m_timezone, workgroups);
      lua_setfield(L, -2, byType.first.c_str());
    }
    lua_setfield(L, table, "interactions");

    lua_newtable(L);
    auto lapse = m_realtime.find(lapseSize);
    if (lapse != m_realtime.end())
      for (const auto& byType : lapse->second) {
        PushRealtimeSet(L, byType.second, workgroups);
        lua_setfield(L, -2, byType.first.c_str());
      }
    lua_setfield(L, table, "realtime");

    lua_newtable(L);
    const int occupancy = lua_gettop(L);
    // Goes through the types that have interaction counters and leaves out those without a
    // configured capacity. A capacity for a type with no counters therefore gives no entry either.
    for (const auto& byType : m_interactions) {
      auto capacity = m_interactionCapacityPerType.find(byType.first);
      if (capacity == m_interactionCapacityPerType.end()) continue;
      // Widened before multiplying, so a large capacity times many agents does not overflow 32
      // bits.
      const int64_t totalCapacity = static_cast<int64_t>(capacity->second) * m_loggedAgents;
      auto assigned = m_assignedInteractionsPerType.find(byType.first);
      // Stays 0 when nobody is logged, when the capacity is 0 or when nothing is assigned. With 4
      // assigned, a capacity of 2 and 5 logged agents it is 4 / 10 = 0.4. The result is not capped
      // at 1.
      double ratio = 0;
      if (totalCapacity > 0 && assigned != m_assignedInteractionsPerType.end())
        ratio = static_cast<double>(assigned->second) / static_cast<double>(totalCapacity);
      SetLuaField(L, occupancy, byType.first.c_str(), ratio);
    }
    lua_setfield(L, table, "agentOccupancy");
  });
}

}  // namespace NTessaview
