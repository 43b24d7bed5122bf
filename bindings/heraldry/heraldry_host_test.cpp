// heraldry in a host: notification threads outlive the Lua state that
// started them, and every notification of a burst reaches the service.

#include "Heraldry.h"

#include "lgPreloadHost.h"
#include "testing/ServicePeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits up to 20 s for `count` requests of the command.
bool WaitForRequests(NServiceCall::CServicePeer& peer, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (peer.Received("SendAgentsNotification").size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(HeraldryHost, NotificationThreadsRunOnAfterTheirStateCloses) {
  NServiceCall::CServicePeer peer("heralds");
  peer.SetScript("SendAgentsNotification",
                 NServiceCall::PeerScript::Answer(R"({"result": "OK", "notifiedAgents": ["ann"]})").After(300ms));
  auto host = std::make_unique<CPreloadHost>("heraldry", LuaGate::Guarded<CHeraldry::OpenModule>);
  ASSERT_EQ("OK", host->Run("local herald = require('heraldry').Heraldry('heralds', 'host')\n"
                            "herald:AddKnownNotificationsService('127.0.0.1', " + peer.PortText() + ")\n"
                            "local deadline = os.time() + 10\n"  // connected in the background
                            "repeat local answer = herald:SendAgentsNotification('{\"vcc\": \"north\"}')\n"
                            "until type(answer) == 'table' or os.time() > deadline\n"
                            "for i = 1, 200 do\n"
                            "  assert(herald:SendAgentsNotification('{\"vcc\": \"north\", \"async\": true, "
                            "\"agents\": [\"ann\"], \"notification\": {\"n\": ' .. i .. '}}') == true)\n"
                            "end\n"
                            "return 'OK'"));
  host.reset();  // the state closes while the threads wait for their replies
  ASSERT_TRUE(WaitForRequests(peer, 201));
  std::this_thread::sleep_for(600ms);  // the replies reach the threads, which end
  std::set<int> numbers;
  for (const NServiceCall::Request& request : peer.Received("SendAgentsNotification")) {
    if (!request.arguments["notification"].IsNull()) numbers.insert(request.arguments["notification"]["n"].toInt());
  }
  EXPECT_EQ(200u, numbers.size());
}

}  // namespace
