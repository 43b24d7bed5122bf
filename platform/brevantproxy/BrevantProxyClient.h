// Client of the Brevant proxy cluster over the service-call convention
// (platform/servicecall/PROTOCOL.md; the commands in PROTOCOL.md here). Every
// member but the two address members sends the command of its own name and
// throws "<command>: <reason>" unless the reply's "result" is "OK"; the answer
// stands in the reply's "value". All calls are safe from several threads.
#pragma once

#include <string>

#include "JSONObject.h"
#include "ServiceClient.h"

namespace NBrevantProxyClient {

class CBrevantProxyClient : public NServiceCall::CServiceClient {
public:
  CBrevantProxyClient(const std::string& clusterID, const std::string& origin);

  // SetClientAddress (of the base): the address sent as "clientAddress" with
  // agent logins and user authentications.
  // Adds a proxy server; known ones stay. `port` is decimal text.
  void AddKnownBrevantProxy(const std::string& address, const std::string& port);

  bool IsEnabled(const std::string& vcc);
  JSONObject GetSupervisorData(const std::string& vcc);
  JSONObject GetWebhandlerInfo(const std::string& vcc);
  std::string GetAsteriskIp(const std::string& vcc);
  // Dates are seconds since the epoch.
  double GetLoginDate(const std::string& vcc, const std::string& agentId);
  double ChangeAgentState(const std::string& vcc, const std::string& agentId, const std::string& stateId);
  double LogoutAgent(const std::string& vcc, const std::string& agentId);
  bool AreSameState(const std::string& vcc, const std::string& stateOne, const std::string& stateTwo);
  void LoginAgentFromToken(const std::string& vcc, const std::string& agentId, const std::string& token);
  // The password never appears in the text of a failure.
  JSONObject AuthenticateUser(const std::string& vcc, const std::string& userId, const std::string& password);
  // The response body of a request on `path`, any bytes.
  std::string DoPost(const std::string& vcc, const std::string& path, const std::string& body,
                     const std::string& contentType, const std::string& serverRequestKey);
  std::string DoGet(const std::string& vcc, const std::string& path, const std::string& serverRequestKey);
  bool AddTimelineEvent(const std::string& timeline, const std::string& agent, const std::string& vcc,
                        const std::string& event);
  bool NewIncomingFromPackage(const std::string& interactionId, const std::string& processId,
                              const std::string& packageId, const std::string& dnis, const std::string& campaign,
                              const std::string& vcc, const std::string& callerId, const std::string& contactName,
                              const std::string& trunkId, const std::string& trunkAreaCode,
                              const std::string& trunkCountryCode, const std::string& type,
                              const std::string& startTime);
  bool UpdateInteraction(const std::string& interactionId, const std::string& campaign, const std::string& vcc,
                         const std::string& state, const std::string& timeStamp, const std::string& agent);
};

}  // namespace NBrevantProxyClient
