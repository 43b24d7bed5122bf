/*
 * Sends an agent's JSON commands through the network client it shares with other links of the same
 * cluster id. Send keeps a router's reply as raw text, and SendCommand parses that text for
 * callers such as OnProxyDown that must look inside it. DiscoverIRs goes to the process-wide
 * registry instead, so its addresses also reach the clients of other cluster ids.
 */
#include "AgentIRLink.h"

#include "IRProtocol.h"

namespace IRLink {

CAgentIRLink::impl::impl(const std::string& clusterId)
    : m_agentIRClient(GetClusterClient(clusterId)) {}

CLinkResult CAgentIRLink::impl::Send(const JSONObject& command, int timeout) {
  const bool async = command.Exists("async") && command["async"].toBool();
  const std::string text = command.Stringify(true);
  if (async) {
    // The OK below is made here without looking at any reply, so it does not show that a router
    // accepted the command.
    m_agentIRClient->Send(text, timeout, NNetwork::UserReplyFunction());
    return IRProtocol::MakeResult(IRProtocol::kOK);
  }
  NNetwork::UserReply reply = m_agentIRClient->Send(text, timeout);
  // A failed send becomes a null value with isText false, so SendCommand skips the parse and IsOK
  // gives false.
  if (!reply.success) return JSONObject::Null;
  CLinkResult result;
  result.isText = true;
  result.text = std::move(reply.response);
  return result;
}

JSONObject CAgentIRLink::impl::SendCommand(const JSONObject& command, int timeout) {
  CLinkResult reply = Send(command, timeout);
  return reply.isText ? JSONObject::StaticParse(reply.text) : std::move(reply.value);
}

void CAgentIRLink::impl::DiscoverIRs(const JSONObject& list) {
  std::vector<std::string> addresses;
  for (size_t i = 0; i < list.Size(); ++i) addresses.push_back(list[static_cast<int>(i)].toString());
  IRLink::DiscoverIRs(addresses);
}

bool CAgentIRLink::impl::OnProxyDown(const std::string& proxyType, const std::string& proxyIP,
                                     int proxyPort, int timeout) {
  JSONObject command = IRProtocol::MakeCommand("OnProxyDown", proxyType);
  command["proxyIP"] = proxyIP;
  command["proxyPort"] = proxyPort;
  return IRProtocol::IsOK(SendCommand(command, timeout));
}

}  // namespace IRLink
