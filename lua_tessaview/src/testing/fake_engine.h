// An outbound engine node of a cluster for tests. Processes by
// campaign key: "idle@<vcc>" has none, every other campaign the process
// "p-<campaign key>". "p-alpha@north" answers swaps with an error,
// "p-beta@north" with an empty object, the others with "OK" and the
// indicators set here. Every swap request is recorded.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Network.h"
#include "OutboundEngineClient.h"
#include "ServiceCall.h"

namespace NTessaviewTest {

class FakeEngine {
public:
  explicit FakeEngine(const std::string& cluster = "dialers");
  ~FakeEngine();

  int Port() const { return m_port; }
  std::vector<NServiceCall::Request> Swaps();
  void SetIndicators(const JSONObject& indicators);
  // Waits until the client reaches this engine; false after 5 seconds.
  static bool WaitUntilConnected(NOutboundEngineClient::COutboundEngineClient& client);

private:
  void Answer(const std::string& text, const NNetwork::ReplyFunction& reply);

  uint16_t m_port;
  std::unique_ptr<NNetwork::CServer> m_server;
  std::mutex m_mutex;
  std::vector<NServiceCall::Request> m_swaps;
  JSONObject m_indicators;
};

}  // namespace NTessaviewTest
