// Client of the telephony proxy cluster over the service-call convention
// (platform/servicecall/PROTOCOL.md; each command named as its member): phone
// validation, dialling numbers, outbound information and call placing. Every
// failure is a std::exception whose text can be shown to a script. All calls
// are safe from several threads at once, also while proxies are being added.
#pragma once

#include <mutex>
#include <string>

#include "JSONObject.h"
#include "ServiceClient.h"

namespace NTelephonyProxyClient {

class CTelephonyProxyClient : public NServiceCall::CServiceClient {
public:
  CTelephonyProxyClient(const std::string& clusterID, const std::string& origin);

  // The address of this node, sent as "clientAddress" with every call placed
  // (MakeCall, MakeCallToPackages) whose request names none, so the proxy
  // knows where the call's events go. std::invalid_argument when empty.
  void SetClientAddress(const std::string& ip);
  std::string GetClientAddress() const;

  // Adds a telephony proxy server; known ones stay. std::invalid_argument for
  // an empty address or a port that is not decimal text from 1 to 65535.
  void AddKnownTelephonyProxy(const std::string& address, const std::string& port);

  // The Cassandra nodes and the cluster time servers of the contact centre
  // ({"host": text, "port": number} each, in the order given). The proxies
  // read both themselves, so the client only keeps the lists for whoever
  // asks. std::invalid_argument "<member>: a node needs ..." for an entry of
  // another form, and then the previous list stays.
  void ConfigureCassandra(const JSONObject::JSONArray& nodes);
  void ConfigureTimeClient(const JSONObject::JSONArray& servers);
  JSONObject::JSONArray GetCassandraNodes() const;
  JSONObject::JSONArray GetTimeServers() const;

  // Commands that send the request as their arguments and give the reply
  // object as it came, also when its "result" is not "OK": the caller reads
  // it. Only a transport fault throws.
  JSONText ValidatePhone(const JSONObject& request) { return CallText("ValidatePhone", request); }
  JSONText DialingNumber(const JSONObject& request) { return CallText("DialingNumber", request); }
  JSONText GetOutboundInfo(const JSONObject& request) { return CallText("GetOutboundInfo", request); }
  JSONText MakeCallToPackages(const JSONObject& request);
  JSONText MakeCall(const JSONObject& request);
  JSONText ResetFailsMonitor(const JSONObject& request) { return CallText("ResetFailsMonitor", request); }
  JSONText ReleaseNodeResources(JSONObject& request) { return CallText("ReleaseNodeResources", request); }
  JSONText CheckNodeResourcesReleased(JSONObject& request) { return CallText("CheckNodeResourcesReleased", request); }

private:
  JSONText PlaceCall(const char* command, const JSONObject& request);

  mutable std::mutex m_mutex;
  std::string m_clientAddress;            // guarded by m_mutex
  JSONObject::JSONArray m_cassandraNodes;  // guarded by m_mutex
  JSONObject::JSONArray m_timeServers;     // guarded by m_mutex
};

}  // namespace NTelephonyProxyClient
