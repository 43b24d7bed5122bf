// heraldry in a host: notification threads outlive the Lua state that
// started them, and every notification of a burst reaches the service.

#include "Heraldry.h"

#include "lgPreloadHost.h"
#include "testing/ServicePeer.h"
#include "testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;

TEST(HeraldryHost, NotificationThreadsRunOnAfterTheirStateCloses) {
  NServiceCall::CServicePeer peer("heralds");
  peer.SetScript("SendAgentsNotification",
                 NServiceCall::PeerScript::Answer(R"({"result": "OK", "notifiedAgents": ["ann"]})").After(300ms));
  auto host = std::make_unique<CPreloadHost>("heraldry", LuaGate::Guarded<CHeraldry::OpenModule>);
  ASSERT_EQ("OK", host->Run("local herald = require('heraldry').Heraldry('heralds', 'host')\n"
                            "herald:AddKnownNotificationsService('127.0.0.1', " + peer.PortText() + ")\n"
                            "local deadline = os.time() + 60\n"  // connected in the background
                            "repeat local answer = herald:SendAgentsNotification('{\"vcc\": \"north\"}')\n"
                            "until type(answer) == 'table' or os.time() > deadline\n"
                            "for i = 1, 200 do\n"
                            "  assert(herald:SendAgentsNotification('{\"vcc\": \"north\", \"async\": true, "
                            "\"agents\": [\"ann\"], \"notification\": {\"n\": ' .. i .. '}}') == true)\n"
                            "end\n"
                            "return 'OK'"));
  host.reset();  // the state closes while the threads wait for their replies
  // 200 threads, each its own request: as long as they keep coming.
  ASSERT_TRUE(WaitWhileMoving([&] { return peer.Received("SendAgentsNotification").size() >= 201; },
                              [&] { return peer.Received("SendAgentsNotification").size(); }));
  // Each thread holds the process's client until it ends; the binding keeps
  // one more, and so does this test.
  const std::shared_ptr<CHeraldry::Client> client = CHeraldry::GetClient();
  ASSERT_TRUE(WaitWhileMoving([&] { return client.use_count() == 2; }, [&] { return client.use_count(); }));
  std::set<int> numbers;
  for (const NServiceCall::Request& request : peer.Received("SendAgentsNotification")) {
    if (!request.arguments["notification"].IsNull()) numbers.insert(request.arguments["notification"]["n"].toInt());
  }
  EXPECT_EQ(200u, numbers.size());
}

}  // namespace
