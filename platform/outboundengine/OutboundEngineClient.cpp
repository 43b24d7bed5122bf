/*
 * Builds the arguments of the outbound engine lookups, sends them through the base class and takes
 * one member out of each reply. The lookups go through CallChecked, which throws for a refused
 * reply, while SwapSupervisorIndicators uses Call and leaves the result to its caller. The
 * Cassandra list stands apart from this traffic: it is only stored and copied out, under m_mutex.
 */
#include "OutboundEngineClient.h"

#include <stdexcept>

namespace NOutboundEngineClient {

namespace {

// The type is tested first, so the number is read only from an integer. 9160 passes; 0, 65536 and
// the text "9160" do not.
bool IsPort(const JSONObject& value) {
  return value.GetType() == JSONObject::JST_INT && value.toInt64() >= 1 &&
         value.toInt64() <= 65535;
}

// The text member of a lookup's reply; "" when it is absent or null.
std::string TextMember(const std::string& command, const JSONObject& reply, const char* name) {
  const JSONObject& member = reply[name];
  if (member.IsNull()) {
    return "";
  }
  // A number is refused, not converted: {"processId": 7} throws where "7" would be returned.
  if (member.GetType() != JSONObject::JST_STRING) {
    throw std::runtime_error(command + ": the reply's \"" + name + "\" is no text");
  }
  return member.toString();
}

// The pairs refer to the caller's strings, so the list must be used up within the call and not
// kept.
JSONObject Arguments(std::initializer_list<std::pair<const char*, const std::string&>> members) {
  JSONObject arguments = JSONObject::MakeObject();
  for (const auto& [name, value] : members) {
    arguments[name] = value;
  }
  return arguments;
}

}  // namespace

COutboundEngineClient::COutboundEngineClient(const std::string& clusterID,
                                             const std::string& origin)
    : CServiceClient("COutboundEngineClient", clusterID, origin) {}

void COutboundEngineClient::ConfigureCassandra(const JSONObject::JSONArray& nodes) {
  // Every node is checked before the lock is taken and the list replaced, so a bad second node
  // cannot leave half a list behind.
  for (const auto& node : nodes) {
    if (node["host"].GetType() != JSONObject::JST_STRING || node["host"].toString().empty() ||
        !IsPort(node["port"])) {
      throw std::invalid_argument("ConfigureCassandra: a node needs a \"host\" text and a "
                                  "\"port\" number, not " + node.Stringify());
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cassandraNodes = nodes;
}

JSONObject::JSONArray COutboundEngineClient::GetCassandraNodes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The copy is made before the lock is released, so the caller's list is not touched by a later
  // ConfigureCassandra.
  return m_cassandraNodes;
}

void COutboundEngineClient::AddKnownOutboundEngine(const std::string& address,
                                                   const std::string& port) {
  AddServer("AddKnownOutboundEngine", address, port);
}

bool COutboundEngineClient::HasKnownOutboundEngines() const { return HasServers(); }

std::string COutboundEngineClient::GetCampaignProcessId(const std::string& vcc,
                                                        const std::string& campaign) {
  // One name serves both the request and the error text, so a wrong reply is reported under the
  // command that was sent.
  const char* command = "GetCampaignProcessId";
  JSONObject reply = CallChecked(command, Arguments({{"vcc", vcc}, {"campaign", campaign}}));
  return TextMember(command, reply, "processId");
}

std::string COutboundEngineClient::GetProcessCampaignId(const std::string& vcc,
                                                        const std::string& processId) {
  const char* command = "GetProcessCampaignId";
  JSONObject reply = CallChecked(command, Arguments({{"vcc", vcc}, {"processId", processId}}));
  return TextMember(command, reply, "campaignId");
}

JSONObject COutboundEngineClient::GetVccCampaignProcesses(const std::string& vcc) {
  return CallChecked("GetVccCampaignProcesses", Arguments({{"vcc", vcc}}))["processes"];
}

JSONObject::JSONArray COutboundEngineClient::GetCampaignBatches(const std::string& vcc,
                                                                const std::string& campaign) {
  const char* command = "GetCampaignBatches";
  JSONObject reply = CallChecked(command, Arguments({{"vcc", vcc}, {"campaign", campaign}}));
  const JSONObject& batches = reply["batches"];
  // An absent or null member passes this test and goes on to toArray(); an object such as {"id":
  // "b1"} throws.
  if (!batches.IsNull() && batches.GetType() != JSONObject::JST_ARRAY) {
    throw std::runtime_error(std::string(command) + ": the reply's \"batches\" is no array");
  }
  return batches.toArray();
}

JSONObject COutboundEngineClient::GetCampaignBatch(const std::string& vcc,
                                                   const std::string& campaign,
                                                   const std::string& batchId) {
  return CallChecked("GetCampaignBatch",
                     Arguments({{"vcc", vcc}, {"campaign", campaign}, {"batchId", batchId}}))["batch"];
}

JSONObject COutboundEngineClient::SwapSupervisorIndicators(const JSONObject& request) {
  // Call does not look at "result", so a "FAILED" reply comes back as an object with its reason.
  return Call("SwapSupervisorIndicators", request);
}

}  // namespace NOutboundEngineClient
