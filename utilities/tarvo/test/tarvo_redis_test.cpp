// The Redis lock around runs, against a real redis-server: the first
// "redis_data" fixes the server (a bad one is AddTask's error), a held lock
// skips a counted run, and a run with Redis gone is logged and the cycle
// goes on. The tests run in file order: the first needs no pool yet.
#include "HttpPeer.h"
#include "QuilletCaptureTest.h"
#include "RedisController.h"
#include "RedisTestServer.h"
#include "TarvoTestState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace std::chrono;
using TarvoTest::CHttpPeer;

namespace {

class TarvoRedisTest : public QuilletCaptureTest {
protected:
  static void SetUpTestSuite() { s_redis = std::make_unique<RedisTestServer>("tarvo-secret"); }
  static void TearDownTestSuite() { s_redis.reset(); }
  void SetUp() override {
    QuilletCaptureTest::SetUp();
    ASSERT_TRUE(m_state.loaded);
    s_redis->Run({"FLUSHALL"});
  }
  void TearDown() override {
    m_state.Close();
    QuilletCaptureTest::TearDown();
  }
  void UseTestServer() {
    CRedisController::GetInstance()->Configure("127.0.0.1", s_redis->Port(), s_redis->Password());
  }
  std::string Add(const std::string& id, const std::string& redis, const std::string& rest) {
    return m_state.Eval("tarvo.AddTask({url = '" + m_peer.Url("/" + id) + "', method = 'GET', id = '" +
                        id + "', redis_data = {" + redis + "}, " + rest + "})");
  }
  std::string RedisData(int port, const std::string& lock) {
    return "host = '127.0.0.1', port = " + std::to_string(port) + ", lock_name = '" + lock +
           "', lock_timeout = 30, pwd = '" + s_redis->Password() + "'";
  }

  static inline std::unique_ptr<RedisTestServer> s_redis;
  CHttpPeer m_peer;
  CTarvoState m_state;
};

TEST_F(TarvoRedisTest, FirstRedisDataFixesTheServer) {
  ASSERT_FALSE(CRedisController::GetInstance()->GetRedisPool());
  EXPECT_EQ("error: Couldn't configure Redis for task 'bad': CppRedis::Pool: invalid port '70000'",
            Add("bad", RedisData(70000, "l"), "due_in = 60, times = 1"));
  // Nothing was created: the id is free and no pool exists.
  EXPECT_FALSE(CRedisController::GetInstance()->GetRedisPool());
  ASSERT_EQ("", Add("bad", RedisData(0, "l"), "due_in = 60, times = 1"));
  ASSERT_EQ(6377, CRedisController::GetInstance()->GetRedisPool()->GetPort());
  // A later task naming another server still locks on the first one.
  ASSERT_EQ("", Add("second", RedisData(s_redis->Port(), "l"), "due_in = 60, times = 1"));
  EXPECT_EQ(6377, CRedisController::GetInstance()->GetRedisPool()->GetPort());
}

TEST_F(TarvoRedisTest, HeldLockSkipsACountedRunAndAFreeLockIsReleased) {
  UseTestServer();
  s_redis->Run({"SET", "Tarvo.lock:held", "someone-else"});
  ASSERT_EQ("", Add("skipped", RedisData(s_redis->Port(), "held"), "due_in = 0, times = 2"));
  ASSERT_EQ("", Add("runs", RedisData(s_redis->Port(), "free"), "due_in = 0, times = 2"));
  // Each task leaves, and a run's lock is released, before its run is logged as done.
  ASSERT_TRUE(WaitForLogged("Done executing task Id: 'skipped'", 2));
  ASSERT_TRUE(WaitForLogged("Done executing task Id: 'runs'", 2));
  for (const auto& request : m_peer.Requests()) EXPECT_EQ("/runs", request.path);
  EXPECT_EQ(2u, CountLogged("Can't get redislock name: 'held', task id: 'skipped'"));
  // Both counted runs are used: the id is free again.
  EXPECT_EQ("", m_state.Eval("tarvo.CancelTask('skipped')"));
  EXPECT_EQ(0u, CountLogged("Canceling task 'skipped'"));
  EXPECT_EQ("someone-else", s_redis->Run({"GET", "Tarvo.lock:held"}));
  EXPECT_EQ("0", s_redis->Run({"EXISTS", "Tarvo.lock:free"}));
}

TEST_F(TarvoRedisTest, RedisDownIsLoggedAndTheCycleGoesOn) {
  CRedisController::GetInstance()->Configure("127.0.0.1", 1, "");
  ASSERT_EQ("", Add("down", RedisData(1, "l"), "due_in = 0, times = 2"));
  ASSERT_EQ("", m_state.Eval("tarvo.AddTask({url = '" + m_peer.Url("/plain") +
                             "', method = 'GET', id = 'plain', due_in = 0, times = 1})"));
  ASSERT_TRUE(m_peer.WaitForRequests(1, seconds(30)));
  ASSERT_TRUE(WaitForLogged("Done executing task Id: 'down'", 2));
  size_t errors = 0;
  for (const auto& record : Records())
    errors += record.level == Quillet::LEVEL_ERROR &&
              record.message.find("Task Id: 'down' failed") != std::string::npos;
  EXPECT_EQ(2u, errors);
  EXPECT_EQ(2u, CountLogged("Done executing task Id: 'down'"));
}

}  // namespace
