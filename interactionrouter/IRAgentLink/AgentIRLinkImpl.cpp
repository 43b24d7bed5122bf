#include "AgentIRLink.h"

#include "IRProtocol.h"

namespace IRLink {

CAgentIRLink::impl::impl(const std::string& clusterId)
    : m_agentIRClient(GetClusterClient(clusterId)) {}

JSONObject CAgentIRLink::impl::SendCommand(const JSONObject& command, int timeout) {
  const bool async = command.Exists("async") && command["async"].toBool();
  const std::string text = command.Stringify(true);
  if (async) {
    m_agentIRClient->Send(text, timeout, NNetwork::UserReplyFunction());
    return IRProtocol::MakeResult(IRProtocol::kOK);
  }
  const NNetwork::UserReply reply = m_agentIRClient->Send(text, timeout);
  if (!reply.success) return JSONObject::Null;
  return JSONObject::StaticParse(reply.response);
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
