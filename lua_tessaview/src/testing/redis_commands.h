// Redis contents for tests, written as JSON: named sets of commands, each an
// array of argument texts. "${now}", "${now-90}" and "${now+2.5}" anywhere in
// an argument stand for the test's "now" (seconds since 1970) moved by that
// many seconds, so that timeline scores, kickout times and JSON members
// follow the clock the test runs with:
//
// {"agentLogin": [["HSET", "AgentService::Agent:ag1@v1", "Session", "s1"],
//                 ["ZADD", "AgentService::AgentTimeline:ag1@v1", "${now-60}",
//                  "{\"event\": \"AgentLogin\", \"timestamp\": ${now-60}}"]]}
#pragma once

#include <string>

#include "JSONObject.h"
#include "RedisTestServer.h"

namespace NTessaviewTest {

// The argument with every "${now...}" replaced; std::invalid_argument for a
// placeholder that does not parse.
std::string WithNow(const std::string& argument, double now);

// Runs the commands of one set on the server, in order.
void SeedRedis(RedisTestServer& server, const JSONObject& commands, double now);

// The fixture file, parsed.
JSONObject LoadRedisFixture(const std::string& path);

}  // namespace NTessaviewTest
