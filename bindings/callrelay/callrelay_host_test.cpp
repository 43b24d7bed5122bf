// callrelay in a host: what the Lua surface hands the one client (the lists
// in their order, the node's address) and the one Info line of the process.

#include "Callrelay.h"

#include "QuilletCaptureTest.h"
#include "lgPreloadHost.h"

#include <gtest/gtest.h>

namespace {

class CallrelayHost : public QuilletCaptureTest {};

TEST_F(CallrelayHost, TheClientGetsTheListsInOrderAndLogsOneLine) {
  CPreloadHost host("callrelay", LuaGate::Guarded<CCallrelay::OpenModule>);
  // The second object, with its own cluster and origin, is dropped at once; it is there to prove
  // that it neither replaces the client nor logs. The chunk returns nothing, hence the expected
  // empty string.
  ASSERT_EQ("", host.Run("local callrelay = require 'callrelay'\n"
                         "relay = callrelay.Callrelay('telephony', 'host')\n"
                         "callrelay.Callrelay('elsewhere', 'other')\n"
                         "relay:ConfigureTimeClient({{host = 't1', port = 9001}, {host = 't2', port = 9002},"
                         " {host = 't3', port = 9003}})\n"
                         "relay:ConfigureCassandra({{host = 'c1', port = 9160}})\n"
                         "relay:SetClientAddress('10.1.2.3')"));
  // Fetched without any Lua object, this is the same client the script configured through relay.
  const auto client = CCallrelay::GetClient();
  const JSONObject::JSONArray servers = client->GetTimeServers();
  ASSERT_EQ(3u, servers.size());
  // For i = 0 this expects host "t1" and port 9001, for i = 2 "t3" and 9003, so a reordered list
  // fails.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("t" + std::to_string(i + 1), servers[i]["host"].toString());
    EXPECT_EQ(9001 + i, servers[i]["port"].toInt64());
  }
  ASSERT_EQ(1u, client->GetCassandraNodes().size());
  EXPECT_EQ("10.1.2.3", client->GetClientAddress());

  // A refused list leaves the previous one.
  EXPECT_EQ("error: ConfigureTimeClient: a node needs a \"host\" text and a \"port\" number, not {\"host\":\"t4\"}",
            host.Run("relay:ConfigureTimeClient({{host = 't4'}})"));
  EXPECT_EQ(3u, client->GetTimeServers().size());

  std::size_t lines = 0;
  for (const Quillet::Record& record : m_records) {
    // rfind from position 0 can match only at position 0, which makes this a starts-with test;
    // records of other origin are not counted.
    if (record.message.rfind("[CCallrelay::InitializeClient]", 0) == 0) {
      ++lines;
      EXPECT_EQ("[CCallrelay::InitializeClient] client initialized with cluster telephony and origin host",
                record.message);
      EXPECT_EQ(Quillet::LEVEL_INFO, record.level);
    }
  }
  EXPECT_EQ(1u, lines);
}

}  // namespace
