// The campaign view's vocabulary: value types of the columns, the interaction
// and slice columns, and the realtime indicator behind each slice column.
#include <unordered_map>
#include <unordered_set>

#include "campaign_view.h"

namespace NTessaview {

namespace {

// Built on the first call and kept for the life of the program, so the references handed out by
// GetCampaignValueType stay valid. A name missing from this table is not an error: that method
// reports it as a string, so a new numeric column has to be added here to be typed as a number.
const std::unordered_map<std::string, std::string>& ValueTypes() {
  static const std::unordered_map<std::string, std::string> types = [] {
    std::unordered_map<std::string, std::string> table;
    table["IsOnSchedule"] = QueryGrammar::kBoolean;
    for (const char* name : {"CampaignId", "CampaignName"}) table[name] = QueryGrammar::kString;
    // These may carry a fraction. The averages and percentages, for example, leave the derived
    // getters rounded to two decimals, so 33.33 must not be declared an integer.
    for (const char* name :
         {"InboundServiceLevel", "ServiceLevel", "AbandonedPercentageSlice", "AverageAbandonedTime",
          "AverageAttentionTime", "AverageBotTime", "AverageInboundTime", "AverageOutboundTime",
          "AverageWaitingTime", "AverageWrapUpTime", "InboundOldestWaiting",
          "InboundOldestWaitingTime"})
      table[name] = QueryGrammar::kNumeric;
    // Whole counts. Assignment through operator[] overwrites, so a name put in both lists would
    // end up as an integer, because this loop runs last.
    for (const char* name : {"AgentsCount",
                             "AssignedInteractionsCount",
                             "GhostCount",
                             "CreatedCount",
                             "AttendedCount",
                             "AbandonedCount",
                             "CanceledCount",
                             "OutOfHoursCount",
                             "AgentsStateIdle",
                             "InboundGoodServiceLevelCount",
                             "InboundForServiceLevel",
                             "InboundForServiceLevelCount",
                             "AgentsStateBreak",
                             "AgentsStateBusy",
                             "AgentsStateBusyInAnother",
                             "AgentsStateAttending",
                             "AgentsStateAttendingAnother",
                             "AgentsStateReserved",
                             "AgentsStateReservedAnother",
                             "AgentsStateOnlineNoACD",
                             "AgentsStateLogged",
                             "AgentsStateOffline",
                             "InteractionsCount",
                             "InboundGoalsCount",
                             "OutboundGoalsCount",
                             "PureBotCount",
                             "ProcessFlowInteractionsCount",
                             "QueuedInteractionsCount",
                             "WaitingInteractionsCount",
                             "UsersCount"})
      table[name] = QueryGrammar::kInteger;
    return table;
  }();
  return types;
}

// Column -> realtime indicator read from an indicator set.
const std::unordered_map<std::string, std::string>& SliceIndicatorIds() {
  // The lambda runs once, when the static is initialized, and the language makes concurrent first
  // callers wait for it. After that the map is const and only read.
  static const std::unordered_map<std::string, std::string> ids = [] {
    // The mapping is many to one: InboundAbandonedCount and InboundAbandonedInteractionsSlice both
    // read InboundAbandoned. The column name does not always hint at the indicator either, as
    // InboundTotalInteractionsSlice reads InboundClosed.
    std::unordered_map<std::string, std::string> table = {
        {"InboundCreatedCount", "InboundCreated"},
        {"OutboundCreatedCount", "OutboundCreated"},
        {"InboundAttendedCount", "InboundAttended"},
        {"OutboundAttendedCount", "OutboundAttended"},
        {"InboundAbandonedCount", "InboundAbandoned"},
        {"OutboundAbandonedCount", "OutboundAbandoned"},
        {"InboundCanceledCount", "InboundCanceled"},
        {"OutboundCanceledCount", "OutboundCanceled"},
        {"InboundGoalsCount", "InboundGoals"},
        {"OutboundGoalsCount", "OutboundGoals"},
        {"GhostInteractionsSlice", "Ghost"},
        {"InboundGoodServiceLevelCount", "InboundGoodServiceLevel"},
        {"InboundForServiceLevelCount", "InboundForServiceLevel"},
        {"ServiceLevel", "ServiceLevel"},
        {"AbandonedPercentageSlice", "AbandonedPercentageSlice"},
        {"InboundTotalInteractionsSlice", "InboundClosed"},
        {"OutboundTotalInteractionsSlice", "OutboundClosed"},
        {"InboundAbandonedInteractionsSlice", "InboundAbandoned"},
        {"OutboundAbandonedInteractionsSlice", "OutboundAbandoned"}};
    // Here the column and the indicator share one name. Many of these are the time sums and counts
    // that the averages divide, such as InboundAttentionTime over InboundAttended. Dropping one
    // makes GetCampaignSliceIndicatorId return an empty string for it.
    for (const char* own : {"OutOfHours",
                            "InboundPureBot",
                            "InboundAbandonTime",
                            "InboundAbandonedNotAnswered",
                            "InboundAttentionTime",
                            "InboundAttended",
                            "InboundAnswerTime",
                            "InboundAnswered",
                            "InboundBotTimeSum",
                            "OutboundBotTimeSum",
                            "InboundWithBot",
                            "OutboundWithBot",
                            "InboundDurationTimeSum",
                            "OutboundDurationTimeSum",
                            "InboundClosed",
                            "OutboundClosed",
                            "ReopenInboundClosed",
                            "ReopenOutboundClosed",
                            "InboundWithWrapUp",
                            "OutboundWithWrapUp",
                            "InboundWrapUpTimeSum",
                            "OutboundWrapUpTimeSum"})
      table[own] = own;
    return table;
  }();
  return ids;
}

// The direct slice columns, the two that add both directions, the derived
// indicators over a lapse and "ServiceLevelCount".
const std::unordered_set<std::string>& SliceFields() {
  static const std::unordered_set<std::string> fields = [] {
    // Names that need listing by hand. Most have no entry in SliceIndicatorIds, so the loop below
    // would not bring them in.
    std::unordered_set<std::string> set = {"TotalInteractionsSlice",
                                           "AbandonedInteractionsSlice",
                                           "AbandonedCount",
                                           "AttendedCount",
                                           "CanceledCount",
                                           "CreatedCount",
                                           "GhostCount",
                                           "OutOfHoursCount",
                                           "PureBotCount",
                                           "ServiceLevel",
                                           "AbandonedPercentageSlice",
                                           "AverageAbandonedTime",
                                           "AverageAttentionTime",
                                           "AverageBotTime",
                                           "AverageInboundTime",
                                           "AverageOutboundTime",
                                           "AverageWaitingTime",
                                           "AverageWrapUpTime",
                                           "ServiceLevelCount"};
    // Every indicator pair is a direct column, except the six that only the
    // derived and both-direction columns read.
    static const char* const notDirect[] = {"ServiceLevel",
                                            "AbandonedPercentageSlice",
                                            "InboundTotalInteractionsSlice",
                                            "OutboundTotalInteractionsSlice",
                                            "InboundAbandonedInteractionsSlice",
                                            "OutboundAbandonedInteractionsSlice"};
    // Taking the rest from the indicator table keeps the two in step: a pair added there becomes a
    // slice column without a second edit, unless it is named in notDirect. Iteration order is
    // unspecified, which does not matter when filling a set.
    for (const auto& pair : SliceIndicatorIds()) {
      bool direct = true;
      // The comparison is std::string against a C string, so it compares text, not pointers. One
      // match turns direct false for good: InboundTotalInteractionsSlice is left out, while
      // InboundCreatedCount differs from all the names and goes in.
      for (const char* name : notDirect) direct = direct && pair.first != name;
      if (direct) set.insert(pair.first);
    }
    return set;
  }();
  return fields;
}

}  // namespace

// Returns a reference, so the fallback is a static string too; a local one would dangle. Names
// must match exactly, including case.
const std::string& CCampaignView::GetCampaignValueType(const std::string& fieldName) {
  static const std::string stringType = QueryGrammar::kString;
  const auto& types = ValueTypes();
  auto found = types.find(fieldName);
  return found == types.end() ? stringType : found->second;
}

// The four counts here are the ones GetInteractionsCount adds up, and InboundOldestWaiting is the
// base of GetInboundOldestWaitingTime. The derived columns themselves, InteractionsCount and
// InboundOldestWaitingTime, give false.
bool CCampaignView::IsInteractionField(const std::string& fieldName) {
  static const std::unordered_set<std::string> fields = {
      "AssignedInteractionsCount", "ProcessFlowInteractionsCount", "QueuedInteractionsCount",
      "WaitingInteractionsCount", "InboundOldestWaiting"};
  return fields.count(fieldName) > 0;
}

// True for TotalInteractionsSlice but false for InboundTotalInteractionsSlice: the per-direction
// names behind the both-direction columns have an indicator, yet do not count as slice columns.
bool CCampaignView::IsSliceField(const std::string& fieldName) {
  return SliceFields().count(fieldName) > 0;
}

// These two have no indicator of their own, so GetCampaignSliceIndicatorId returns an empty string
// for them. Their indicators are listed under the same name prefixed with Inbound or Outbound, for
// instance OutboundAbandonedInteractionsSlice.
bool CCampaignView::IsCampaignSliceIndicatorBothDirections(const std::string& fieldName) {
  return fieldName == "TotalInteractionsSlice" || fieldName == "AbandonedInteractionsSlice";
}

// An empty result means that the column has no single indicator, so test for it before using the
// id. Both outcomes refer to static strings, and the reference can be kept.
const std::string& CCampaignView::GetCampaignSliceIndicatorId(const std::string& fieldName) {
  static const std::string none;
  const auto& ids = SliceIndicatorIds();
  auto found = ids.find(fieldName);
  return found == ids.end() ? none : found->second;
}

}  // namespace NTessaview
