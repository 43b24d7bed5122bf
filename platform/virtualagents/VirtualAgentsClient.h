// Client of the virtual agents service cluster over the service-call
// convention (platform/servicecall/PROTOCOL.md; the commands in PROTOCOL.md
// here): sessions with automated agents. Every failure is a std::exception
// whose text can be shown to a script. All calls are safe from several
// threads at once.
#pragma once

#include <string>

#include "JSONObject.h"
#include "ServiceClient.h"

namespace NVirtualAgentsClient {

class CVirtualAgentsClient : public NServiceCall::CServiceClient {
public:
  CVirtualAgentsClient(const std::string& clusterID, const std::string& origin);

  // Adds a virtual agents server; known ones stay. `port` is decimal text
  // (std::invalid_argument otherwise).
  void AddKnownVirtualAgents(const std::string& address, const std::string& port);

  // Commands that send the request as their arguments and give the reply
  // object as it came, also when its "result" is not "OK". Only a transport
  // fault throws.
  JSONText ReleaseNodeResources(JSONObject& request) { return CallText("ReleaseNodeResources", request); }
  JSONText CheckNodeResourcesReleased(JSONObject& request) { return CallText("CheckNodeResourcesReleased", request); }
  // Adds "clientAddress" (SetClientAddress's text) to the request when it has none.
  JSONText OpenSession(JSONObject& request);
  JSONText CloseSession(JSONObject& request) { return CallText("CloseSession", request); }
  JSONText HoldSession(JSONObject& request) { return CallText("HoldSession", request); }
  JSONText ResumeSession(JSONObject& request) { return CallText("ResumeSession", request); }
  JSONText SessionMethod(JSONObject& request) { return CallText("SessionMethod", request); }
  JSONText ListAgents(JSONObject& request) { return CallText("ListAgents", request); }
};

}  // namespace NVirtualAgentsClient
