// The chat module loaded by a host: several Lua states, on several threads,
// over one process-wide chat environment, and the last unload with users
// still logged in. Run under AddressSanitizer with leak checking.

#include "ChatPeer.h"
#include "JSONObject.h"
#include "lgHostState.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

class ParlonaHost : public ::testing::Test {
protected:
  // Requests wait a minute for their answers: only a hang should fail them.
  std::string Configure(LuaHostState& state) {
    return state.Run("parlona = require 'parlona'; return parlona.Configure({server = '127.0.0.1', port = " +
                     std::to_string(m_peer.Port()) + ", timeout = 60000})");
  }

  ChatTest::CChatPeer m_peer;
};

TEST_F(ParlonaHost, BindsAUserFromASecondStateOnAnotherThread) {
  LuaHostState first;
  ASSERT_EQ("true", Configure(first));
  ASSERT_EQ("agent1@vcc1", first.Run("user = assert(parlona.Login('agent1', 'vcc1')); return user.id"));

  std::string bound, queued, relogin, closed;
  std::thread other([&] {
    LuaHostState second;
    bound = second.Run("parlona = require 'parlona'; twin = assert(parlona.BindUser('agent1@vcc1')); return twin.id");
    ASSERT_TRUE(m_peer.SendEvent("OnConnect", "token-agent1@vcc1", "s1", JSONObject::MakeObject()));
    queued = second.Run("local events = twin:GetMessages(60000); return #events, events[1].message, events[1].session_id");
    relogin = second.Run("return parlona.Login('agent1', 'vcc1')");
    second.Close();
    closed = "yes";
  });
  other.join();
  EXPECT_EQ("agent1@vcc1", bound);
  EXPECT_EQ("1,OnConnect,s1", queued);
  EXPECT_EQ("nil,user 'agent1@vcc1' is already logged in", relogin);
  EXPECT_EQ("yes", closed);
  // The first state still works after the second one closed; the event went
  // to the one queue of that id, which the second state drained.
  EXPECT_EQ("s1", first.Run("return user.sessions.s1.id"));
  EXPECT_EQ("nil", first.Run("return user:GetMessages(0)"));
}

TEST_F(ParlonaHost, LoadsTwiceAndUnloadsWithAUserLoggedIn) {
  {
    LuaHostState first;
    LuaHostState second;
    ASSERT_EQ("true", Configure(first));
    ASSERT_EQ("true", Configure(second));  // already configured: changes nothing
    ASSERT_EQ("agent2@vcc1", second.Run("local u = assert(parlona.Login('agent2', 'vcc1')); return u.id"));
    first.Close();
    // One state still has the module: the environment and the user stay.
    EXPECT_EQ("agent2@vcc1", second.Run("collectgarbage(); return parlona.BindUser('agent2@vcc1').id"));
  }
  // The last unload dropped the chat server, which logged its user out.
  EXPECT_TRUE(m_peer.WaitForRequests(1, "rmvuser"));

  // Loaded again after a full unload, the module starts from the beginning.
  LuaHostState again;
  EXPECT_EQ("error: Chat library was not properly initialized",
            again.Run("parlona = require 'parlona'; return parlona.GetUsers()"));
  ASSERT_EQ("true", Configure(again));
  EXPECT_EQ("agent2@vcc1", again.Run("return assert(parlona.Login('agent2', 'vcc1')).id"));
  EXPECT_EQ(2u, m_peer.Connections());
}

// Events keep arriving while the last state closes; the User object that
// outlives the module's sentinel keeps the server and queues it uses.
TEST_F(ParlonaHost, UnloadsWhileEventsArrive) {
  std::atomic<bool> done{false};
  std::thread flood;
  {
    LuaHostState state;
    ASSERT_EQ("true", Configure(state));
    ASSERT_EQ("agent3@vcc1", state.Run("user = assert(parlona.Login('agent3', 'vcc1')); return user.id"));
    flood = std::thread([&] {
      // Paced, so that no backlog builds up for the unload to deliver first.
      for (int i = 0; !done; ++i) {
        m_peer.SendEvent("OnConnect", "token-agent3@vcc1", "s" + std::to_string(i % 50), JSONObject::MakeObject());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE("nil", state.Run("return user:GetMessages(60000)"));  // returns with the first event
  }
  done = true;
  flood.join();
  LuaHostState after;
  ASSERT_EQ("true", Configure(after));
  EXPECT_EQ("nil,user 'agent3@vcc1' not found", after.Run("return parlona.BindUser('agent3@vcc1')"));
}

// Full loads and last unloads on two threads at once: every state that loaded
// the module can configure and use it, whatever the other thread is doing.
TEST_F(ParlonaHost, LoadsAndUnloadsRacingOnTwoThreads) {
  std::atomic<int> failures{0};
  auto cycle = [&] {
    for (int i = 0; i < 40; ++i) {
      LuaHostState state;
      if (Configure(state) != "true" || state.Run("return type(parlona.GetUsers())") != "table") ++failures;
    }
  };
  std::thread first(cycle);
  std::thread second(cycle);
  first.join();
  second.join();
  EXPECT_EQ(0, failures.load());
}

// A "Session" object can be the last holder of the chat server object: the
// module's sentinel went (last unload) and the "User" objects are gone.
TEST_F(ParlonaHost, ASessionObjectOutlivesTheModuleAndItsUser) {
  LuaHostState state;
  ASSERT_EQ("true", Configure(state));
  ASSERT_EQ("s9", state.Run("local user = assert(parlona.Login('agent4', 'vcc1'));"
                            "session = assert(user:CreateSession({id = 's9'})); return session.id"));
  EXPECT_EQ("0", state.Run("collectgarbage(); parlona.__dummy_userdata = nil; parlona = nil;"
                           "package.loaded.parlona = nil; collectgarbage(); return 0"));
  EXPECT_EQ("s9", state.Run("return session.id"));
  EXPECT_EQ("0", state.Run("session = nil; collectgarbage(); return 0"));
  EXPECT_TRUE(m_peer.WaitForRequests(1, "rmvuser"));
}

}  // namespace
