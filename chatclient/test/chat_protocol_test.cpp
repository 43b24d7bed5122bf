// The connection against the test peer: framing, limits, acceptance rules,
// transactions, time-out, lost links and reconnection.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "ChatTestSupport.h"
#include "ChatSteps.h"
#include "Configuration.h"
#include "Server.h"

namespace ChatClient {
// Lets a test start the id counter near its end, and write a frame on its own.
class ChatProtocolTestAccess {
public:
  // The stored value is the last id given out, despite the field's name: after 4294967293 is set
  // here, the next request carries 4294967294. The protocol's own id lock is taken, so the write
  // cannot mix with a request that is drawing its id on another thread.
  static void SetLastTransactionId(CChatProtocol& protocol, uint32_t id) {
    std::lock_guard<std::mutex> guard(protocol.m_lock_nextTransactionId);
    protocol.m_nextTransactionId = id;
  }
  // Goes below the command layer: the caller supplies the finished text and an absolute deadline,
  // so neither building a request nor waiting for its answer counts against the time under test.
  static CChatProtocol::SendOutcome Send(CChatProtocol& protocol, const std::string& text,
                                         std::chrono::steady_clock::time_point deadline) {
    return protocol.SendToServer(text, deadline);
  }
};
}  // namespace ChatClient

namespace ChatTest {
namespace {

using namespace std::chrono;

class ChatProtocolTest : public ChatFixture {
protected:
  // The cast relies on CreateServer handing out a CServer. The reference belongs to the server
  // held in m_server, so fetch it again after a test has put another server there.
  ChatClient::CChatProtocol& Protocol() {
    return static_cast<ChatClient::CServer&>(*m_server).GetChatProtocol();
  }
  // Waits for the one lost-link notice and checks that no second one follows.
  void ExpectOneDisconnectNotice() {
    // A failed ASSERT in a helper leaves only the helper, so the calling test still runs on from
    // the line after the call.
    ASSERT_TRUE(m_events.WaitFor(1));
    // A second notice would arrive on its own time, so the count means something only after a
    // pause. One that came later than these 100 ms would go unnoticed.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(m_events.Count("OnServerDisconnected"), 1u);
  }
};

// The id is taken as 64 bits because transaction ids run up to 4294967295, which a signed 32-bit
// integer cannot hold.
JSONObject Response(int64_t id, const JSONObject& result) {
  JSONObject response = JSONObject::MakeObject();
  response["action"] = "response";
  response["transaction_id"] = id;
  response["result"] = result;
  return response;
}

int64_t IdOf(const JSONObject& request) { return request["transaction_id"].toInt64(); }

TEST(ChatServerCreation, FailuresPassToTheCaller) {
  uint16_t closedPort;
  {
    // The peer lives only for this block. Its port was free to bind a moment ago and has no
    // listener once the block ends, which gives a local address that refuses the connection.
    CChatPeer peer;
    closedPort = peer.Port();
  }
  RecordingEvents events;
  RecordingLog log;
  const std::string config = "{\"Server\": \"127.0.0.1\", \"Port\": " + std::to_string(closedPort) + "}";
  try {
    // CreateServer makes the connection itself, so a refused port shows up here and not at the
    // first command.
    ChatClient::CreateServer(config.c_str(), events, log);
    FAIL() << "connected to a closed port";
  } catch (const ChatClient::ConnectionException& error) {
    const JSONObject text = ErrorOf(error);
    EXPECT_EQ(text.Size(), 2u);
    EXPECT_EQ(text["message"].toString(),
              "Connection to Chat Server '127.0.0.1:" + std::to_string(closedPort) + "' failed");
    EXPECT_EQ(text["code"].toString(), "E_CONNECTION_FAILED");
  }
  EXPECT_EQ(log.Count("Error", "CChatProtocol::ConnectToServer - Error connecting to server: "), 1u);

  // Neither a host name (no look-up is made) nor a broken text is a chat error.
  for (const char* bad : {"{\"Server\": \"localhost\", \"Port\": 1}", "{\"Server\": "}) {
    SCOPED_TRACE(bad);
    // Handlers are tried in order, so the one for chat errors has to stand first. The last one is
    // empty because any other standard exception is the expected result.
    try {
      ChatClient::CreateServer(bad, events, log);
      FAIL() << "created";
    } catch (const ChatClient::Exception&) {
      FAIL() << "reported as a chat error";
    } catch (const std::exception&) {
    }
  }
}

TEST(ChatConfiguration, DefaultsAndGivenValues) {
  const ChatClient::CConfiguration defaults("{}");
  EXPECT_EQ(defaults.GetServerAddress(), "127.0.0.1");
  EXPECT_EQ(defaults.GetServerPort(), 1866);
  EXPECT_EQ(defaults.GetServerTimeout(), 15000);
  EXPECT_TRUE(defaults.GetKeepAliveEnabled());
  EXPECT_EQ(defaults.GetKeepAliveInterval(), 1000);
  EXPECT_EQ(defaults.GetKeepAliveTime(), 10000);

  // Given values come back as they are, even where the protocol reads them differently later: a
  // KeepAliveTime of 0 stays 0 and is not replaced by the default 10000. The unknown key "Other"
  // does no harm.
  const ChatClient::CConfiguration given(
      "{\"Server\": \"::1\", \"Port\": 7000, \"ServerTimeout\": 1, \"EnableKeepAlive\": false, "
      "\"KeepAliveInterval\": 2, \"KeepAliveTime\": 0, \"Other\": 1}");
  EXPECT_EQ(given.GetServerAddress(), "::1");
  EXPECT_EQ(given.GetServerPort(), 7000);
  EXPECT_EQ(given.GetServerTimeout(), 1);
  EXPECT_FALSE(given.GetKeepAliveEnabled());
  EXPECT_EQ(given.GetKeepAliveInterval(), 2);
  EXPECT_EQ(given.GetKeepAliveTime(), 0);
}

TEST_F(ChatProtocolTest, RequestsCarryIncreasingIdsAndReturnTextResults) {
  // The result is a text that happens to contain JSON. GetUsers returns that text as it stands, so
  // the array is compared as a string and not as a parsed value.
  m_peer->SetReply("getusers", PeerReply::Result(JSONObject("[{\"u\":1}]")));
  EXPECT_EQ(m_server->GetUsers(), "[{\"u\":1}]");
  EXPECT_EQ(m_server->GetSessions(), "[]");
  const std::vector<JSONObject> requests = m_peer->Received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["action"].toString(), "request");
  EXPECT_EQ(requests[0]["command"].toString(), "getusers");
  EXPECT_EQ(requests[0]["transaction_id"].GetType(), JSONObject::JST_INT);
  // Building the fixture sends no request, so the first command of a test has id 1. Other tests
  // build on this when they name ids such as 3 or 4 outright.
  EXPECT_EQ(IdOf(requests[0]), 1);
  EXPECT_EQ(requests[1]["command"].toString(), "getsessions");
  EXPECT_EQ(IdOf(requests[1]), 2);
}

TEST_F(ChatProtocolTest, BooleanOutcomes) {
  JSONObject reason = JSONObject::MakeObject();
  reason["code"] = "E_NOPE";
  reason["message"] = "refused";
  reason["extra"] = 3;

  m_peer->SetReply("createsession", PeerReply::Result(JSONObject(true)));
  EXPECT_NO_THROW(Protocol().CreateSession("s1", JSONObject()));
  // A false result without a usable reason is not an error for a command of this kind, and neither
  // is the refusal below whose reason is a text. Only a reason that is an object turns into an
  // exception.
  m_peer->SetReply("createsession", PeerReply::Result(JSONObject(false)));
  EXPECT_NO_THROW(Protocol().CreateSession("s1", JSONObject()));
  m_peer->SetReply("createsession", PeerReply::Refuse(JSONObject("not an object")));
  EXPECT_NO_THROW(Protocol().CreateSession("s1", JSONObject()));

  m_peer->SetReply("createsession", PeerReply::Refuse(reason));
  try {
    Protocol().CreateSession("s1", JSONObject());
    FAIL() << "a refusal returned";
  } catch (const ChatClient::CommandException& error) {
    // The server's reason travels whole as the exception's text, so the field "extra", which the
    // client has no use for, must survive too.
    EXPECT_EQ(ErrorOf(error), reason);
  }

  m_peer->SetReply("createsession", PeerReply::Result(JSONObject("yes")));
  try {
    Protocol().CreateSession("s1", JSONObject());
    FAIL() << "a text result passed as a boolean";
  } catch (const ChatClient::CommandException& error) {
    const JSONObject text = ErrorOf(error);
    EXPECT_EQ(text["code"].toString(), "E_IMPROPER_RESPONSE");
    // Searching backwards from position 0 can match only at position 0, so this is a "starts with"
    // test. What follows the prefix is the command itself, which is left unchecked.
    EXPECT_EQ(text["message"].toString().rfind("Improper response for command '{", 0), 0u);
  }

  // "isconnected" does not look at a reason.
  m_peer->SetReply("isconnected", PeerReply::Refuse(reason));
  EXPECT_FALSE(m_server->IsLoggedIn("ann", "vcc1"));
  m_peer->SetReply("isconnected", PeerReply::Result(JSONObject(true)));
  EXPECT_TRUE(m_server->IsLoggedIn("ann@x", "vcc1"));
  // The two arguments are joined with an at sign, and one already inside the user name is kept:
  // "ann@x" and "vcc1" give "ann@x@vcc1". The last request is the one that belongs to the second
  // call.
  EXPECT_EQ(m_peer->Received("isconnected").back()["user_id"].toString(), "ann@x@vcc1");
}

// Holds each yield of a request's short wait as a busy processor does, where
// one yield can give the processor away for a whole time slice.
class CSlowYields {
public:
  // The hook is a plain function without an object, so the time to sleep sits in a static member,
  // and it is stored before the hook can run. Two of these objects must not overlap: they would
  // share that value, and the first to go would remove the hook for both.
  explicit CSlowYields(milliseconds held) {
    s_held = held;
    ChatClient::SetChatStepHook(&OnStep);
  }
  // Taking the hook out in the destructor keeps it from slowing later tests when a test leaves
  // early.
  ~CSlowYields() { ChatClient::SetChatStepHook(nullptr); }

private:
  static void OnStep(ChatClient::ChatStep step) {
    // Sleeps on whichever thread reports the step, so the delay falls inside the wait being
    // measured. Other steps pass without delay.
    if (step == ChatClient::ChatStep::Spun) std::this_thread::sleep_for(s_held);
  }
  static inline milliseconds s_held{0};
};

// The configured "ServerTimeout" (ms) is how long a request waits; 0 or less
// stands for the default of 15 s, too long to wait for here. A default wait
// never ends before its 15 s, so that is the bound that tells it apart.
TEST_F(ChatProtocolTest, UnansweredLoginTimesOutAfterTheConfiguredTimeAndLeavesNoUser) {
  // The first two cases show that the wait follows the setting. The third shows that the clock
  // ends the short wait and not a number of yields: 200 yields of 50 ms would take 10 s, while the
  // setting asks for 400 ms.
  const struct {
    int64_t timeout;
    milliseconds yieldHeld;  // 50 ms: 200 yields would take 10 s
  } cases[] = {{400, milliseconds(0)}, {1500, milliseconds(0)}, {400, milliseconds(50)}};
  for (const auto& c : cases) {
    const int64_t timeout = c.timeout;
    SCOPED_TRACE(c.yieldHeld.count());
    // Starts from the peer's own configuration so that address and port stay right, and changes
    // the time-out alone.
    JSONObject config = JSONObject::StaticParse(m_peer->Config());
    config["ServerTimeout"] = timeout;
    m_server = ChatClient::CreateServer(config.Stringify().c_str(), m_events, m_log);
    m_peer->SetReply("loginuser", PeerReply::Silence());
    // Optional, so that the hook is installed just for the case that asks for it and can be
    // removed before the checks and the next round.
    std::optional<CSlowYields> slow;
    if (c.yieldHeld.count() > 0) slow.emplace(c.yieldHeld);
    // Taken after the server is created and connected, so that only the login itself is measured.
    const auto start = steady_clock::now();
    try {
      LoginUser("ann");
      FAIL() << "login without answer returned";
    } catch (const ChatClient::ConnectionException& error) {
      const JSONObject text = ErrorOf(error);
      EXPECT_EQ(text["code"].toString(), "E_TIMEOUT");
      EXPECT_EQ(text["message"].toString().rfind("Timed out waiting a response for command '{", 0), 0u);
    }
    const int64_t waited = duration_cast<milliseconds>(steady_clock::now() - start).count();
    slow.reset();
    EXPECT_GE(waited, timeout);
    // With slow yields the limit is 5 s, which lies between the 400 ms asked for and the 10 s that
    // 200 held yields would need. The other cases only have to stay below the default of 15 s.
    EXPECT_LT(waited, c.yieldHeld.count() > 0 ? 5000 : 15000) << timeout;
    EXPECT_FALSE(m_server->BindUser("ann@vcc1"));
  }

  // The late answer matches nothing any more.
  const int64_t lastId = IdOf(m_peer->Received("loginuser").back());
  ASSERT_TRUE(m_peer->SendResponse(lastId, JSONObject("late-token")));
  EXPECT_TRUE(m_log.WaitFor("Warning", "CChatProtocol::SetResult - Invalid transaction id '" +
                                           std::to_string(lastId) + "' with result: '"));

  // With the silence lifted, the same id can log in on the same server, so neither the time-out
  // nor the late answer has left anything in the way.
  m_peer->ClearScript("loginuser");
  ChatClient::IUser::Ptr user = LoginUser("ann");
  EXPECT_EQ(m_server->BindUser("ann@vcc1"), user);
}

TEST_F(ChatProtocolTest, LostLinkFailsPendingRequestsAtOnceAndReconnects) {
  m_peer->SetReply("getusers", PeerReply::Silence());
  // Returns the error code and the time until the failure. Both returns must have exactly the same
  // pair type, or the lambda's return type could not be deduced; hence the explicit string and the
  // empty duration in the first one.
  auto pending = [this] {
    const auto start = steady_clock::now();
    try {
      m_server->GetUsers();
      return std::make_pair(std::string("answered"), steady_clock::duration());
    } catch (const ChatClient::ConnectionException& error) {
      return std::make_pair(ErrorOf(error)["code"].toString(), steady_clock::now() - start);
    }
  };
  auto first = std::async(std::launch::async, pending);
  auto second = std::async(std::launch::async, pending);
  // Both requests must be with the peer before the link is cut. One that was sent later would find
  // the link down and reconnect instead of failing as a pending request.
  ASSERT_TRUE(m_peer->WaitForRequests(2, "getusers"));
  m_peer->CloseConnection();
  for (auto* outcome : {&first, &second}) {
    const auto result = outcome->get();
    EXPECT_EQ(result.first, "E_SEND_COMMAND");
    EXPECT_LT(result.second, seconds(10));  // not their time-out
  }
  ExpectOneDisconnectNotice();

  // The next request reconnects; ids go on from where they were.
  m_peer->ClearScript("getusers");
  EXPECT_EQ(m_server->GetUsers(), "[]");
  EXPECT_EQ(m_peer->Connections(), 2u);
  // The two failed requests used ids 1 and 2. A counter that started again with the new connection
  // would give 1 here.
  EXPECT_EQ(IdOf(m_peer->Received().back()), 3);
}

TEST_F(ChatProtocolTest, RemoveUserWhileDownOnlyForgetsLocally) {
  m_peer->CloseConnection();
  // Waits until the client knows the link is gone; before that, RemoveUser could still take it for
  // a working one.
  ExpectOneDisconnectNotice();
  EXPECT_NO_THROW(Protocol().RemoveUser("token-x"));
  EXPECT_TRUE(m_peer->Received().empty());
  // Still the first connection: removing a user does not reconnect, unlike GetUsers in the test
  // before.
  EXPECT_EQ(m_peer->Connections(), 1u);
}

TEST_F(ChatProtocolTest, FrameSizeLimit) {
  m_peer->SetReply("getusers", PeerReply::Silence());
  auto result = std::async(std::launch::async, [this] { return m_server->GetUsers(); });
  ASSERT_TRUE(m_peer->WaitForRequests(1));
  JSONObject response = Response(1, JSONObject(""));
  // Measures the message with an empty result and fills the rest. Each 'x' needs no escaping and
  // adds exactly one byte, so the finished text has MAX_MESSAGE_SIZE bytes, the largest size that
  // is still accepted.
  const size_t padding = ChatClient::CChatProtocol::MAX_MESSAGE_SIZE - response.Stringify().size();
  response["result"] = std::string(padding, 'x');
  const std::string largest = response.Stringify();
  ASSERT_EQ(largest.size(), 655360u);
  ASSERT_TRUE(m_peer->SendRaw(Frame(largest)));
  EXPECT_EQ(result.get().size(), padding);

  // Only a header goes out, announcing one byte more than the limit. No payload follows, so the
  // client has to decide on the length alone.
  ASSERT_TRUE(m_peer->SendRaw(FrameHeader(655361)));
  EXPECT_TRUE(m_log.WaitFor("Warning",
                            "CChatProtocol::HandleReadHeader - Bogus server detected. Attempted to send an "
                            "invalid message (655361 bytes)"));
  ExpectOneDisconnectNotice();
}

// An answer the client will not read is not a command it failed to send.
TEST_F(ChatProtocolTest, AnAnswerOverTheLimitFailsItsRequestAsTooLarge) {
  m_peer->SetReply("getusers", PeerReply::Silence());
  auto result = std::async(std::launch::async, [this] {
    try {
      m_server->GetUsers();
      return JSONObject("answered");
    } catch (const ChatClient::ConnectionException& error) {
      return ErrorOf(error);
    }
  });
  ASSERT_TRUE(m_peer->WaitForRequests(1, "getusers"));
  const int64_t id = IdOf(m_peer->Received("getusers")[0]);
  // The result alone is 1048576 bytes, and the envelope comes on top, so the size the client
  // reports is that of the whole message and is taken from the text built here.
  const std::string answer = Response(id, JSONObject(std::string(1024 * 1024, 'x'))).Stringify();
  // The client drops the connection once it has read the length, so the rest
  // of the write may fail: what counts is what the client says.
  m_peer->SendRaw(Frame(answer));

  const JSONObject error = result.get();
  EXPECT_EQ(error.Size(), 2u);
  EXPECT_EQ(error["code"].toString(), "E_SEND_COMMAND");
  const std::string message = error["message"].toString();
  const std::string cause = "' could not be read: the server sent a message of " + std::to_string(answer.size()) +
                            " bytes, over the limit of 655360 bytes";
  EXPECT_EQ(message.rfind("The answer to command '{", 0), 0u) << message;
  EXPECT_NE(message.find("\"getusers\""), std::string::npos) << message;
  // Guards the subtraction below: with a shorter message the unsigned difference would wrap to a
  // huge position and substr would throw instead of giving a readable failure.
  ASSERT_GE(message.size(), cause.size());
  EXPECT_EQ(message.substr(message.size() - cause.size()), cause);
  ExpectOneDisconnectNotice();

  // The next request connects anew and is answered.
  m_peer->ClearScript("getusers");
  EXPECT_EQ(m_server->GetUsers(), "[]");
  EXPECT_EQ(m_peer->Connections(), 2u);
}

// A peer that takes the connection and never reads a byte of it.
class CNonReadingPeer {
public:
  CNonReadingPeer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Small buffers on the accepted socket: a few MB fill them many times over.
    const int size = 64 * 1024;
    ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // The zeroed address leaves the port at 0, so the system picks a free one. getsockname reads
    // it back, and several test runs can share a machine.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 1) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no listening socket");
    m_port = ntohs(address.sin_port);
  }
  ~CNonReadingPeer() {
    // The accepted connection is closed along with the listener, unless the test has dropped it
    // already.
    Drop();
    ::close(m_listener);
  }
  uint16_t Port() const { return m_port; }
  // Takes the connection the client made; reads nothing from it.
  bool Accept() { return (m_connection = ::accept(m_listener, nullptr, nullptr)) >= 0; }
  // Closes the connection with its bytes unread: a write blocked on it fails.
  void Drop() {
    // The check and the reset to -1 make a second call harmless: a test may drop the connection
    // itself, and the destructor calls this again.
    if (m_connection >= 0) ::close(m_connection);
    m_connection = -1;
  }

private:
  int m_listener = -1;
  int m_connection = -1;
  uint16_t m_port = 0;
};

// The request is built before the deadline is set, so the write itself is
// reached with all of its time left: only its own bound can end it.
TEST(ChatProtocolSend, AWriteThatThePeerNeverReadsEndsAtItsDeadline) {
  // Declared before the server, as are the events and the log, so that all three are still there
  // while the server is destroyed.
  CNonReadingPeer peer;
  RecordingEvents events;
  RecordingLog log;
  const std::string config = "{\"Server\": \"127.0.0.1\", \"Port\": " + std::to_string(peer.Port()) + "}";
  // Returns although nobody has accepted yet: the system completes the connection from the listen
  // queue, and Accept picks it up afterwards.
  ChatClient::IServer::Ptr server = ChatClient::CreateServer(config.c_str(), events, log);
  ASSERT_TRUE(peer.Accept());
  ChatClient::CChatProtocol& protocol = static_cast<ChatClient::CServer&>(*server).GetChatProtocol();

  const std::string request(16 * 1024 * 1024, 'A');  // far more than both sockets hold
  const auto deadline = steady_clock::now() + seconds(2);
  auto outcome = std::async(std::launch::async, [&] {
    return ChatClient::ChatProtocolTestAccess::Send(protocol, request, deadline);
  });
  // A write that waits for the peer would wait for good; the bound, far past
  // the deadline, turns that into a failure, and dropping the connection
  // then frees the write so that the test ends.
  const bool ended = outcome.wait_for(seconds(60)) == std::future_status::ready;
  if (!ended) peer.Drop();
  // Waits for the sending thread before any assertion can leave the test, since that thread uses
  // the request and the protocol by reference.
  const ChatClient::CChatProtocol::SendOutcome sent = outcome.get();
  ASSERT_TRUE(ended) << "the write outlived its deadline by a minute";
  EXPECT_EQ(sent, ChatClient::CChatProtocol::SEND_TIMED_OUT);
  // The write may not give up early either: it has to use the full two seconds.
  EXPECT_GE(steady_clock::now(), deadline);

  // Part of a frame is out: the link is done with and reported lost once.
  EXPECT_FALSE(protocol.IsConnected());
  ASSERT_TRUE(events.WaitFor(1));
  EXPECT_EQ(events.Seen()[0].callback, "OnServerDisconnected");
}

TEST(ChatProtocolAcceptance, MalformedFramesEndTheLink) {
  // Two kinds of bad payload are told apart by their log line: text that does not parse, and JSON
  // that parses but does not have the shape of a message.
  const std::string parseError = "CChatProtocol::HandleReadPayload - Error parsing response: '";
  const std::string malformed = "CChatProtocol::HandleReadPayload - Got malformed message: '";
  // An empty payload counts as a parse error and not as a bad size. The type decides, not the
  // value: an id of 1.0 is turned down although it equals 1.
  const struct {
    const char* name;
    std::string bytes;
    std::string log;
  } cases[] = {
      {"zero length", FrameHeader(0), parseError},
      {"garbage", Frame("{\"action\": "), parseError},
      {"not an object", Frame("[1, 2]"), malformed},
      {"action not a text", Frame("{\"action\": 5}"), malformed},
      {"unknown action", Frame("{\"action\": \"notify\"}"), malformed},
      {"text id", Frame("{\"action\": \"response\", \"transaction_id\": \"1\", \"result\": true}"), malformed},
      {"null result", Frame("{\"action\": \"response\", \"transaction_id\": 1, \"result\": null}"), malformed},
      {"real result", Frame("{\"action\": \"response\", \"transaction_id\": 1, \"result\": 1.5}"), malformed},
      {"real id", Frame("{\"action\": \"request\", \"transaction_id\": 1.0, \"command\": \"x\"}"), malformed},
      {"request without command", Frame("{\"action\": \"request\", \"transaction_id\": 1}"), malformed},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh peer, event list and log for each case, because every one of them ends its link and
    // the counts must start at zero.
    CChatPeer peer;
    RecordingEvents events;
    RecordingLog log;
    ChatClient::IServer::Ptr server = ChatClient::CreateServer(peer.Config().c_str(), events, log);
    ASSERT_TRUE(peer.SendRaw(test.bytes));
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.Seen()[0].callback, "OnServerDisconnected");
    // Counted without waiting, so the error line has to be in the log before the lost-link notice
    // is given.
    EXPECT_EQ(log.Count("Error", test.log), 1u);
  }
}

TEST_F(ChatProtocolTest, AcceptedMessagesThatAreNoResponsesKeepTheLink) {
  JSONObject request = JSONObject::MakeObject();
  request["action"] = "request";
  request["transaction_id"] = 7;
  request["command"] = "ping";
  JSONObject unknown = JSONObject::MakeObject();
  unknown["action"] = "event";
  unknown["command"] = "OnWhatever";
  unknown["token"] = "t";
  unknown["values"] = JSONObject::MakeObject();
  // Carries an event name the client knows but a number for its token, which takes it to the
  // "Unreadable" line, while the unknown name leads to "Invalid".
  JSONObject typeless = unknown;
  typeless["command"] = "OnNewMessage";
  typeless["token"] = 12;

  ASSERT_TRUE(m_peer->SendEvent("OnNewMessage", "nobody", "s1", JSONObject::MakeObject()));
  ASSERT_TRUE(m_peer->SendMessage(request));
  ASSERT_TRUE(m_peer->SendMessage(unknown));
  ASSERT_TRUE(m_peer->SendMessage(typeless));
  ASSERT_TRUE(m_peer->SendResponse(99, JSONObject(true)));
  // The answer follows the five messages on the same stream, so once it is here the client has
  // read them all and kept the link.
  EXPECT_EQ(m_server->GetUsers(), "[]");

  EXPECT_TRUE(m_log.WaitFor("Error", "CChatProtocol::ProcessEvent - Invalid event: '"));
  EXPECT_TRUE(m_log.WaitFor("Error", "CChatProtocol::ProcessEvent - Unreadable event: '"));
  EXPECT_EQ(m_log.Count("Warning", "CChatProtocol::SetResult - Invalid transaction id '99'"), 1u);
  EXPECT_EQ(m_events.Seen().size(), 0u);
  EXPECT_EQ(m_peer->Received().size(), 1u);  // no reply to the server's request
}

TEST_F(ChatProtocolTest, SplitCoalescedAndDuplicateResponses) {
  m_peer->SetReply("getusers", PeerReply::Silence());
  auto call = [this] { return std::async(std::launch::async, [this] { return m_server->GetUsers(); }); };
  auto first = call();
  auto second = call();
  ASSERT_TRUE(m_peer->WaitForRequests(2));
  // Either thread may have drawn id 1, so the two results are compared as a set and not call by
  // call.
  std::set<std::string> expected;
  std::string coalesced;
  for (const JSONObject& request : m_peer->Received()) {
    const std::string result = "r" + std::to_string(IdOf(request));
    expected.insert(result);
    coalesced += Frame(Response(IdOf(request), JSONObject(result)).Stringify());
  }
  // Both frames go out in one write, so a single read may hold two messages and the client has to
  // find where the second begins.
  ASSERT_TRUE(m_peer->SendRaw(coalesced));
  EXPECT_EQ((std::set<std::string>{first.get(), second.get()}), expected);

  auto third = call();
  ASSERT_TRUE(m_peer->WaitForRequests(3));
  ASSERT_TRUE(m_peer->SendRaw(Frame(Response(3, JSONObject("split")).Stringify()), true));
  EXPECT_EQ(third.get(), "split");

  // The first copy completes the request, id 4 after the three calls above. The second finds
  // nobody waiting for that id and must cost no more than a warning.
  PeerReply twice = PeerReply::Result(JSONObject("once"));
  twice.copies = 2;
  m_peer->SetReply("getsessions", twice);
  EXPECT_EQ(m_server->GetSessions(), "once");
  EXPECT_TRUE(m_log.WaitFor("Warning", "CChatProtocol::SetResult - Invalid transaction id '4'"));
  m_peer->ClearScript("getusers");
  EXPECT_EQ(m_server->GetUsers(), "[]");
  EXPECT_EQ(m_events.Seen().size(), 0u);
}

TEST_F(ChatProtocolTest, TransactionIdsWrapAfterTheLargestAndStillMatch) {
  // Two steps below the largest 32-bit value. The four requests take 4294967294, 4294967295, 0 and
  // 1, so 0 is an ordinary id, and each answer must still find its request across the wrap.
  ChatClient::ChatProtocolTestAccess::SetLastTransactionId(Protocol(), 4294967293u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m_server->GetUsers(), "[]");
  std::vector<int64_t> ids;
  for (const JSONObject& request : m_peer->Received()) ids.push_back(IdOf(request));
  EXPECT_EQ(ids, (std::vector<int64_t>{4294967294, 4294967295, 0, 1}));
}

}  // namespace
}  // namespace ChatTest
