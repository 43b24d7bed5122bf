/*
 * Answers engine requests on a loopback port, so that a client can be tested against known
 * replies. The server hands each request text to Answer, which parses it and replies by command
 * and process id. Requests other than process lookups are recorded as swaps, and m_mutex guards
 * that record and the indicators between the server's callback and the test.
 */
#include "fake_engine.h"

#include "testing/FreeLoopbackPort.h"

#include <chrono>
#include <thread>

namespace NTessaviewTest {

FakeEngine::FakeEngine(const std::string& cluster)
    : m_port(FreeLoopbackPort()), m_indicators(JSONObject::MakeObject()) {
  m_server = std::make_unique<NNetwork::CServer>(
      cluster, m_port,
      [this](const std::string& text, const std::string&, const NNetwork::ReplyFunction& reply,
             const NNetwork::RemainingTimeFunction&) { Answer(text, reply); },
      [](const std::string&) {}, nullptr);
  m_server->Start();
}

// Joins the server's workers before the records they write go.
FakeEngine::~FakeEngine() { m_server.reset(); }

std::vector<NServiceCall::Request> FakeEngine::Swaps() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_swaps;
}

void FakeEngine::SetIndicators(const JSONObject& indicators) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_indicators = indicators;
}

// Probes with a process lookup, which Answer does not record, so waiting leaves Swaps() unchanged.
// A failed call throws and is tried again after 20 ms.
bool FakeEngine::WaitUntilConnected(NOutboundEngineClient::COutboundEngineClient& client) {
  // Generous: the wait ends as soon as the engine answers.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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
    // The prefix test gives "idle@north" an empty process id, while "gamma@north" gets
    // "p-gamma@north".
    answer["processId"] = campaign.rfind("idle@", 0) == 0 ? "" : "p-" + campaign;
    reply(answer.Stringify());
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Recorded before any reply goes out, so a test that has its answer also finds the request in
  // Swaps().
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
