#include "OutboundEngineClient.h"

#include <stdexcept>

namespace NOutboundEngineClient {

namespace {

bool IsPort(const JSONObject& value) {
  return value.GetType() == JSONObject::JST_INT && value.toInt64() >= 1 &&
         value.toInt64() <= 65535;
}

bool IsPortText(const std::string& port) {
  return !port.empty() && port.size() <= 5 &&
         port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) >= 1 &&
         std::stoi(port) <= 65535;
}

}  // namespace

COutboundEngineClient::COutboundEngineClient(const std::string& clusterID,
                                             const std::string& origin)
    : m_caller(clusterID, origin) {}

void COutboundEngineClient::SetLogger(const NLibQuillet2Cpp::CLogger& logger) {
  auto copy = std::make_shared<NLibQuillet2Cpp::CLogger>(logger);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_logger = copy;
}

void COutboundEngineClient::ConfigureCassandra(const JSONObject::JSONArray& nodes) {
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
  return m_cassandraNodes;
}

void COutboundEngineClient::AddKnownOutboundEngine(const std::string& address,
                                                   const std::string& port) {
  if (address.empty() || !IsPortText(port)) {
    throw std::invalid_argument("AddKnownOutboundEngine: invalid address '" + address + ":" +
                                port + "'");
  }
  m_caller.AddServer(NNetwork::Endpoint(address, port));
}

bool COutboundEngineClient::HasKnownOutboundEngines() const { return m_caller.HasServers(); }

void COutboundEngineClient::SetTimeout(int seconds) { m_timeout = seconds; }

JSONObject COutboundEngineClient::Call(const std::string& command, const JSONObject& arguments) {
  try {
    return m_caller.Call(command, arguments, m_timeout);
  } catch (const std::exception& error) {
    std::shared_ptr<NLibQuillet2Cpp::CLogger> logger;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      logger = m_logger;
    }
    if (logger) {
      logger->Warning("[COutboundEngineClient] %s", error.what());
    }
    throw;
  }
}

std::string COutboundEngineClient::GetCampaignProcessId(const std::string& vcc,
                                                        const std::string& campaign) {
  JSONObject arguments = JSONObject::MakeObject();
  arguments["vcc"] = vcc;
  arguments["campaign"] = campaign;
  JSONObject reply = Call("GetCampaignProcessId", arguments);
  NServiceCall::CheckResult("GetCampaignProcessId", reply);
  const JSONObject& processId = reply["processId"];
  if (processId.IsNull()) {
    return "";
  }
  if (processId.GetType() != JSONObject::JST_STRING) {
    throw std::runtime_error("GetCampaignProcessId: the reply's \"processId\" is no text");
  }
  return processId.toString();
}

JSONObject COutboundEngineClient::SwapSupervisorIndicators(const JSONObject& request) {
  return Call("SwapSupervisorIndicators", request);
}

}  // namespace NOutboundEngineClient
