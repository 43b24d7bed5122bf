/*
 * Names the service for its CServiceClient base and forwards to that base, completing one field of
 * a session request on the way.
 */
#include "VirtualAgentsClient.h"

namespace NVirtualAgentsClient {

CVirtualAgentsClient::CVirtualAgentsClient(const std::string& clusterID, const std::string& origin)
    : CServiceClient("CVirtualAgentsClient", clusterID, origin) {}

void CVirtualAgentsClient::AddKnownVirtualAgents(const std::string& address, const std::string& port) {
  AddServer("AddKnownVirtualAgents", address, port);
}

JSONText CVirtualAgentsClient::OpenSession(JSONObject& request) {
  // A caller's own address wins, and a non-object request goes on untouched.
  if (request.GetType() == JSONObject::JST_OBJ && !request.Exists("clientAddress")) {
    request["clientAddress"] = ClientAddress();
  }
  return CallText("OpenSession", request);
}

}  // namespace NVirtualAgentsClient
