// Shared set-up of the realtime phase tests: the Redis fixture file, pools on
// the test servers, and reads of the figures the model shows only to Lua.
#pragma once

#include <cmath>
#include <ctime>
#include <string>

#include "CppRedis.h"
#include "RedisTestFixture.h"
#include "campaign.h"
#include "redis_commands.h"

namespace NTessaviewTest {

using NTessaview::CCampaign;
using NTessaview::CTimeZone;

inline const JSONObject& RealtimeRedisFixture() {
  static const JSONObject fixture =
      LoadRedisFixture(std::string(TESSAVIEW_FIXTURE_DIR) + "/realtime_redis.json");
  return fixture;
}

inline CppRedis::Pool::Ptr PoolOn(RedisTestServer& server) {
  return CppRedis::Pool::Create("127.0.0.1", server.PortText(), server.Password());
}

// Whole seconds, so that the expected truncations are easy to state.
inline double TestNow() { return static_cast<double>(std::time(nullptr)); }

// One figure of a CInteractions as Lua sees it: `direction` is "inbound" or
// "outbound"; a missing field reads -1. With `workgroup` the workgroup sums
// of that one workgroup are included.
double InteractionsField(const CCampaign::CInteractions& interactions, const std::string& direction,
                         const std::string& field, const std::string& workgroup = "");

}  // namespace NTessaviewTest
