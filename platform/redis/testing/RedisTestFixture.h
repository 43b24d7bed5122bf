// Two real Redis servers with different passwords (the main and the agent
// server of the supervisor store), started once per test suite and emptied
// before each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Pool.h"
#include "RedisTestServer.h"

// For servers that answer: only a hang should end a wait for them, however
// loaded the machine.
inline CppRedis::Timeouts PatientTimeouts() {
  CppRedis::Timeouts timeouts;
  timeouts.connect = std::chrono::seconds(60);
  timeouts.command = std::chrono::seconds(60);
  return timeouts;
}

class RedisServersTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_main = std::make_unique<RedisTestServer>("main-secret");
    s_agent = std::make_unique<RedisTestServer>("agent \"secret\" two");
  }
  static void TearDownTestSuite() {
    s_main.reset();
    s_agent.reset();
  }
  void SetUp() override {
    s_main->Run({"FLUSHALL"});
    s_agent->Run({"FLUSHALL"});
  }

  static inline std::unique_ptr<RedisTestServer> s_main;
  static inline std::unique_ptr<RedisTestServer> s_agent;
};
