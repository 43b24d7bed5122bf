/*
 * Runs COutboundEngineClient against real servers on loopback ports. FakeEngine chooses its answer
 * by the campaign or process named in the request and records each request; the later tests use
 * CServicePeer, which is given an answer per command. Connections are made in the background, so
 * tests that need an answer first call WaitUntilConnected, whose probes also land in the engine's
 * record. The tests then compare both sides: what the client returned or threw, and what the
 * engine received.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "OutboundEngineClient.h"
#include "testing/FreeLoopbackPort.h"
#include "testing/ServicePeer.h"

#include <tuple>

using NOutboundEngineClient::COutboundEngineClient;
using NServiceCall::Request;

namespace {

// An outbound engine node: answers each command from a script keyed by the
// campaign, and records what it received.
class FakeEngine {
public:
  explicit FakeEngine(const std::string& cluster) : m_port(FreeLoopbackPort()) {
    // The server is made in the body, when all members exist: its callback uses m_mutex and
    // m_received, which are declared after m_server.
    m_server = std::make_unique<NNetwork::CServer>(
        cluster, m_port,
        [this](const std::string& text, const std::string&, const NNetwork::ReplyFunction& reply,
               const NNetwork::RemainingTimeFunction&) { Answer(text, reply); },
        [](const std::string&) {}, nullptr);
    m_server->Start();
  }
  // Joins the server's workers before the records they write go.
  ~FakeEngine() { m_server.reset(); }

  std::string Port() const { return std::to_string(m_port); }
  // Gives a copy made under the lock, since the server's callback may be appending meanwhile.
  std::vector<Request> Received() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
  }

private:
  void Answer(const std::string& text, const NNetwork::ReplyFunction& reply) {
    Request request = Request::Parse(text);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Recorded before any reply is sent, so a client that has its answer will find its request
      // in Received(). Unanswered requests are recorded too.
      m_received.push_back(request);
    }
    // These requests carry a process and no campaign, so they are answered before the campaign is
    // read.
    if (request.command == "SwapSupervisorIndicators") {
      std::string process = request.arguments["processId"].toString();
      if (process == "failing") {
        reply(NServiceCall::MakeErrorReply("FAILED", "no such process").Stringify());
      } else if (process == "bare") {
        reply("{}");
      } else {
        JSONObject answer = JSONObject::MakeObject();
        answer["result"] = "OK";
        answer["indicators"]["channels"]["CALL"]["15m"]["Dialed"] = 12;
        answer["indicators"]["processingAgents"] = JSONObject::MakeObject();
        // The arguments are sent back so that the test can compare the whole request after its
        // trip in both directions.
        answer["received"] = request.arguments;
        reply(answer.Stringify());
      }
      return;
    }
    std::string campaign = request.arguments["campaign"].toString();
    if (campaign == "silent@north") {
      return;  // never answered: the caller times out
    }
    if (campaign == "garbled@north") {
      // Cut off in the middle of the object, so the parser must fail.
      reply("{\"result\": \"OK\", ");
    } else if (campaign == "array@north") {
      reply("[\"OK\"]");
    } else if (campaign == "numeric@north") {
      // The result is "OK" but the id is a number, so the call itself succeeds and only the
      // reading of the member fails.
      reply("{\"result\": \"OK\", \"processId\": 7}");
    } else if (campaign == "unknown@north") {
      reply(NServiceCall::MakeErrorReply("NOT_FOUND", "campaign unknown@north not found")
                .Stringify());
    } else if (campaign == "idle@north") {
      reply("{\"result\": \"OK\", \"processId\": \"\"}");
    } else {
      // The name is pasted into the JSON text unescaped, so test campaigns must not contain quotes
      // or backslashes.
      reply("{\"result\": \"OK\", \"processId\": \"process of " + campaign + "\"}");
    }
  }

  uint16_t m_port;
  std::unique_ptr<NNetwork::CServer> m_server;
  std::mutex m_mutex;
  std::vector<Request> m_received;
};

// Engines are connected in the background; the first call waits for that,
// generously: the wait ends as soon as the engine answers.
void WaitUntilConnected(COutboundEngineClient& client) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      // Any accepted answer will do. Failed attempts throw and are repeated after 20 ms until the
      // deadline.
      client.GetCampaignProcessId("north", "probe@north");
      return;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // FAIL() returns from the function it stands in, which is why this helper must return void.
  FAIL() << "the engine never answered";
}

class OutboundEngineClientTest : public ::testing::Test {
protected:
  OutboundEngineClientTest() : m_engine("dialers"), m_client("dialers", "tessaview") {
    m_client.SetTimeout(60);  // only a hang should end a call that is answered
    m_client.AddKnownOutboundEngine("127.0.0.1", m_engine.Port());
    WaitUntilConnected(m_client);
  }

  // The engine is declared before the client: its port is known when the client is set up, and the
  // client is destroyed first, while the engine still runs.
  FakeEngine m_engine;
  COutboundEngineClient m_client;
};

TEST_F(OutboundEngineClientTest, CallsRoundTripThroughTheEngine) {
  EXPECT_EQ(m_client.GetCampaignProcessId("north", "sales@north"), "process of sales@north");
  EXPECT_EQ(m_client.GetCampaignProcessId("north", "idle@north"), "");

  JSONObject request = JSONObject::MakeObject();
  request["processId"] = "p-1";
  request["indicators"]["agents"]["a1@north"]["state"] = "IDLE";
  // Quotes, a slash and dots in a key check that names are escaped on the way out and restored on
  // the way back.
  request["indicators"]["weird \"key\"/.."] = 1.5;
  JSONObject reply = m_client.SwapSupervisorIndicators(request);
  EXPECT_EQ(reply["result"].toString(), "OK");
  EXPECT_EQ(reply["indicators"]["channels"]["CALL"]["15m"]["Dialed"].toInt(), 12);
  EXPECT_EQ(reply["received"], request);

  auto received = m_engine.Received();
  // The probes of WaitUntilConnected come first and their number varies, so the record is read
  // from its end.
  ASSERT_GE(received.size(), 3u);
  // The last three requests are the lookups of sales@north and idle@north and the swap, so the
  // third from the end is sales@north.
  const Request& lookup = received[received.size() - 3];
  EXPECT_EQ(lookup.command, "GetCampaignProcessId");
  EXPECT_EQ(lookup.origin, "tessaview");
  EXPECT_EQ(lookup.arguments["vcc"].toString(), "north");
  EXPECT_EQ(lookup.arguments["campaign"].toString(), "sales@north");
  EXPECT_EQ(received.back().command, "SwapSupervisorIndicators");
  EXPECT_EQ(received.back().origin, "tessaview");
}

TEST_F(OutboundEngineClientTest, LookupFailuresThrowReadableErrors) {
  // Each text is only the start of the expected message, because a parser's own words follow "the
  // reply is no JSON".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"unknown@north", "GetCampaignProcessId: campaign unknown@north not found"},
      {"garbled@north", "GetCampaignProcessId: the reply is no JSON"},
      {"array@north", "GetCampaignProcessId: the reply is no JSON object"},
      {"numeric@north", "GetCampaignProcessId: the reply's \"processId\" is no text"},
      {"silent@north", "GetCampaignProcessId: no reply from the service"},
  };
  for (const auto& [campaign, message] : cases) {
    SCOPED_TRACE(campaign);
    // Only the unanswered call waits out its time-out.
    m_client.SetTimeout(campaign == "silent@north" ? 1 : 60);
    auto start = std::chrono::steady_clock::now();
    try {
      m_client.GetCampaignProcessId("north", campaign);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      // Cut to the length of the expected text before comparing. Another kind of exception is not
      // caught here and fails the test.
      EXPECT_EQ(std::string(error.what()).substr(0, message.size()), message);
    }
    // The silent campaign takes its one second. The others have a limit of 60 seconds, so staying
    // under three shows that they failed on the reply and not by waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
}

// The store decides what a reply that is not "OK" means, so such replies
// come back as they are.
TEST_F(OutboundEngineClientTest, IndicatorRepliesComeBackAsTheyAre) {
  JSONObject request = JSONObject::MakeObject();
  request["processId"] = "failing";
  JSONObject failed = m_client.SwapSupervisorIndicators(request);
  EXPECT_EQ(failed["result"].toString(), "FAILED");
  EXPECT_EQ(failed["reason"].toString(), "no such process");

  request["processId"] = "bare";
  JSONObject bare = m_client.SwapSupervisorIndicators(request);
  // The engine sent "{}"; the client must neither refuse it nor add a result of its own.
  EXPECT_FALSE(bare.Exists("result"));
}

TEST(OutboundEngineClientSetup, RefusesBadSettingsAndFailsWithoutEngines) {
  COutboundEngineClient client("dialers", "tessaview");
  // Empty text, a word, two numbers outside 1 to 65535, and a number with a blank after it: the
  // whole text has to be a port.
  for (const char* port : {"", "http", "0", "70000", "80 "}) {
    SCOPED_TRACE(port);
    EXPECT_THROW(client.AddKnownOutboundEngine("127.0.0.1", port), std::invalid_argument);
  }
  EXPECT_THROW(client.AddKnownOutboundEngine("", "9000"), std::invalid_argument);
  // The refused additions above must not count as known engines.
  EXPECT_FALSE(client.HasKnownOutboundEngines());

  JSONObject good = JSONObject::MakeObject();
  good["host"] = "10.0.0.5";
  good["port"] = 9160;
  // This list is the one that has to survive the refused ones below.
  client.ConfigureCassandra({good});
  JSONObject noPort = JSONObject::MakeObject();
  noPort["host"] = "10.0.0.6";
  JSONObject textPort = good;
  textPort["port"] = "9160";
  // One node lacks the port, one has it as text and one is no object. Each stands behind a good
  // node, so a client that stored nodes while checking them would be caught.
  for (const JSONObject& bad : {noPort, textPort, JSONObject("node")}) {
    EXPECT_THROW(client.ConfigureCassandra({good, bad}), std::invalid_argument);
  }
  EXPECT_EQ(client.GetCassandraNodes(), JSONObject::JSONArray{good});

  auto start = std::chrono::steady_clock::now();
  // With no server added both calls must throw, and the bound below covers the two together, so
  // neither may hang.
  EXPECT_THROW(client.GetCampaignProcessId("north", "sales@north"), std::runtime_error);
  EXPECT_THROW(client.SwapSupervisorIndicators(JSONObject::MakeObject()), std::runtime_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));

  // Known from the moment it is added, reachable or not.
  client.AddKnownOutboundEngine("127.0.0.1", std::to_string(FreeLoopbackPort()));
  EXPECT_TRUE(client.HasKnownOutboundEngines());
}

TEST(OutboundEngineClientSetup, OtherClusterIsNotServed) {
  // The engine is reachable but belongs to another cluster name than the client.
  FakeEngine engine("other cluster");
  COutboundEngineClient client("dialers", "tessaview");
  client.SetTimeout(1);
  client.AddKnownOutboundEngine("127.0.0.1", engine.Port());
  // Gives the background connection time to be tried, so that the failure is not just a call made
  // too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_THROW(client.GetCampaignProcessId("north", "sales@north"), std::runtime_error);
  // The request must not even arrive: an engine of another cluster sees no command.
  EXPECT_TRUE(engine.Received().empty());
}

// The store adds engines from Lua threads while its polling thread calls.
TEST_F(OutboundEngineClientTest, EnginesCanBeAddedWhileCallsRun) {
  // Same cluster and same answers as the first engine, so a call gives the same result whichever
  // of the two serves it.
  FakeEngine second("dialers");
  // Counted on the calling thread, where a test assertion would be less simple to follow; read
  // after the join.
  std::atomic<int> failures{0};
  std::thread caller([&] {
    for (int i = 0; i < 100; ++i) {
      try {
        if (m_client.GetCampaignProcessId("north", "sales@north") != "process of sales@north") {
          ++failures;
        }
      } catch (const std::exception&) {
        ++failures;
      }
    }
  });
  m_client.AddKnownOutboundEngine("127.0.0.1", second.Port());
  m_client.AddKnownOutboundEngine("127.0.0.1", m_engine.Port());  // already known: stays
  NLibQuillet2Cpp::CLogger logger("OutboundEngineTest");
  // Setting the logger, like the additions above, may overlap the running calls and must not make
  // one fail.
  m_client.SetLogger(logger);
  caller.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace

namespace {

using NServiceCall::CServicePeer;
using NServiceCall::PeerScript;

// The lookups against a scripted engine: what they send, what they read,
// and what they refuse.
TEST(OutboundEngineLookups, ReadTheirMemberAndRefuseOtherReplies) {
  CServicePeer engine("dialers");
  COutboundEngineClient client("dialers", "tessaview");
  client.SetTimeout(60);  // only a hang should end a call that is answered
  client.AddKnownOutboundEngine("127.0.0.1", engine.PortText());
  // No script is set for the probe's command yet; the peer's answer to an unscripted command is
  // enough for the lookup to succeed.
  WaitUntilConnected(client);

  engine.SetScript("GetProcessCampaignId", PeerScript::Answer(R"({"result": "OK", "campaignId": "sales@north"})"));
  engine.SetScript("GetVccCampaignProcesses", PeerScript::Answer(R"({"result": "OK", "processes": {"p-1": 3}})"));
  engine.SetScript("GetCampaignBatches", PeerScript::Answer(R"({"result": "OK", "batches": [{"id": "b1"}]})"));
  // Accepted but without a "batch" member, which must come back as null and not as an error.
  engine.SetScript("GetCampaignBatch", PeerScript::Answer(R"({"result": "OK"})"));
  EXPECT_EQ("sales@north", client.GetProcessCampaignId("north", "p-1"));
  EXPECT_EQ(3, client.GetVccCampaignProcesses("north")["p-1"].toInt());
  EXPECT_EQ(JSONObject::StaticParse(R"([{"id": "b1"}])").toArray(), client.GetCampaignBatches("north", "s@north"));
  EXPECT_TRUE(client.GetCampaignBatch("north", "s@north", "b1").IsNull());
  // Compares the complete arguments, so a missing, renamed or extra member would show.
  EXPECT_EQ(JSONObject::StaticParse(R"({"vcc": "north", "campaign": "s@north", "batchId": "b1"})"),
            engine.Received("GetCampaignBatch").back().arguments);

  // Command, scripted reply and full error text. The first two replies are "OK" with a member of
  // the wrong type; the third is refused by the service, whose reason becomes the message.
  const std::vector<std::tuple<std::string, std::string, std::string>> refusals = {
      {"GetCampaignBatches", R"({"result": "OK", "batches": {"id": "b1"}})",
       "GetCampaignBatches: the reply's \"batches\" is no array"},
      {"GetProcessCampaignId", R"({"result": "OK", "campaignId": 7})",
       "GetProcessCampaignId: the reply's \"campaignId\" is no text"},
      {"GetVccCampaignProcesses", R"({"result": "BUSY", "reason": "reloading"})",
       "GetVccCampaignProcesses: reloading"},
  };
  for (const auto& [command, reply, message] : refusals) {
    SCOPED_TRACE(command);
    engine.SetScript(command, PeerScript::Answer(reply));
    try {
      // Just one of the three conditions holds in each round. Its call must throw, or the line
      // after them reports the failure.
      if (command == "GetCampaignBatches") client.GetCampaignBatches("north", "s@north");
      if (command == "GetProcessCampaignId") client.GetProcessCampaignId("north", "p-1");
      if (command == "GetVccCampaignProcesses") client.GetVccCampaignProcesses("north");
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(message, error.what());
    }
  }
}

// The request-taking members hand the reply over as it came.
TEST(OutboundEngineLookups, RequestMembersPassRepliesThrough) {
  CServicePeer engine("dialers");
  COutboundEngineClient client("dialers", "tessaview");
  client.SetTimeout(60);  // only a hang should end a call that is answered
  client.AddKnownOutboundEngine("127.0.0.1", engine.PortText());
  WaitUntilConnected(client);
  // CheckResult would throw for such a reply; here it has to reach the caller with its result and
  // reason unchanged.
  engine.SetScript("StopProcess", PeerScript::Error("NOT_FOUND", "no process p-9"));
  JSONObject request = JSONObject::StaticParse(R"({"processId": "p-9"})");
  EXPECT_EQ(NServiceCall::MakeErrorReply("NOT_FOUND", "no process p-9"), client.StopProcess(request).Parse());
  EXPECT_EQ(request, engine.Received("StopProcess").back().arguments);
  // No script is set for this command, so the "OK" is the peer's own default answer.
  EXPECT_EQ("OK", client.AreNodesReady().Parse()["result"].toString());
  // A command without a request still sends an empty object as its arguments, not null.
  EXPECT_EQ(JSONObject::MakeObject(), engine.Received("AreNodesReady").back().arguments);
}

}  // namespace
