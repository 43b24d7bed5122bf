#include "fake_engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace NTessaviewTest {

namespace {

uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

FakeEngine::FakeEngine(const std::string& cluster) : m_port(FreePort()), m_indicators(JSONObject::MakeObject()) {
  m_server = std::make_unique<NNetwork::CServer>(
      cluster, m_port,
      [this](const std::string& text, const std::string&, const NNetwork::ReplyFunction& reply,
             const NNetwork::RemainingTimeFunction&) { Answer(text, reply); },
      [](const std::string&) {}, nullptr);
  m_server->Start();
}

FakeEngine::~FakeEngine() { m_server->StopService(); }

std::vector<NServiceCall::Request> FakeEngine::Swaps() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_swaps;
}

void FakeEngine::SetIndicators(const JSONObject& indicators) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_indicators = indicators;
}

bool FakeEngine::WaitUntilConnected(NOutboundEngineClient::COutboundEngineClient& client) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      client.GetCampaignProcessId("north", "probe@north");
      return true;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

void FakeEngine::Answer(const std::string& text, const NNetwork::ReplyFunction& reply) {
  NServiceCall::Request request = NServiceCall::Request::Parse(text);
  if (request.command == "GetCampaignProcessId") {
    const std::string campaign = request.arguments["campaign"].toString();
    JSONObject answer = JSONObject::MakeObject();
    answer["result"] = "OK";
    answer["processId"] = campaign.rfind("idle@", 0) == 0 ? "" : "p-" + campaign;
    reply(answer.Stringify());
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_swaps.push_back(request);
  const std::string process = request.arguments["processId"].toString();
  if (process == "p-alpha@north") {
    reply(NServiceCall::MakeErrorReply("FAILED", "no such process").Stringify());
  } else if (process == "p-beta@north") {
    reply("{}");
  } else {
    JSONObject answer = JSONObject::MakeObject();
    answer["result"] = "OK";
    answer["indicators"] = m_indicators;
    reply(answer.Stringify());
  }
}

}  // namespace NTessaviewTest
