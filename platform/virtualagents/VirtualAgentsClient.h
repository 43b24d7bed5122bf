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
  JSONObject ReleaseNodeResources(JSONObject& request) { return Call("ReleaseNodeResources", request); }
  JSONObject CheckNodeResourcesReleased(JSONObject& request) { return Call("CheckNodeResourcesReleased", request); }
  // Adds "clientAddress" (SetClientAddress's text) to the request when it has none.
  JSONObject OpenSession(JSONObject& request);
  JSONObject CloseSession(JSONObject& request) { return Call("CloseSession", request); }
  JSONObject HoldSession(JSONObject& request) { return Call("HoldSession", request); }
  JSONObject ResumeSession(JSONObject& request) { return Call("ResumeSession", request); }
  JSONObject SessionMethod(JSONObject& request) { return Call("SessionMethod", request); }
  JSONObject ListAgents(JSONObject& request) { return Call("ListAgents", request); }
};

}  // namespace NVirtualAgentsClient
