// The 58 Lua methods of "IRAgentLink", in the order of its method table: the
// cluster-level DiscoverIRs and OnProxyDown, the 55 agent operations below,
// and the raw SendCommand. Keys, argument orders and flags are what the
// routers expect, odd ones included ("interactionId" of the Facebook posts,
// "screen_name", "agentID", "protocol", "contact").
#include "AgentCommands.h"
#include "AgentIRLink.h"

#include <array>
#include <utility>

namespace IRLink {

namespace {

// Positions count from 2, as 1 is the object itself, so letter i of the row's kind string, counted
// from 0, describes position i + 2. A position must lie within that string, because ReadArguments
// sizes its vector from it: "ttttf" gives 7 slots, with 6 the last usable position.
constexpr CField A(const char* key, int argument) { return {key, From::Argument, argument}; }
// Request id supplied by the Lua caller. A row that sends a command carries either this or kNoRid,
// never both.
constexpr CField Rid(int argument) { return {"RID", From::Argument, argument}; }
// The value comes from IRProtocol::SetRequestId, not from this key or position. The key must still
// be non-null, because a null key ends the field loop.
constexpr CField kNoRid = {"RID", From::NoRequestId, 0};
// The key is left out, not sent as false, when the flag is not set. An absent or nil 'f' argument
// counts as not set.
constexpr CField IfSet(const char* key, int argument) { return {key, From::FlagIfSet, argument}; }
// The constant is encoded in the From value, since CField has no slot for it. MarkSpam and
// MarkNotSpam share the command "SpamTrain" and differ only in this field.
constexpr CField Const(const char* key, bool value) { return {key, value ? From::True : From::False, 0}; }
// Needs an argument of kind 't', because BuildCommand parses its text. The key is sent even when
// parsing fails.
constexpr CField Parsed(const char* key, int argument) { return {key, From::ParsedText, argument}; }

// Must stay different from kTimeoutArgument, which is -2 and makes TimeoutOf look for the 'o'
// letter instead. For GetAccountsStatus, "to" has it at index 1, so the time-out is read from
// position 3. A row using kTimeoutArgument must therefore contain an 'o'.
const int kWait = -1;      // no time-out
const int kBounded = 15;   // reporting and group commands

// Not for rows of kind Text or TextOrNil: ResultOfReply looks their member up by name in the
// reply.
constexpr const char* kNoMember = nullptr;  // no text result

// The columns follow the fields of CCommandRow. A null proxy type is taken from the position after
// it, 5 in the two queue rows; the label rows leave that 0, as SendLabelCommand finds the type
// itself and needs the interaction id at position 2. Stub rows can hold nulls because RunCommand
// returns before using them. The field list ends at a null key, so a row may fill at most 11 of
// its 12 slots; MailSend fills exactly 11.
constexpr CCommandRow kRows[] = {
    // Interaction queue, state and annotation.
    {"InteractionGetFromQueue", "ttttf", "InteractionGetFromQueue", nullptr, 5,
     {A("interactionID", 3), A("agentAtVCC", 4), Rid(2), IfSet("fromTakeNextBest", 6)}, kWait,
     Result::ReplyTable, kNoMember},
    {"InteractionGetFromQueueBotInteraction", "ttttf", "InteractionGetFromQueueBotInteraction", nullptr, 5,
     {A("interactionID", 3), A("agentAtVCC", 4), Rid(2), IfSet("fromTakeNextBest", 6)}, kWait,
     Result::ReplyTable, kNoMember},
    {"InteractionArchive", "ttvt", "InteractionArchive", "AGENT", 0,
     {A("interactionID", 2), A("agentAtVCC", 3), A("wrapupData", 4), A("comment", 5), kNoRid}, kWait,
     Result::Boolean, kNoMember},
    {"InteractionRearchive", "t", "STRearchiveInteraction", "STATETEST", 0, {A("interactionID", 2), kNoRid},
     kWait, Result::Boolean, kNoMember},
    {"InteractionEventRead", "ttbv", "InteractionEventRead", "AGENT", 0,
     {A("interactionID", 2), A("agentAtVCC", 3), A("readMark", 4), A("eventsRead", 5), kNoRid}, kWait,
     Result::Boolean, kNoMember},
    {"CommentInteraction", "tttt", "CommentInteraction", "AGENT", 0,
     {A("interactionID", 3), A("agentAtVCC", 4), A("comment", 5), Rid(2)}, kWait, Result::Boolean, kNoMember},
    {"SetCommentsAsRead", "ttt", "SetCommentsAsRead", "AGENT", 0,
     {A("interactionID", 3), A("agentAtVCC", 4), Rid(2)}, kWait, Result::ReplyTable, kNoMember},
    {"SetInteractionContact", "ttt", "SetInteractionContact", "AGENT", 0,
     {A("interactionID", 2), A("contactID", 3), A("contactName", 4), kNoRid}, kWait, Result::Boolean, kNoMember},
    {"RemoveContactConflict", "tt", "RemoveInteractionContactConflict", "AGENT", 0,
     {A("interactionID", 2), Rid(3)}, kWait, Result::Boolean, kNoMember},
    {"MarkFirstResponseDate", "t", "MarkFirstResponseDate", "AGENT", 0, {A("interactionID", 2), kNoRid}, kWait,
     Result::Boolean, kNoMember},
    // The proxy type of the label commands is the interaction's own type.
    {"AddInteractionLabel", "ttt", "AddInteractionLabel", nullptr, 0,
     {A("interactionID", 2), A("labelID", 3), Parsed("labelInfo", 4), kNoRid}, kWait, Result::Label, kNoMember},
    {"RemoveInteractionLabel", "tt", "RemoveInteractionLabel", nullptr, 0,
     {A("interactionID", 2), A("labelID", 3), kNoRid}, kWait, Result::Label, kNoMember},
    {"GetAccountsStatus", "to", "GetAccountsStatus", "AGENT", 0, {A("campaignList", 2), kNoRid},
     kTimeoutArgument, Result::TextOrNil, "statuses"},

    // Calls.
    {"CallCreate", "tttt", "CreateOutgoing", "CALL", 0,
     {A("interactionID", 2), A("agentID", 3), A("campaignAtVCC", 4), A("number", 5), kNoRid}, kWait,
     Result::ReplyTable, kNoMember},
    {"CallTransfer", "tt", nullptr, nullptr, 0, {}, kWait, Result::Stub, kNoMember},
    {"CallRequeue", "tt", nullptr, nullptr, 0, {}, kWait, Result::Stub, kNoMember},
    {"CallAddParty", "tt", nullptr, nullptr, 0, {}, kWait, Result::Stub, kNoMember},
    {"CallCommitAttendedTransfer", "t", "CommitAttendedTransfer", "CALL", 0, {A("interactionID", 2), kNoRid},
     kWait, Result::ReplyTable, kNoMember},
    {"CallCancelAttendedTransfer", "t", "CancelAttendedTransfer", "CALL", 0, {A("interactionID", 2), kNoRid},
     kWait, Result::ReplyTable, kNoMember},
    {"CallCloseAgentLeg", "tt", "CloseAgentLeg", "CALL", 0, {A("interactionID", 2), A("agentID", 3), kNoRid},
     kWait, Result::ReplyTable, kNoMember},
    {"StartRecord", "t", "StartRecord", "CALL", 0, {A("interactionID", 2), kNoRid}, kWait, Result::ReplyTable,
     kNoMember},
    {"StopRecord", "t", "StopRecord", "CALL", 0, {A("interactionID", 2), kNoRid}, kWait, Result::ReplyTable,
     kNoMember},
    {"Hold", "t", "HoldCall", "CALL", 0, {A("interactionID", 2), kNoRid}, kWait, Result::ReplyTable, kNoMember},
    {"Unhold", "t", "UnholdCall", "CALL", 0, {A("interactionID", 2), kNoRid}, kWait, Result::ReplyTable,
     kNoMember},

    // Mail and instant messages: subject, body and attachments come before
    // cc and bcc among the arguments, after them in the command.
    {"MailSend", "ttttttttttt", "SendOutMail", "MAIL", 0,
     {A("interactionID", 2), A("campaignAtVCC", 3), A("agentAtVCC", 4), A("from", 5), A("to", 6), A("cc", 10),
      A("bcc", 11), A("subject", 7), A("body", 8), A("attachments", 9), Rid(12)},
     kWait, Result::ReplyTable, kNoMember},
    {"IMCreateOutgoing", "tttttt", "CreateOutgoing", "IM", 0,
     {A("interactionID", 2), A("campaignAtVCC", 3), A("agentAtVCC", 6), A("protocol", 4), A("contact", 7),
      A("buddy", 5), kNoRid},
     kWait, Result::ReplyTable, kNoMember},
    {"IMAcceptFriend", "ttt", nullptr, nullptr, 0, {}, kWait, Result::Stub, kNoMember},
    {"IMAddFriend", "ttt", nullptr, nullptr, 0, {}, kWait, Result::Stub, kNoMember},
    {"IMSendFile", "tt", nullptr, nullptr, 0, {}, kWait, Result::Stub, kNoMember},

    // Facebook.
    {"FacebookCreate", "ttttttt", "CreateOutgoing", "FACEBOOK", 0,
     {A("interactionID", 2), A("campaignAtVCC", 3), A("agentAtVCC", 4), A("account", 5), A("destination", 6),
      A("destinationType", 7), A("destinationName", 8), kNoRid},
     kWait, Result::ReplyTable, kNoMember},
    {"FBSetStatus", "ttt", "SetStatus", "FACEBOOK", 0,
     {A("campaignAtVCC", 2), A("account", 3), A("status", 4), kNoRid}, kWait, Result::Boolean, kNoMember},
    {"FBCreatePost", "tttttttt", "CreatePost", "FACEBOOK", 0,
     {A("fake_event_id", 2), A("interactionId", 3), A("campaignAtVCC", 4), A("account", 5), A("agentAtVCC", 6),
      A("destination", 7), A("post", 8), Rid(9)},
     kWait, Result::ReplyTable, kNoMember},
    {"FBLikeObject", "ttttttbt", "LikeObject", "FACEBOOK", 0,
     {A("fake_event_id", 2), A("interactionId", 3), A("campaignAtVCC", 4), A("account", 5), A("page", 6),
      A("objectId", 7), A("like", 8), Rid(9)},
     kWait, Result::Boolean, kNoMember},
    {"FBPublishPhoto", "tttt", "PublishPhoto", "FACEBOOK", 0,
     {A("campaignAtVCC", 2), A("account", 3), A("albumId", 4), A("photoId", 5), kNoRid}, kWait, Result::Boolean,
     kNoMember},
    {"FacebookGetPages", "tt", "GetAccountPages", "FACEBOOK", 0, {A("campaignAtVCC", 2), A("account", 3), kNoRid},
     kWait, Result::TextOrNil, "pages"},
    {"FBGetFriendData", "ttt", "GetFriendData", "FACEBOOK", 0,
     {A("campaignAtVCC", 2), A("account", 3), A("friendId", 4), kNoRid}, kWait, Result::FriendData, kNoMember},

    // Twitter.
    {"TwitterDM", "ttttttt", "SendDirectMessage", "TWITTER", 0,
     {A("interactionID", 2), A("campaignAtVCC", 3), A("agentAtVCC", 4), A("account", 5), A("targetUser", 6),
      A("targetUserId", 7), A("message", 8), kNoRid},
     kWait, Result::ReplyTable, kNoMember},
    {"TwitterDMFromTweet", "tttttttt", "SendDirectMessageFromTweet", "TWITTER", 0,
     {A("interactionID", 2), A("campaignAtVCC", 3), A("agentAtVCC", 4), A("account", 5), A("targetUser", 6),
      A("targetUserId", 7), A("message", 8), A("tweet", 9), kNoRid},
     kWait, Result::ReplyTable, kNoMember},
    {"TwitterGetUser", "ttt", "GetUserInfo", "TWITTER", 0,
     {A("campaignAtVCC", 3), A("account", 4), A("screen_name", 2), kNoRid}, kWait, Result::ReplyTable, kNoMember},
    {"TwitterCreate", "ttttttt", "CreateOutgoing", "TWITTER", 0,
     {A("interactionID", 2), A("campaignAtVCC", 3), A("agentAtVCC", 4), A("account", 5), A("destination", 6),
      A("parentInteractionId", 7), Rid(8)},
     kWait, Result::ReplyTable, kNoMember},
    {"TwitterShowRelationship", "tttt", "ShowRelationship", "TWITTER", 0,
     {A("campaignAtVCC", 2), A("account", 3), A("to_account", 4), Rid(5)}, kWait, Result::Text, "relationship"},
    {"Tweet", "tttttt", "TweetStatus", "TWITTER", 0,
     {A("interactionID", 2), A("campaignAtVCC", 3), A("agentAtVCC", 4), A("account", 5), A("status", 6),
      A("attachment_url", 7), kNoRid},
     kWait, Result::ReplyTable, kNoMember},
    {"ReTweet", "ttttt", "Retweet", "TWITTER", 0,
     {A("interactionID", 2), A("campaignAtVCC", 3), A("agentAtVCC", 4), A("account", 5), A("tweet_id", 6), kNoRid},
     kWait, Result::ReplyTable, kNoMember},
    {"ReplyTweet", "ttttttt", "ReplyTweet", "TWITTER", 0,
     {A("interactionID", 2), A("campaignAtVCC", 3), A("agentAtVCC", 4), A("tweet_id", 7), A("account", 5),
      A("status", 6), A("exclude_reply_user_ids", 8), kNoRid},
     kWait, Result::ReplyTable, kNoMember},
    {"TwitterFollow", "ttt", "FollowUser", "TWITTER", 0,
     {A("campaignAtVCC", 2), A("account", 3), A("userId", 4), kNoRid}, kWait, Result::ReplyTable, kNoMember},
    {"TwitterUnFollow", "ttt", "UnFollowUser", "TWITTER", 0,
     {A("campaignAtVCC", 2), A("account", 3), A("userId", 4), kNoRid}, kWait, Result::ReplyTable, kNoMember},
    {"TwitterBlockExists", "ttt", "BlockExists", "TWITTER", 0,
     {A("campaignAtVCC", 2), A("account", 3), A("userId", 4), kNoRid}, kWait, Result::ReplyTable, kNoMember},
    {"TwitterBlockUser", "ttt", "BlockUser", "TWITTER", 0,
     {A("campaignAtVCC", 2), A("account", 3), A("userId", 4), kNoRid}, kWait, Result::ReplyTable, kNoMember},
    {"TwitterUnBlockUser", "ttt", "UnBlockUser", "TWITTER", 0,
     {A("campaignAtVCC", 2), A("account", 3), A("userId", 4), kNoRid}, kWait, Result::ReplyTable, kNoMember},

    // Spam.
    {"MarkSpam", "v", "SpamTrain", "MAIL", 0, {Const("isSpam", true), A("interactionIDs", 2), kNoRid}, kWait,
     Result::ReplyTable, kNoMember},
    {"MarkNotSpam", "v", "SpamTrain", "MAIL", 0, {Const("isSpam", false), A("interactionIDs", 2), kNoRid}, kWait,
     Result::ReplyTable, kNoMember},
    {"DeleteSpam", "v", "DestroySpamInteractions", "AGENT", 0, {A("interactionIDs", 2), kNoRid}, kWait,
     Result::ReplyTable, kNoMember},

    // Reporting data and interaction groups.
    {"SetDataForReporting", "ttv", "SetDataForReporting", "CHIRPO", 0,
     {A("interactionID", 2), A("dataType", 3), A("data", 4), kNoRid}, kBounded, Result::ReplyTable, kNoMember},
    {"AddInteractionsToGroup", "tvtt", "AddInteractionsToGroup", "AGENT", 0,
     {A("interactions", 3), A("groupId", 4), A("vcc", 5), Rid(2)}, kBounded, Result::ReplyTable, kNoMember},
    {"RemoveInteractionsFromGroup", "tvtt", "RemoveInteractionsFromGroup", "AGENT", 0,
     {A("interactions", 3), A("groupId", 4), A("vcc", 5), Rid(2)}, kBounded, Result::ReplyTable, kNoMember},
};

constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];
// Stops the build when a row is added or lost without this number being changed too. The 55 rows,
// DiscoverIRs, OnProxyDown and SendCommand make the 58 Lua methods.
static_assert(kRowCount == 55, "the agent operations of IRAgentLink");

typedef CAgentIRLink::RegType RegType;

// An entry holds a name and a member function pointer, with no room for a row number, so each row
// gets its own instantiation RunRow<I>. The 4 extra places are for the three methods outside the
// rows and the closing null pair: 55 + 4 = 59 entries.
template <std::size_t... I>
constexpr std::array<RegType, kRowCount + 4> MakeMethods(std::index_sequence<I...>) {
  return {{{"DiscoverIRs", &CAgentIRLink::DiscoverIRs},
           {"OnProxyDown", &CAgentIRLink::OnProxyDown},
           {kRows[I].method, &CAgentIRLink::RunRow<I>}...,
           {"SendCommand", &CAgentIRLink::SendGenericCommand},
           {nullptr, nullptr}}};
}

// Needs static storage, because CAgentIRLink::methods keeps a bare pointer into it.
constexpr std::array<RegType, kRowCount + 4> s_methods = MakeMethods(std::make_index_sequence<kRowCount>());

}  // namespace

// A view of kRows, not a copy, valid for the whole run. Index 0 is InteractionGetFromQueue, not
// DiscoverIRs.
CCommandTable CommandTable() { return {kRows, kRowCount}; }

// Defined here and not in the header because it needs kRows, which only this file can see. Taking
// its address in MakeMethods instantiates it for each row.
template <std::size_t Row>
int CAgentIRLink::RunRow(lua_State* L) {
  // RunCommand reads all arguments first, so a bad one raises a Lua error before anything is sent.
  // A Stub row then answers true at once; the others go through impl::Run, which turns a
  // std::exception into the row's failure answer.
  return RunCommand(L, kRows[Row]);
}

// A pointer, where getters and setters are arrays, because the entries are generated into a
// std::array. The length is not carried along, so the null pair is the only mark of the end.
const CAgentIRLink::RegType* const CAgentIRLink::methods = s_methods.data();

}  // namespace IRLink
