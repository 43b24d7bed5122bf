/*
 * Passes a client's commands to its CCaller with the current time-out and logs a failure before
 * the exception goes on. Call and CallText run through Logged; CallChecked builds on Call and then
 * tests the reply's result. Settings may change while calls run: the time-out is atomic, and the
 * address and the logger each have a mutex.
 */
#include "ServiceClient.h"

#include <stdexcept>

namespace NServiceCall {

namespace {

// The length test comes before std::stoi, which therefore cannot overflow: five digits give at
// most 99999. "65535" passes; "0", "65536" and "+80" do not.
bool IsPortText(const std::string& port) {
  return !port.empty() && port.size() <= 5 &&
         port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) >= 1 &&
         std::stoi(port) <= 65535;
}

}  // namespace

CServiceClient::CServiceClient(const char* name, const std::string& clusterID,
                               const std::string& origin)
    : m_name(name), m_caller(clusterID, origin) {}

void CServiceClient::SetLogger(const NLibQuillet2Cpp::CLogger& logger) {
  auto copy = std::make_shared<NLibQuillet2Cpp::CLogger>(logger);
  std::lock_guard<std::mutex> lock(m_loggerMutex);
  m_logger = copy;
}

void CServiceClient::SetTimeout(int seconds) { m_timeout = seconds; }

bool CServiceClient::HasServers() const { return m_caller.HasServers(); }

void CServiceClient::AddServer(const char* member, const std::string& address,
                               const std::string& port) {
  if (address.empty() || !IsPortText(port)) {
    throw std::invalid_argument(std::string(member) + ": invalid address '" + address + ":" +
                                port + "'");
  }
  m_caller.AddServer(NNetwork::Endpoint(address, port));
}

void CServiceClient::SetClientAddress(const std::string& address) {
  std::lock_guard<std::mutex> lock(m_addressMutex);
  m_clientAddress = address;
}

std::string CServiceClient::ClientAddress() const {
  std::lock_guard<std::mutex> lock(m_addressMutex);
  return m_clientAddress;
}

template <class Work>
auto CServiceClient::Logged(Work call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::exception& error) {
    // The lock covers only the copying of the pointer. The copy keeps this logger alive while it
    // writes, even if SetLogger replaces it meanwhile.
    std::shared_ptr<NLibQuillet2Cpp::CLogger> logger;
    {
      std::lock_guard<std::mutex> lock(m_loggerMutex);
      logger = m_logger;
    }
    if (logger) {
      logger->Warning("[%s] %s", m_name, error.what());
    }
    throw;
  }
}

JSONObject CServiceClient::Call(const std::string& command, const JSONObject& arguments) {
  return Logged([&] { return m_caller.Call(command, arguments, m_timeout); });
}

JSONText CServiceClient::CallText(const std::string& command, const JSONObject& arguments) {
  return Logged([&] { return m_caller.CallText(command, arguments, m_timeout); });
}

JSONObject CServiceClient::CallChecked(const std::string& command, const JSONObject& arguments) {
  JSONObject reply = Call(command, arguments);
  // Outside Logged, so an error result sent by the service is thrown without a warning in the log.
  CheckResult(command, reply);
  return reply;
}

}  // namespace NServiceCall
