// Client of the notifications service cluster over the service-call
// convention (platform/servicecall/PROTOCOL.md; the command in PROTOCOL.md
// here). Every failure is a std::exception whose text can be shown to a
// script. All calls are safe from several threads at once.
#pragma once

#include <string>

#include "JSONObject.h"
#include "ServiceClient.h"

namespace NNotificationsServiceClient {

class CNotificationsServiceClient : public NServiceCall::CServiceClient {
public:
  CNotificationsServiceClient(const std::string& clusterID, const std::string& origin);

  // Adds a notifications server; known ones stay. `port` is decimal text
  // (std::invalid_argument otherwise).
  void AddKnownNotificationsService(const std::string& address, const std::string& port);

  // Notifies the agents of a VCC; the service's "notifiedAgents" back.
  // Throws "SendAgentsNotification: <reason>" unless the service says "OK".
  JSONObject SendAgentsNotification(const std::string& vcc, const JSONObject& agents,
                                    const JSONObject& notification);
};

}  // namespace NNotificationsServiceClient
