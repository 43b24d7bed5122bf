/*
 * Sends agent notifications to a service cluster. Servers are added first; a notification then
 * travels as one arguments object, and one member of the checked reply comes back.
 */
#include "NotificationsServiceClient.h"

namespace NNotificationsServiceClient {

CNotificationsServiceClient::CNotificationsServiceClient(const std::string& clusterID, const std::string& origin)
    : CServiceClient("CNotificationsServiceClient", clusterID, origin) {}

void CNotificationsServiceClient::AddKnownNotificationsService(const std::string& address, const std::string& port) {
  AddServer("AddKnownNotificationsService", address, port);
}

JSONObject CNotificationsServiceClient::SendAgentsNotification(const std::string& vcc, const JSONObject& agents,
                                                               const JSONObject& notification) {
  JSONObject arguments = JSONObject::MakeObject();
  arguments["vcc"] = vcc;
  arguments["agents"] = agents;
  arguments["notification"] = notification;
  arguments["clientAddress"] = ClientAddress();
  // The member is read only after CallChecked has accepted the reply; a refusal leaves as an
  // exception before that.
  return CallChecked("SendAgentsNotification", arguments)["notifiedAgents"];
}

}  // namespace NNotificationsServiceClient
