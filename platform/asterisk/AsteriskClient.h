// Client of the Asterisk service cluster over the service-call convention
// (platform/servicecall/PROTOCOL.md; the commands in PROTOCOL.md here). The
// service manages the contact centre's Asterisk servers through their manager
// interface (AMI). Every failure is a std::exception whose text can be shown
// to a script. All calls are safe from several threads at once.
#pragma once

#include <string>

#include "JSONObject.h"
#include "ServiceClient.h"

namespace NAsteriskClient {

class CAsteriskClient : public NServiceCall::CServiceClient {
public:
  CAsteriskClient(const std::string& clusterID, const std::string& origin);

  // Adds a server of the service (reached through the telephony proxy);
  // known ones stay. `port` is decimal text (std::invalid_argument otherwise).
  void AddKnownTelephonyProxy(const std::string& address, const std::string& port);

  // Commands that send the request as their arguments and give the reply
  // object as it came, also when its "result" is not "OK": the caller reads
  // it. Only a transport fault throws.
  JSONText AmiAction(JSONObject& request) { return CallText("AmiAction", request); }
  JSONText AmiTestConnection(JSONObject& request) { return CallText("AmiTestConnection", request); }
  JSONText AmiUpdateGlobalConfiguration(JSONObject& request) { return CallText("AmiUpdateGlobalConfiguration", request); }
  JSONText AmiStoreTrunk(JSONObject& request) { return CallText("AmiStoreTrunk", request); }
  JSONText AmiDeleteTrunk(JSONObject& request) { return CallText("AmiDeleteTrunk", request); }
  JSONText AmiValidateDialplanContext(JSONObject& request) { return CallText("AmiValidateDialplanContext", request); }
  JSONText AmiStoreDialplanContext(JSONObject& request) { return CallText("AmiStoreDialplanContext", request); }
  JSONText AmiDeleteDialplanContext(JSONObject& request) { return CallText("AmiDeleteDialplanContext", request); }
  JSONText AmiSendConsoleCommand(JSONObject& request) { return CallText("AmiSendConsoleCommand", request); }
  JSONText AmiGetConfigurationFile(JSONObject& request) { return CallText("AmiGetConfigurationFile", request); }
};

}  // namespace NAsteriskClient
