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
  JSONObject AmiAction(JSONObject& request) { return Call("AmiAction", request); }
  JSONObject AmiTestConnection(JSONObject& request) { return Call("AmiTestConnection", request); }
  JSONObject AmiUpdateGlobalConfiguration(JSONObject& request) { return Call("AmiUpdateGlobalConfiguration", request); }
  JSONObject AmiStoreTrunk(JSONObject& request) { return Call("AmiStoreTrunk", request); }
  JSONObject AmiDeleteTrunk(JSONObject& request) { return Call("AmiDeleteTrunk", request); }
  JSONObject AmiValidateDialplanContext(JSONObject& request) { return Call("AmiValidateDialplanContext", request); }
  JSONObject AmiStoreDialplanContext(JSONObject& request) { return Call("AmiStoreDialplanContext", request); }
  JSONObject AmiDeleteDialplanContext(JSONObject& request) { return Call("AmiDeleteDialplanContext", request); }
  JSONObject AmiSendConsoleCommand(JSONObject& request) { return Call("AmiSendConsoleCommand", request); }
  JSONObject AmiGetConfigurationFile(JSONObject& request) { return Call("AmiGetConfigurationFile", request); }
};

}  // namespace NAsteriskClient
