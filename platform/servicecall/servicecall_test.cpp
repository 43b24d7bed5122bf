#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ServiceCall.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/RawNode.h"
#include "testing/ServicePeer.h"

using NServiceCall::CCaller;
using NServiceCall::CServicePeer;
using NServiceCall::PeerScript;
using Clock = std::chrono::steady_clock;

namespace {

JSONObject Arguments(int number) {
  JSONObject arguments = JSONObject::MakeObject();
  arguments["number"] = number;
  return arguments;
}

// The message of the runtime_error a call throws, or "no exception".
template <class Call>
std::string FailureOf(Call call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no exception";
}

class ServiceCallTest : public ::testing::Test {
protected:
  ServiceCallTest() : m_peer("services"), m_caller("services", "tests") {
    m_caller.AddServer(NNetwork::Endpoint("127.0.0.1", m_peer.PortText()));
  }

  CServicePeer m_peer;
  CCaller m_caller;
};

TEST_F(ServiceCallTest, PeerAnswersAsScriptedAndRecordsRequests) {
  m_peer.SetScript("Echo", PeerScript::Answer("{\"result\": \"OK\", \"a\\u0000b\": [1, 2.5]}"));
  m_peer.SetScript("Fail", PeerScript::Error("NOT_FOUND", "no such thing"));
  m_peer.SetScript("Garble", PeerScript::Garbage());
  m_peer.SetScript("List", PeerScript::Answer("[\"OK\"]"));
  m_peer.SetScript("Hush", PeerScript::Quiet());

  JSONObject echoed = m_caller.Call("Echo", Arguments(7), 60);
  EXPECT_EQ(echoed["a" + std::string(1, '\0') + "b"][1].toDouble(), 2.5);
  JSONObject failed = m_caller.Call("Fail", Arguments(8), 60);
  EXPECT_EQ(failed, NServiceCall::MakeErrorReply("NOT_FOUND", "no such thing"));
  EXPECT_EQ(m_caller.Call("Unscripted", Arguments(9), 60)["result"].toString(), "OK");

  // Only the unanswered call waits out its time-out; the others fail on the
  // reply, which a loaded machine may bring after seconds.
  const std::vector<std::tuple<std::string, std::string, int>> faults = {
      {"Garble", "Garble: the reply is no JSON", 60},
      {"List", "List: the reply is no JSON object", 60},
      {"Hush", "Hush: no reply from the service", 1},
  };
  for (const auto& [command, message, timeout] : faults) {
    SCOPED_TRACE(command);
    try {
      m_caller.Call(command, Arguments(1), timeout);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, message.size()), message);
    }
  }

  auto received = m_peer.Received("Echo");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].origin, "tests");
  EXPECT_EQ(received[0].arguments, Arguments(7));
}

// CallText hands the reply on as its text, unparsed: it must refuse the same
// replies as Call, in the same words, and keep every byte of the others.
TEST_F(ServiceCallTest, CallTextFailsAsCallDoesAndKeepsTheReplyAsItCame) {
  const std::string echo = "{\"result\": \"OK\", \"a\\u0000b\": [1, 2.5], \"big\": 1e308}";
  m_peer.SetScript("Echo", PeerScript::Answer(echo));
  m_peer.SetScript("Garble", PeerScript::Garbage());
  m_peer.SetScript("List", PeerScript::Answer("[\"OK\"]"));
  m_peer.SetScript("Huge", PeerScript::Answer("{\"result\": 1e999}"));
  m_peer.SetScript("Deep", PeerScript::Answer("{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}"));
  m_peer.SetScript("Hush", PeerScript::Quiet());

  const JSONText kept = m_caller.CallText("Echo", Arguments(7), 60);
  EXPECT_EQ(echo, kept.Text());
  EXPECT_EQ(m_caller.Call("Echo", Arguments(7), 60), kept.Parse());

  for (const char* command : {"Garble", "List", "Huge", "Deep", "Hush"}) {
    SCOPED_TRACE(command);
    // Only the unanswered call waits out its time-out.
    const int timeout = command == std::string("Hush") ? 1 : 60;
    std::string expected = "no exception";
    std::string got = "no exception";
    try {
      m_caller.Call(command, Arguments(1), timeout);
    } catch (const std::runtime_error& error) {
      expected = error.what();
    }
    try {
      m_caller.CallText(command, Arguments(1), timeout);
    } catch (const std::runtime_error& error) {
      got = error.what();
    }
    EXPECT_NE("no exception", expected);
    EXPECT_EQ(expected, got);
  }
}

// The network library refuses a request beyond its bound at once; the caller
// lets it wait for a place instead, within the call's time-out.
TEST_F(ServiceCallTest, ThousandConcurrentCallsToASlowPeerAllSucceed) {
  m_peer.SetScript("Slow", PeerScript::Answer("{\"result\": \"OK\"}").After(std::chrono::seconds(1)));
  const int calls = 1000;
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    threads.emplace_back([this, i, &succeeded] {
      try {
        if (m_caller.Call("Slow", Arguments(i), 60)["result"].toString() == "OK") ++succeeded;
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(succeeded, calls);
  EXPECT_EQ(m_peer.Received("Slow").size(), static_cast<std::size_t>(calls));
  // Two rounds of 500, each answered after a second.
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(2));
}

TEST_F(ServiceCallTest, AWaitForRoomEndsWithTheTimeOutAndSaysTheLimitWasReached) {
  m_peer.SetScript("Stuck", PeerScript::Quiet());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < CCaller::kMaxPending; ++i) {
    threads.emplace_back([this] { EXPECT_ANY_THROW(m_caller.Call("Stuck", JSONObject::MakeObject(), 60)); });
  }
  while (m_peer.Received("Stuck").size() < CCaller::kMaxPending) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto start = Clock::now();
  // Never sent, so neither "no reply" nor "no connected service".
  EXPECT_EQ("Late: limit of 500 waiting requests reached",
            FailureOf([this] { m_caller.Call("Late", JSONObject::MakeObject(), 1); }));
  // Its own second, not the 60 of the calls it waited behind.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(m_peer.Received("Late").empty());
  m_peer.Stop();  // the stuck calls fail with their connection
  for (auto& thread : threads) thread.join();
}

// A call made the moment its server is added waits for the connection and
// is sent once; the peer answers "OK" and the number back.
TEST(ServiceCallConnecting, TheFirstCallAfterAddingAServerGetsItsAnswer) {
  CServicePeer peer("services");
  peer.SetScript("Lookup", PeerScript::Answer("{\"result\": \"OK\", \"processId\": \"p-17\"}"));
  CCaller caller("services", "tests");
  caller.AddServer(NNetwork::Endpoint("127.0.0.1", peer.PortText()));
  EXPECT_EQ("p-17", caller.Call("Lookup", Arguments(1), 60)["processId"].toString());
  EXPECT_EQ(1u, peer.Received("Lookup").size());
}

// A call that could not be sent says so, apart from one that got no reply:
// at once when the server is unreachable or of another cluster, after the
// time-out when the connection never gets its welcome.
TEST(ServiceCallConnecting, AnUnsentCallFailsWithItsOwnText) {
  CRawNode neverAccepting;
  CServicePeer elsewhere("elsewhere");
  // A wait far shorter than the time-out shows a failure at once.
  struct Case {
    const char* name;
    std::string port;
    int timeout;
    double least, most;
  } cases[] = {
      {"nobody listens", std::to_string(FreeLoopbackPort()), 60, 0, 20},
      {"other cluster", elsewhere.PortText(), 60, 0, 20},
      {"never welcomed", neverAccepting.Port(), 1, 0.95, 10},
  };
  for (const Case& c : cases) {
    CCaller caller("services", "tests");
    caller.AddServer(NNetwork::Endpoint("127.0.0.1", c.port));
    auto start = Clock::now();
    EXPECT_EQ("Lookup: no connected service",
              FailureOf([&] { caller.Call("Lookup", Arguments(1), c.timeout); })) << c.name;
    double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(waited, c.least) << c.name;
    EXPECT_LT(waited, c.most) << c.name;
  }
  EXPECT_TRUE(elsewhere.Received("Lookup").empty());
}

}  // namespace
