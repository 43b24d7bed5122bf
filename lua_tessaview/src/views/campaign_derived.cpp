// Derived campaign indicators: totals over both directions, the service level,
// the abandoned percentage, averages and the age of the oldest waiting
// interaction. Each reads its base columns through GetCampaignValue, so the
// bases are narrowed by the same scope entry and cached like any other value.
#include <cmath>

#include "campaign_view.h"
#include "helpers.h"
#include "logging.h"

namespace NTessaview {

namespace {

// An average of a sum over a count; a count of exactly 0 gives 0.
double Average(double sum, double count) {
  // Testing for 0 first avoids the NaN or infinity that a floating-point division by zero would
  // give. Otherwise the quotient is rounded: 100 over 3 gives 33.33.
  return count == 0 ? 0 : CCampaignView::roundToTwoDecimals(sum / count);
}

}  // namespace

// Scales to hundredths, rounds to a whole number with halves going away from zero, and scales
// back: 33.3333 becomes 3333.33, then 3333, then 33.33. The result is still a binary double, so a
// decimal that looks like a tie may not be one: 1.005 is stored slightly low and gives 1.
double CCampaignView::roundToTwoDecimals(double number) { return std::round(number * 100) / 100; }

// Ties each derived column to the member function that computes it. All handlers share one
// signature, which lets a single call site serve them. No handler reads a column that is itself in
// this map, so derivation stays one level deep and cannot loop; keep that true when adding an
// entry. A new column also needs a type in ValueTypes unless string is right for it.
const std::unordered_map<std::string, CCampaignView::SpecialEntry>& CCampaignView::SpecialMap() {
  static const std::unordered_map<std::string, SpecialEntry> specialMap = {
      {"AbandonedCount", {true, &CCampaignView::GetAbandonedCount}},
      {"AttendedCount", {true, &CCampaignView::GetAttendedCount}},
      {"CanceledCount", {true, &CCampaignView::GetCanceledCount}},
      {"CreatedCount", {true, &CCampaignView::GetCreatedCount}},
      {"GhostCount", {true, &CCampaignView::GetGhostCount}},
      {"OutOfHoursCount", {true, &CCampaignView::GetOutOfHoursCount}},
      {"PureBotCount", {true, &CCampaignView::GetPureBotCount}},
      {"InteractionsCount", {true, &CCampaignView::GetInteractionsCount}},
      {"UsersCount", {true, &CCampaignView::GetUsersCount}},
      {"ServiceLevel", {true, &CCampaignView::GetServiceLevel}},
      {"AbandonedPercentageSlice", {true, &CCampaignView::GetAbandonedPercentageSlice}},
      {"AverageAbandonedTime", {true, &CCampaignView::GetAverageAbandonedTime}},
      {"AverageAttentionTime", {true, &CCampaignView::GetAverageAttentionTime}},
      {"AverageWaitingTime", {true, &CCampaignView::GetAverageWaitingTime}},
      {"AverageWrapUpTime", {true, &CCampaignView::GetAverageWrapUpTime}},
      {"AverageBotTime", {true, &CCampaignView::GetAverageBotTime}},
      {"AverageInboundTime", {true, &CCampaignView::GetAverageInboundTime}},
      {"AverageOutboundTime", {true, &CCampaignView::GetAverageOutboundTime}},
      {"InboundOldestWaitingTime", {true, &CCampaignView::GetInboundOldestWaitingTime}}};
  return specialMap;
}

// Looks the column up in SpecialMap and runs its handler on this object. A name without an entry
// returns -1, which is a plain number and not an error signal, so callers need to know which
// columns are derived or treat -1 as not found.
double CCampaignView::GetSpecialCampaignValue(double now, const CCampaign& campaign,
                                              const std::string& fieldName, const std::string& vcc,
                                              const JSONObject& scope,
                                              const AgentMap& allAgents) {
  const auto& specialMap = SpecialMap();
  auto entry = specialMap.find(fieldName);
  if (entry == specialMap.end()) return -1;
  // Every entry is enabled at present, so this branch runs only once a flag is set to false. The
  // column then yields the fixed 99999 below plus a warning in the log, and its base columns are
  // not read.
  if (!entry->second.enabled) {
    g_logger->Warning("[CCampaignView::GetSpecialCampaignValue] Campo especial '%s' deshabilitado",
                      fieldName.c_str());
    return 99999;
  }
  // The parentheses around the member pointer expression are required, since a call binds tighter
  // than ->*. The handlers take no column name: each one knows its own bases.
  return (this->*entry->second.fn)(now, campaign, vcc, scope, allAgents);
}

// Bases are numbers; anything else counts as 0 rather than failing the request.
double CCampaignView::ReadNumber(double now, const CCampaign& campaign, const char* fieldName,
                                 const std::string& vcc, const JSONObject& scope,
                                 const AgentMap& allAgents) {
  // The column goes before vcc here, while the handlers take vcc right after the campaign. Both
  // are text, so take care with the order when adding a call.
  const JSONObject value = GetCampaignValue(now, campaign, fieldName, vcc, scope, allAgents);
  const JSONObject::JSONType type = value.GetType();
  // Only the JSON type decides: an integer or a double is converted, while a number held as a
  // string counts as 0.
  return type == JSONObject::JST_INT || type == JSONObject::JST_DOUBLE ? value.toDouble() : 0;
}

double CCampaignView::SumCampaignValues(double now, const CCampaign& campaign, const char* key1,
                                        const char* key2, const std::string& vcc,
                                        const JSONObject& scope,
                                        const AgentMap& allAgents) {
  // Reading the first value in its own statement fixes the order, key1 before key2. Within a
  // single addition the compiler could evaluate the two calls either way round. A base that is not
  // a number adds 0, so 3 and a missing value give 3.
  const double first = ReadNumber(now, campaign, key1, vcc, scope, allAgents);
  return first + ReadNumber(now, campaign, key2, vcc, scope, allAgents);
}

// Inbound plus outbound, so 4 and 1 give 5. Through the indicator table these bases lead to
// InboundAbandoned and OutboundAbandoned, the same indicators that the per-direction
// AbandonedInteractionsSlice names use.
double CCampaignView::GetAbandonedCount(double now, const CCampaign& campaign,
                                        const std::string& vcc, const JSONObject& scope,
                                        const AgentMap& allAgents) {
  return SumCampaignValues(now, campaign, "InboundAbandonedCount", "OutboundAbandonedCount", vcc,
                           scope, allAgents);
}

// Covers both directions, unlike GetAverageAttentionTime, which divides by the inbound attended
// count alone. The two figures therefore cannot be multiplied to get back the total attention
// time.
double CCampaignView::GetAttendedCount(double now, const CCampaign& campaign,
                                       const std::string& vcc, const JSONObject& scope,
                                       const AgentMap& allAgents) {
  return SumCampaignValues(now, campaign, "InboundAttendedCount", "OutboundAttendedCount", vcc,
                           scope, allAgents);
}

// A campaign with traffic in one direction only still gets a correct sum, as the other base then
// contributes 0.
double CCampaignView::GetCanceledCount(double now, const CCampaign& campaign,
                                       const std::string& vcc, const JSONObject& scope,
                                       const AgentMap& allAgents) {
  return SumCampaignValues(now, campaign, "InboundCanceledCount", "OutboundCanceledCount", vcc,
                           scope, allAgents);
}

// Adds interactions created in either direction; the bases map to InboundCreated and
// OutboundCreated.
double CCampaignView::GetCreatedCount(double now, const CCampaign& campaign, const std::string& vcc,
                                      const JSONObject& scope,
                                      const AgentMap& allAgents) {
  return SumCampaignValues(now, campaign, "InboundCreatedCount", "OutboundCreatedCount", vcc, scope,
                           allAgents);
}

// Ghosts have one indicator with no split by direction, so there is nothing to add.
// GetAbandonedPercentageSlice subtracts this same base from its total, which keeps the two columns
// consistent.
double CCampaignView::GetGhostCount(double now, const CCampaign& campaign, const std::string& vcc,
                                    const JSONObject& scope,
                                    const AgentMap& allAgents) {
  return ReadNumber(now, campaign, "GhostInteractionsSlice", vcc, scope, allAgents);
}

// A single base again, whose column and indicator names are the same.
double CCampaignView::GetOutOfHoursCount(double now, const CCampaign& campaign,
                                         const std::string& vcc, const JSONObject& scope,
                                         const AgentMap& allAgents) {
  return ReadNumber(now, campaign, "OutOfHours", vcc, scope, allAgents);
}

// Reads the inbound figure only; the indicator table has no outbound counterpart.
double CCampaignView::GetPureBotCount(double now, const CCampaign& campaign, const std::string& vcc,
                                      const JSONObject& scope,
                                      const AgentMap& allAgents) {
  return ReadNumber(now, campaign, "InboundPureBot", vcc, scope, allAgents);
}

double CCampaignView::GetInteractionsCount(double now, const CCampaign& campaign,
                                           const std::string& vcc, const JSONObject& scope,
                                           const AgentMap& allAgents) {
  double count = 0;
  // A plain sum with no check for overlap, so an interaction counted in two of these columns would
  // be counted twice. With 3 assigned, 2 waiting, 1 queued and 4 in process flow the result is 10.
  for (const char* column : {"AssignedInteractionsCount", "WaitingInteractionsCount",
                             "QueuedInteractionsCount", "ProcessFlowInteractionsCount"})
    count += ReadNumber(now, campaign, column, vcc, scope, allAgents);
  return count;
}

double CCampaignView::GetUsersCount(double now, const CCampaign& campaign, const std::string& vcc,
                                    const JSONObject& scope,
                                    const AgentMap& allAgents) {
  // UsersList is a list, which ReadNumber would turn into 0, so it is fetched directly and its
  // elements are counted. Anything but an array gives 0, and repeated elements are not merged.
  const JSONObject users = GetCampaignValue(now, campaign, "UsersList", vcc, scope, allAgents);
  return static_cast<double>(users.GetType() == JSONObject::JST_ARRAY ? users.Size() : 0);
}

// Without a single interaction counted for the service level there is nothing
// to fall short of: 100, also when good ones were counted without any "for"
// count (counters read a moment apart), instead of a division by zero.
double CCampaignView::GetServiceLevel(double now, const CCampaign& campaign, const std::string& vcc,
                                      const JSONObject& scope,
                                      const AgentMap& allAgents) {
  const double good =
      ReadNumber(now, campaign, "InboundGoodServiceLevelCount", vcc, scope, allAgents);
  const double forCount =
      ReadNumber(now, campaign, "InboundForServiceLevelCount", vcc, scope, allAgents);
  if (forCount == 0) return 100;
  // Multiplying by 100 before rounding keeps two decimals of the percentage itself: 2 good out of
  // 3 gives 66.67, where rounding the ratio first would give 67.
  return roundToTwoDecimals(100 * good / forCount);
}

// Uses the both-direction columns, whose totals are based on the closed indicators, and takes
// ghosts out of the divisor only. With 5 abandoned, a total of 24 and 4 ghosts, PercentageValue
// receives 5 and 20. A divisor of 0 is left for that helper to handle, as there is no check here.
double CCampaignView::GetAbandonedPercentageSlice(double now, const CCampaign& campaign,
                                                  const std::string& vcc, const JSONObject& scope,
                                                  const AgentMap& allAgents) {
  const double abandoned =
      ReadNumber(now, campaign, "AbandonedInteractionsSlice", vcc, scope, allAgents);
  const double total = ReadNumber(now, campaign, "TotalInteractionsSlice", vcc, scope, allAgents);
  const double ghost = ReadNumber(now, campaign, "GhostInteractionsSlice", vcc, scope, allAgents);
  return roundToTwoDecimals(PercentageValue(abandoned, total - ghost));
}

// The divisor is the abandoned-not-answered count, not the wider InboundAbandoned, so it must stay
// paired with the time sum read here. A time of 90 over 4 gives 22.5, and Average covers a count
// of 0.
double CCampaignView::GetAverageAbandonedTime(double now, const CCampaign& campaign,
                                              const std::string& vcc, const JSONObject& scope,
                                              const AgentMap& allAgents) {
  const double time = ReadNumber(now, campaign, "InboundAbandonTime", vcc, scope, allAgents);
  return Average(time,
                 ReadNumber(now, campaign, "InboundAbandonedNotAnswered", vcc, scope, allAgents));
}

// Inbound only, for both the time and the count. InboundAttended and InboundAttendedCount lead to
// the same indicator, so the divisor agrees with the inbound part of GetAttendedCount.
double CCampaignView::GetAverageAttentionTime(double now, const CCampaign& campaign,
                                              const std::string& vcc, const JSONObject& scope,
                                              const AgentMap& allAgents) {
  const double time = ReadNumber(now, campaign, "InboundAttentionTime", vcc, scope, allAgents);
  return Average(time, ReadNumber(now, campaign, "InboundAttended", vcc, scope, allAgents));
}

double CCampaignView::GetAverageWaitingTime(double now, const CCampaign& campaign,
                                            const std::string& vcc, const JSONObject& scope,
                                            const AgentMap& allAgents) {
  const double answered = ReadNumber(now, campaign, "InboundAnswered", vcc, scope, allAgents);
  // Reading the count first means the time sum is not fetched at all when nothing was answered.
  // The result is the same 0 that Average would give.
  if (answered == 0) return 0;
  return Average(ReadNumber(now, campaign, "InboundAnswerTime", vcc, scope, allAgents), answered);
}

// Divides the combined time by the combined count, so each interaction weighs the same. Inbound
// 300 over 10 and outbound 100 over 2 give 400 / 12 = 33.33, not 40, the mean of the two averages.
double CCampaignView::GetAverageWrapUpTime(double now, const CCampaign& campaign,
                                           const std::string& vcc, const JSONObject& scope,
                                           const AgentMap& allAgents) {
  const double count = SumCampaignValues(now, campaign, "InboundWithWrapUp", "OutboundWithWrapUp",
                                         vcc, scope, allAgents);
  if (count == 0) return 0;
  return Average(SumCampaignValues(now, campaign, "InboundWrapUpTimeSum", "OutboundWrapUpTimeSum",
                                   vcc, scope, allAgents),
                 count);
}

double CCampaignView::GetAverageBotTime(double now, const CCampaign& campaign,
                                        const std::string& vcc, const JSONObject& scope,
                                        const AgentMap& allAgents) {
  // Counts only interactions that had a bot, in both directions, so those without one do not pull
  // the average down. As with wrap-up, the sums are added before dividing, and are skipped when
  // the count is 0.
  const double count =
      SumCampaignValues(now, campaign, "InboundWithBot", "OutboundWithBot", vcc, scope, allAgents);
  if (count == 0) return 0;
  return Average(SumCampaignValues(now, campaign, "InboundBotTimeSum", "OutboundBotTimeSum", vcc,
                                   scope, allAgents),
                 count);
}

// Shared by the two directions. The three keys are plain C strings, so passing them in the wrong
// order still compiles: the duration sum comes first, then the closed and the reopened-closed
// counts.
double CCampaignView::GetAverageInboundOrOutboundTime(
    double now, const CCampaign& campaign, const std::string& vcc, const JSONObject& scope,
    const AgentMap& allAgents, const char* durationSumKey, const char* closedKey,
    const char* reopenedClosedKey) {
  // Closings after a reopen count alongside the others, but there is just one duration column.
  // With 8 closed, 2 reopened and closed, and a duration sum of 1500, the average is 1500 / 10 =
  // 150.
  const double closed =
      SumCampaignValues(now, campaign, closedKey, reopenedClosedKey, vcc, scope, allAgents);
  if (closed == 0) return 0;
  return Average(ReadNumber(now, campaign, durationSumKey, vcc, scope, allAgents), closed);
}

double CCampaignView::GetAverageInboundTime(double now, const CCampaign& campaign,
                                            const std::string& vcc, const JSONObject& scope,
                                            const AgentMap& allAgents) {
  // All three keys must belong to the same direction, or the time of one would be divided by the
  // closings of the other.
  return GetAverageInboundOrOutboundTime(now, campaign, vcc, scope, allAgents,
                                         "InboundDurationTimeSum", "InboundClosed",
                                         "ReopenInboundClosed");
}

double CCampaignView::GetAverageOutboundTime(double now, const CCampaign& campaign,
                                             const std::string& vcc, const JSONObject& scope,
                                             const AgentMap& allAgents) {
  // The outbound set of the same keys; a change to the formula belongs in the shared function so
  // that both directions keep matching.
  return GetAverageInboundOrOutboundTime(now, campaign, vcc, scope, allAgents,
                                         "OutboundDurationTimeSum", "OutboundClosed",
                                         "ReopenOutboundClosed");
}

// Turns the moment held in InboundOldestWaiting into an age, so both must use the same unit and
// the same clock origin. The age is not rounded, unlike the averages.
double CCampaignView::GetInboundOldestWaitingTime(double now, const CCampaign& campaign,
                                                  const std::string& vcc, const JSONObject& scope,
                                                  const AgentMap& allAgents) {
  const double oldest = ReadNumber(now, campaign, "InboundOldestWaiting", vcc, scope, allAgents);
  // A base of 0, which is also what ReadNumber gives for a non-number, means that there is no
  // moment to measure from. Without the check the whole value of now would appear as the age. With
  // now at 1000 and the oldest at 940 the result is 60.
  return oldest > 0 ? now - oldest : 0;
}

}  // namespace NTessaview
