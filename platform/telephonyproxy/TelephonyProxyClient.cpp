/*
 * Client of the telephony proxies that also keeps this node's address and two server lists. The
 * settings share one mutex, and each getter returns a copy taken under it. MakeCall and
 * MakeCallToPackages both go through PlaceCall, which fills in the node's address before handing
 * the command to the base class's CallText.
 */
#include "TelephonyProxyClient.h"

#include <stdexcept>

namespace NTelephonyProxyClient {

namespace {

// Throws unless every entry is {"host": non-empty text, "port": 1..65535}.
void CheckNodes(const char* member, const JSONObject::JSONArray& nodes) {
  // An empty list passes, and the Configure members then use it to clear what was kept.
  for (const auto& node : nodes) {
    const JSONObject& host = node["host"];
    const JSONObject& port = node["port"];
    const bool hostOk = host.GetType() == JSONObject::JST_STRING && !host.toString().empty();
    // The type is tested before the value is read, so a port given as the text "5060" is refused,
    // as are 0 and 65536.
    const bool portOk = port.GetType() == JSONObject::JST_INT && port.toInt64() >= 1 &&
                        port.toInt64() <= 65535;
    if (!hostOk || !portOk) {
      throw std::invalid_argument(std::string(member) + ": a node needs a \"host\" text and a "
                                  "\"port\" number, not " + node.Stringify());
    }
  }
}

}  // namespace

CTelephonyProxyClient::CTelephonyProxyClient(const std::string& clusterID,
                                             const std::string& origin)
    : CServiceClient("CTelephonyProxyClient", clusterID, origin) {}

void CTelephonyProxyClient::SetClientAddress(const std::string& ip) {
  // Refused because PlaceCall reads an empty address as none set.
  if (ip.empty()) throw std::invalid_argument("SetClientAddress: the address is empty");
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clientAddress = ip;
}

std::string CTelephonyProxyClient::GetClientAddress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_clientAddress;
}

void CTelephonyProxyClient::AddKnownTelephonyProxy(const std::string& address,
                                                   const std::string& port) {
  AddServer("AddKnownTelephonyProxy", address, port);
}

void CTelephonyProxyClient::ConfigureCassandra(const JSONObject::JSONArray& nodes) {
  // Checked before anything is assigned, so one bad entry leaves the previous list whole. The
  // check works on the argument alone and needs no lock.
  CheckNodes("ConfigureCassandra", nodes);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cassandraNodes = nodes;
}

void CTelephonyProxyClient::ConfigureTimeClient(const JSONObject::JSONArray& servers) {
  CheckNodes("ConfigureTimeClient", servers);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Replaces the whole list; entries are not merged with earlier ones.
  m_timeServers = servers;
}

JSONObject::JSONArray CTelephonyProxyClient::GetCassandraNodes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cassandraNodes;
}

JSONObject::JSONArray CTelephonyProxyClient::GetTimeServers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_timeServers;
}

JSONText CTelephonyProxyClient::MakeCallToPackages(const JSONObject& request) {
  return PlaceCall("MakeCallToPackages", request);
}

JSONText CTelephonyProxyClient::MakeCall(const JSONObject& request) {
  return PlaceCall("MakeCall", request);
}

JSONText CTelephonyProxyClient::PlaceCall(const char* command, const JSONObject& request) {
  // Taken through the getter, so the mutex is free again before the request is sent and a slow
  // proxy does not block the setters.
  const std::string address = GetClientAddress();
  // The request goes out unchanged when no address is set, when it is not an object that could
  // take the member, or when it names its own clientAddress. A null clientAddress counts as none
  // and is filled in.
  if (address.empty() || request.GetType() != JSONObject::JST_OBJ ||
      !request["clientAddress"].IsNull()) {
    return CallText(command, request);
  }
  JSONObject arguments = request;
  arguments["clientAddress"] = address;
  return CallText(command, arguments);
}

}  // namespace NTelephonyProxyClient
