/*
 * Sends each request as a named command with a flat JSON object of text arguments, through the
 * base's CallChecked, which throws unless the reply's "result" is "OK". Typed answers are then
 * read from "value" by a CReplyReader, which gets the command name again for its errors, so the
 * two names in a member must agree. GetSupervisorData, GetWebhandlerInfo and AuthenticateUser hand
 * "value" back as JSON. The two login members also send the client address, and AuthenticateUser
 * alone rewrites the errors it passes on.
 */
#include "BrevantProxyClient.h"

#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "ReplyReading.h"

namespace NBrevantProxyClient {

namespace {

using Members = std::initializer_list<std::pair<const char*, const std::string&>>;

// Members holds references, not strings, so a list must be used up in the expression that writes
// it. Values should be std::string objects: a literal would be converted to a temporary that the
// pair's reference does not keep alive.
JSONObject Arguments(Members members) {
  JSONObject arguments = JSONObject::MakeObject();
  for (const auto& [name, value] : members) {
    arguments[name] = value;
  }
  return arguments;
}

// Every occurrence of `secret` in `text` masked.
std::string Masked(std::string text, const std::string& secret) {
  // An empty secret is found at every position, so the loop below would insert masks without end.
  if (secret.empty()) {
    return text;
  }
  // The search resumes 3 characters on, the length of the mask, so a mask is never searched again;
  // a secret of "*" would otherwise match its own mask forever. With "ab" in "xabab", the hit at 1
  // gives "x***ab", and the next search, from 4, gives "x******". Change the mask and the 3
  // together.
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace

CBrevantProxyClient::CBrevantProxyClient(const std::string& clusterID, const std::string& origin)
    : CServiceClient("CBrevantProxyClient", clusterID, origin) {}

void CBrevantProxyClient::AddKnownBrevantProxy(const std::string& address, const std::string& port) {
  AddServer("AddKnownBrevantProxy", address, port);
}

bool CBrevantProxyClient::IsEnabled(const std::string& vcc) {
  // The reply stays in a local for as long as the reader works on it. A missing "value" reads as
  // false.
  const JSONObject reply = CallChecked("IsEnabled", Arguments({{"vcc", vcc}}));
  return NServiceCall::CReplyReader("IsEnabled", reply).Flag("value");
}

JSONObject CBrevantProxyClient::GetSupervisorData(const std::string& vcc) {
  // No reader here, so the type of "value" is left for the caller to check. The result must be
  // returned by value, as the reply is a temporary that ends with this statement.
  return CallChecked("GetSupervisorData", Arguments({{"vcc", vcc}}))["value"];
}

JSONObject CBrevantProxyClient::GetWebhandlerInfo(const std::string& vcc) {
  return CallChecked("GetWebhandlerInfo", Arguments({{"vcc", vcc}}))["value"];
}

std::string CBrevantProxyClient::GetAsteriskIp(const std::string& vcc) {
  const JSONObject reply = CallChecked("GetAsteriskIp", Arguments({{"vcc", vcc}}));
  return NServiceCall::CReplyReader("GetAsteriskIp", reply).Text("value");
}

double CBrevantProxyClient::GetLoginDate(const std::string& vcc, const std::string& agentId) {
  const JSONObject reply = CallChecked("GetLoginDate", Arguments({{"vcc", vcc}, {"agentId", agentId}}));
  // The number is passed on without conversion. A missing "value" reads as 0, which the caller
  // cannot tell from a 0 that was sent.
  return NServiceCall::CReplyReader("GetLoginDate", reply).Number("value");
}

double CBrevantProxyClient::ChangeAgentState(const std::string& vcc, const std::string& agentId,
                                             const std::string& stateId) {
  const JSONObject reply =
      CallChecked("ChangeAgentState", Arguments({{"vcc", vcc}, {"agentId", agentId}, {"stateId", stateId}}));
  return NServiceCall::CReplyReader("ChangeAgentState", reply).Number("value");
}

double CBrevantProxyClient::LogoutAgent(const std::string& vcc, const std::string& agentId) {
  const JSONObject reply = CallChecked("LogoutAgent", Arguments({{"vcc", vcc}, {"agentId", agentId}}));
  return NServiceCall::CReplyReader("LogoutAgent", reply).Number("value");
}

bool CBrevantProxyClient::AreSameState(const std::string& vcc, const std::string& stateOne,
                                       const std::string& stateTwo) {
  // The service does the comparison: even two equal ids go out as a call.
  const JSONObject reply =
      CallChecked("AreSameState", Arguments({{"vcc", vcc}, {"stateOne", stateOne}, {"stateTwo", stateTwo}}));
  return NServiceCall::CReplyReader("AreSameState", reply).Flag("value");
}

void CBrevantProxyClient::LoginAgentFromToken(const std::string& vcc, const std::string& agentId,
                                              const std::string& token) {
  const std::string clientAddress = ClientAddress();
  // The reply is dropped: returning without an exception is the only sign of success.
  CallChecked("LoginAgentFromToken", Arguments({{"vcc", vcc}, {"agentId", agentId}, {"token", token},
                                                {"clientAddress", clientAddress}}));
}

JSONObject CBrevantProxyClient::AuthenticateUser(const std::string& vcc, const std::string& userId,
                                                 const std::string& password) {
  const std::string clientAddress = ClientAddress();
  // Whatever std::exception the call throws leaves as a std::runtime_error, so callers cannot tell
  // failures apart by type. The text is masked wherever the password occurs, not just where it was
  // echoed: a password of "a" turns the command name into "Authentic***teUser". Callers should
  // therefore show the text, not parse it.
  try {
    return CallChecked("AuthenticateUser", Arguments({{"vcc", vcc}, {"userId", userId}, {"password", password},
                                                      {"clientAddress", clientAddress}}))["value"];
  } catch (const std::exception& error) {
    // A service may echo what it was sent in its reason or in a broken reply.
    throw std::runtime_error(Masked(error.what(), password));
  }
}

std::string CBrevantProxyClient::DoPost(const std::string& vcc, const std::string& path, const std::string& body,
                                        const std::string& contentType, const std::string& serverRequestKey) {
  // The body travels as one JSON text member, whatever contentType says, and the answer comes back
  // as plain text. A refused command throws, so an empty result means that "value" was empty or
  // missing.
  const JSONObject reply =
      CallChecked("DoPost", Arguments({{"vcc", vcc}, {"path", path}, {"body", body}, {"contentType", contentType},
                                       {"serverRequestKey", serverRequestKey}}));
  return NServiceCall::CReplyReader("DoPost", reply).Text("value");
}

std::string CBrevantProxyClient::DoGet(const std::string& vcc, const std::string& path,
                                       const std::string& serverRequestKey) {
  const JSONObject reply =
      CallChecked("DoGet", Arguments({{"vcc", vcc}, {"path", path}, {"serverRequestKey", serverRequestKey}}));
  return NServiceCall::CReplyReader("DoGet", reply).Text("value");
}

// Here vcc comes after agent, while the members above take it first. All parameters are strings,
// so the compiler will not notice a swap.
bool CBrevantProxyClient::AddTimelineEvent(const std::string& timeline, const std::string& agent,
                                           const std::string& vcc, const std::string& event) {
  const JSONObject reply = CallChecked(
      "AddTimelineEvent", Arguments({{"timeline", timeline}, {"agent", agent}, {"vcc", vcc}, {"event", event}}));
  return NServiceCall::CReplyReader("AddTimelineEvent", reply).Flag("value");
}

bool CBrevantProxyClient::NewIncomingFromPackage(
    const std::string& interactionId, const std::string& processId, const std::string& packageId,
    const std::string& dnis, const std::string& campaign, const std::string& vcc, const std::string& callerId,
    const std::string& contactName, const std::string& trunkId, const std::string& trunkAreaCode,
    const std::string& trunkCountryCode, const std::string& type, const std::string& startTime) {
  // All thirteen values are sent, with startTime as text too; an empty one goes out as an empty
  // member and is not left out. Naming each value beside its parameter is what guards the long run
  // of strings against a mix-up.
  const JSONObject reply = CallChecked(
      "NewIncomingFromPackage",
      Arguments({{"interactionId", interactionId}, {"processId", processId}, {"packageId", packageId},
                 {"dnis", dnis}, {"campaign", campaign}, {"vcc", vcc}, {"callerId", callerId},
                 {"contactName", contactName}, {"trunkId", trunkId}, {"trunkAreaCode", trunkAreaCode},
                 {"trunkCountryCode", trunkCountryCode}, {"type", type}, {"startTime", startTime}}));
  return NServiceCall::CReplyReader("NewIncomingFromPackage", reply).Flag("value");
}

bool CBrevantProxyClient::UpdateInteraction(const std::string& interactionId, const std::string& campaign,
                                            const std::string& vcc, const std::string& state,
                                            const std::string& timeStamp, const std::string& agent) {
  // No member is optional: a caller changing only the state still sends the other five, empty or
  // not.
  const JSONObject reply = CallChecked(
      "UpdateInteraction", Arguments({{"interactionId", interactionId}, {"campaign", campaign}, {"vcc", vcc},
                                      {"state", state}, {"timeStamp", timeStamp}, {"agent", agent}}));
  return NServiceCall::CReplyReader("UpdateInteraction", reply).Flag("value");
}

}  // namespace NBrevantProxyClient
