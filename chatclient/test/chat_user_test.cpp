// A user's operations on the wire and what it makes of the server's events.
#include <set>

#include <gtest/gtest.h>

#include "ChatTestSupport.h"
#include "Server.h"

namespace ChatTest {
namespace {

// Events pushed under this token are meant for ann, the user the fixture logs in.
const char* const kToken = "token-ann@vcc1";

// Each test starts with ann logged in but in no session; sessions come from pushed OnConnect
// events or from her own CreateSession.
class ChatUserTest : public ChatFixture {
protected:
  void SetUp() override {
    ChatFixture::SetUp();
    m_ann = LoginUser("ann");
  }
  void TearDown() override {
    m_ann.reset();
    ChatFixture::TearDown();
  }
  // An ASSERT in a helper returns from the helper only: after a failed push the test is marked as
  // failed but runs on.
  void Push(const std::string& name, const std::string& session, const JSONObject& values) {
    ASSERT_TRUE(m_peer->SendEvent(name, kToken, session, values));
  }
  // Hides the base version to fill in ann's token. The list holds all deliveries since the test
  // began, so callers compare its size with an earlier one or index from the start.
  std::vector<Delivery> SettledDeliveries() { return ChatFixture::SettledDeliveries(kToken); }
  static JSONObject Values(std::initializer_list<std::pair<const char*, JSONObject>> members) {
    JSONObject values = JSONObject::MakeObject();
    for (const auto& member : members) values[member.first] = member.second;
    return values;
  }

  ChatClient::IUser::Ptr m_ann;
};

TEST_F(ChatUserTest, ConnectEventsOfferNewSessionsAndReportNewParticipants) {
  Push("OnConnect", "s2", Values({{"topic", JSONObject("sales")}}));
  // The same event on a session ann now has is reported as a participant joining, where the first
  // one was an offer.
  Push("OnConnect", "s2", Values({{"who", JSONObject("bob")}}));
  const std::vector<Delivery> seen = SettledDeliveries();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].callback, "OnNewSession");
  EXPECT_EQ(seen[0].data["reason"].toString(), "chat_offer");
  EXPECT_EQ(seen[0].data["message"].toString(), "OnConnect");
  EXPECT_EQ(seen[0].data["session_id"].toString(), "s2");
  EXPECT_EQ(seen[1].callback, "OnConnect");
  EXPECT_EQ(seen[1].data["reason"].toString(), "new_participant");
  // The offer alone put the session into the bag, and the values of the event became its
  // properties.
  ChatClient::ISession::Ptr offered = m_ann->GetSession("s2");
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->GetProperty("topic"), "sales");
  EXPECT_EQ(offered->GetProperty("session_status"), "connected");
  EXPECT_EQ(m_ann->GetSessions(), "[\"s2\"]");
}

TEST_F(ChatUserTest, EventsAreNamedForTheEmbedder) {
  // The cases below need s1 to be known. This push delivers one callback itself, which the
  // starting value of the count takes in.
  Push("OnConnect", "s1", JSONObject::MakeObject());
  // The message type is matched by exact case, so "Text" and the number 5 both come out as
  // OnUnknownMessage. The change reason ignores case: "USER_JOIN" counts as a join. Joins and
  // departures of ann herself are swallowed, and an unrecognized or absent reason falls back to a
  // property update.
  const struct {
    const char* event;
    JSONObject values;
    const char* callback;  // nullptr: nothing delivered
    const char* message;
  } cases[] = {
      {"OnNewMessage", Values({{"msgtype", JSONObject("text")}}), "OnNewMessage", "OnNewMessage"},
      {"OnNewMessage", Values({{"msgtype", JSONObject("previous_text")}}), "OnNewMessage", "OnNewMessage"},
      {"OnNewMessage", Values({{"msgtype", JSONObject("urlpush")}}), "OnNewMessage", "OnUrlPush"},
      {"OnNewMessage", Values({{"msgtype", JSONObject("indication")}}), "OnNewMessage", "OnIndication"},
      {"OnNewMessage", Values({{"msgtype", JSONObject("Text")}}), "OnNewMessage", "OnUnknownMessage"},
      {"OnNewMessage", Values({{"msgtype", JSONObject(5)}}), "OnNewMessage", "OnUnknownMessage"},
      {"OnChangeSessionProperties",
       Values({{"session_change_reason", JSONObject("USER_JOIN")}, {"joined_user_id", JSONObject("bob@vcc1")}}),
       "OnUserJoined", "OnUserJoined"},
      {"OnChangeSessionProperties",
       Values({{"session_change_reason", JSONObject("user_join")}, {"joined_user_id", JSONObject("ann@vcc1")}}),
       nullptr, nullptr},
      {"OnChangeSessionProperties",
       Values({{"session_change_reason", JSONObject("user_left")}, {"left_user_id", JSONObject("bob@vcc1")}}),
       "OnUserLeft", "OnUserLeft"},
      {"OnChangeSessionProperties",
       Values({{"session_change_reason", JSONObject("user_left")}, {"left_user_id", JSONObject("ann@vcc1")}}),
       nullptr, nullptr},
      {"OnChangeSessionProperties", Values({{"session_change_reason", JSONObject("rename")}}),
       "OnChangeSessionProperties", "OnSessionUpdateProperties"},
      {"OnChangeSessionProperties", Values({{"topic", JSONObject("x")}}), "OnChangeSessionProperties",
       "OnSessionUpdateProperties"},
  };
  size_t before = SettledDeliveries().size();
  for (const auto& test : cases) {
    // Names the failing case by its values, since every row runs through the same expectations.
    SCOPED_TRACE(test.values.Stringify());
    Push(test.event, "s1", test.values);
    const std::vector<Delivery> seen = SettledDeliveries();
    if (!test.callback) {
      // The count stays as it was and remains the base for the next row.
      EXPECT_EQ(seen.size(), before);
      continue;
    }
    // Asserts rather than expects, because the checks below read the last element and would
    // otherwise look at an earlier case's delivery.
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().callback, test.callback);
    EXPECT_EQ(seen.back().data["message"].toString(), test.message);
    EXPECT_EQ(seen.back().data["session_id"].toString(), "s1");
    before = seen.size();
  }
}

TEST_F(ChatUserTest, DisconnectsEndOrLeaveSessionsAndTransfersAreNotReported) {
  for (const char* id : {"s1", "s2", "s3"}) Push("OnConnect", id, JSONObject::MakeObject());
  // Lets the three offers be delivered first; they take indexes 0 to 2 in the list checked below.
  SettledDeliveries();
  // Fetched before the disconnect, because the session leaves ann's bag with it and could not be
  // looked up afterwards.
  ChatClient::ISession::Ptr ended = m_ann->GetSession("s1");
  ASSERT_TRUE(ended);
  Push("OnDisconnect", "s1", Values({{"reason", JSONObject("finish_session")}}));
  Push("OnDisconnect", "s2", JSONObject::MakeObject());
  Push("OnDisconnect", "unknown", JSONObject::MakeObject());
  // Built by hand because a transfer names a source and a target session, while SendEvent takes a
  // single session id.
  JSONObject transfer = JSONObject::MakeObject();
  transfer["action"] = "event";
  transfer["command"] = "OnTransfer";
  transfer["token"] = kToken;
  transfer["src_session_id"] = "s3";
  transfer["target_session_id"] = "s4";
  transfer["values"] = JSONObject::MakeObject();
  ASSERT_TRUE(m_peer->SendMessage(transfer));
  const std::vector<Delivery> seen = SettledDeliveries();
  // Three offers, the ended s1 and the left s2 make five. The disconnect for an unknown session
  // and the transfer add nothing.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[3].callback, "OnSessionEnded");
  EXPECT_EQ(seen[3].data["message"].toString(), "OnDisconnect");
  EXPECT_EQ(seen[4].callback, "OnDisconnect");
  EXPECT_EQ(seen[4].sessionId, "s2");
  // The object outlives its place in the bag and still answers, now with the new status.
  EXPECT_EQ(ended->GetProperty("session_status"), "disconnected");
  // The transfer from s3 to s4 did not touch the bag: s3 stays and s4 is not added.
  EXPECT_EQ(m_ann->GetSessions(), "[\"s3\"]");
}

TEST_F(ChatUserTest, LostServerDisconnectsEverySessionBeforeTheNotice) {
  for (const char* id : {"s1", "s2", "s3"}) Push("OnConnect", id, JSONObject::MakeObject());
  // All three sessions must be in the bag before the link drops, or fewer disconnects would
  // follow.
  ASSERT_TRUE(m_events.WaitFor(3));
  m_peer->CloseConnection();
  // Three offers, one disconnect for each session and the closing notice make seven.
  ASSERT_TRUE(m_events.WaitFor(7));
  const std::vector<Delivery> seen = m_events.Seen();
  ASSERT_EQ(seen.size(), 7u);
  // Index 3 belongs to s1 and index 5 to s3: the disconnects come in ascending order of session
  // id.
  for (size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(seen[i].callback, "OnDisconnect");
    EXPECT_EQ(seen[i].data["message"].toString(), "OnDisconnect");
    EXPECT_EQ(seen[i].data["session_id"].toString(), "s" + std::to_string(i - 2));
  }
  EXPECT_EQ(seen[6].callback, "OnServerDisconnected");
  EXPECT_EQ(m_ann->GetSessions(), "[]");
  EXPECT_EQ(m_server->BindUser("ann@vcc1"), m_ann);  // still logged in
}

TEST_F(ChatUserTest, AfterLogoutOnlyIdentityAndPropertiesAnswer) {
  m_ann->Logout();
  // A second logout is quietly ignored: it neither throws nor sends another rmvuser.
  m_ann->Logout();
  EXPECT_EQ(m_peer->Received("rmvuser").size(), 1u);
  // Checks the user id in the error as well, so the embedder can tell whose handle was stale. An
  // operation that returns normally is recorded as a failure and the remaining ones still run.
  auto expectLoggedOut = [](const std::function<void()>& operation) {
    try {
      operation();
      ADD_FAILURE() << "a logged-out user acted";
    } catch (const ChatClient::CommandException& error) {
      EXPECT_EQ(ErrorOf(error)["code"].toString(), "E_ALREADY_LOGGED_OUT");
      EXPECT_EQ(ErrorOf(error)["message"].toString(), "user is already logged out");
      EXPECT_EQ(ErrorOf(error)["user_id"].toString(), "ann@vcc1");
    }
  };
  expectLoggedOut([&] { m_ann->SendTo("s1", "x"); });
  expectLoggedOut([&] { m_ann->CreateSession("{}"); });
  expectLoggedOut([&] { m_ann->GetSessions(); });
  expectLoggedOut([&] { m_ann->GetSession("s1"); });
  expectLoggedOut([&] { m_ann->RemoveFromSession("s1", nullptr); });
  EXPECT_STREQ(m_ann->GetID(), "ann@vcc1");
  EXPECT_STREQ(m_ann->GetDisplayName(), "ann");
  m_ann->SetProperty("mood", "tired");
  EXPECT_EQ(m_ann->GetProperty("mood"), "tired");
  m_ann.reset();  // the destructor after a logout sends nothing either
  // The login and the single rmvuser are the two requests; none of the refused operations or
  // property calls reached the peer.
  EXPECT_EQ(m_peer->Received().size(), 2u);
}

// The embedder may drop the server before the users and sessions it handed out.
TEST_F(ChatUserTest, UsersAndSessionsMayOutliveTheServer) {
  Push("OnConnect", "s1", JSONObject::MakeObject());
  ASSERT_TRUE(m_events.WaitFor(1));
  // The test holds its own reference, so the session object exists beyond the server's end.
  ChatClient::ISession::Ptr session = m_ann->GetSession("s1");
  ASSERT_TRUE(session);
  m_server.reset();  // logs ann out on its way
  EXPECT_EQ(m_peer->Received("rmvuser").size(), 1u);
  // Once the server is gone, operations that need it must fail with a connection error, even
  // Logout, which is silent on a user who logged out by himself. The label tells which of the
  // calls failed.
  auto expectGone = [](const char* what, const std::function<void()>& operation) {
    try {
      operation();
      ADD_FAILURE() << what << " reached a server that is gone";
    } catch (const ChatClient::ConnectionException& error) {
      EXPECT_EQ(ErrorOf(error)["code"].toString(), "E_CONNECTION_FAILED") << what;
    }
  };
  expectGone("Logout", [&] { m_ann->Logout(); });
  expectGone("GetMessages", [&] { session->GetMessages(); });
  expectGone("Add", [&] { session->Add("bob"); });
  // Identity is kept in the user object and needs no server.
  EXPECT_STREQ(m_ann->GetID(), "ann@vcc1");
  session.reset();
  m_ann.reset();  // the destructor leaves the server alone
}

TEST_F(ChatUserTest, CreateSessionIdsAndRollback) {
  // An empty string is accepted and means no properties, so an id is generated. The checks
  // describe a version 4 UUID in lower case: 36 characters in groups of 8-4-4-4-12, which puts the
  // version digit at index 14.
  ChatClient::ISession::Ptr generated = m_ann->CreateSession("");
  const std::string id = generated->GetID();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);
  // The generated id is not written into the values sent, whereas an id given by the caller, as
  // for S9 below, stays in them.
  EXPECT_EQ(m_peer->Received("createsession").at(0)["values"], JSONObject::MakeObject());

  ChatClient::ISession::Ptr named = m_ann->CreateSession("{\"session_id\": \"S9\"}");
  EXPECT_STREQ(named->GetID(), "S9");
  EXPECT_EQ(m_peer->Received("createsession").at(1)["values"]["session_id"].toString(), "S9");
  m_ann->CreateSession("{\"session_id\": \"b\"}");
  // Ascending byte order: upper case before lower case.
  JSONObject ids = JSONObject::MakeArray();
  // The set does the sorting because the place of the generated id varies: one starting with '3'
  // comes before "S9", one with 'a' between "S9" and "b", one with 'c' after both.
  for (const std::string& each : std::set<std::string>{id, "S9", "b"}) ids.Append(JSONObject(each));
  EXPECT_EQ(m_ann->GetSessions(), ids.Stringify());

  // A refused join takes back what the creation put in the bag, and only
  // that: creating again a session the user is in leaves the joined one.
  JSONObject reason = JSONObject::MakeObject();
  reason["message"] = "full";
  // From here on joins are refused while creations still succeed, so each attempt below fails
  // halfway through.
  m_peer->SetReply("connectusertosession", PeerReply::Refuse(reason));
  const struct {
    const char* id;
    ChatClient::ISession::Ptr joined;  // what the bag held before
  } refusals[] = {{"s3", nullptr}, {"S9", named}};
  size_t failures = 0;
  for (const auto& refused : refusals) {
    SCOPED_TRACE(refused.id);
    try {
      m_ann->CreateSession(("{\"session_id\": \"" + std::string(refused.id) + "\"}").c_str());
      FAIL() << "created";
    } catch (const ChatClient::Exception&) {
      FAIL() << "the failure to join is a plain runtime error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), reason.Stringify());
    }
    // For s3 nothing may be left in the bag; for S9 it must be the very object from before the
    // attempt, not an equal one.
    EXPECT_EQ(m_ann->GetSession(refused.id), refused.joined);
    // Each refusal logs one more error, so the count is 1 after s3 and 2 after S9.
    EXPECT_EQ(m_log.Count("Error", "CUser::CreateSession - Failed to add self"), ++failures);
  }
  // The rollback is local: no request is sent to delete the session on the server.
  EXPECT_TRUE(m_peer->Received("deletesession").empty());
  EXPECT_EQ(m_ann->GetSessions(), ids.Stringify());
  // Proves that S9 still works after the failed second creation, first for incoming events and
  // then for sending.
  Push("OnNewMessage", "S9", Values({{"msgtype", JSONObject("text")}, {"text", JSONObject("still here")}}));
  const std::vector<Delivery> seen = SettledDeliveries();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().sessionId, "S9");
  EXPECT_EQ(seen.back().data["text"].toString(), "still here");
  EXPECT_EQ(m_log.Count("Warning", "Session 'S9' not found"), 0u);
  m_ann->SendTo("S9", "and heard");
  EXPECT_EQ(m_peer->Received("send").back()["values"]["text"].toString(), "and heard");

  // Truncated JSON and a null pointer are refused, unlike the empty string above. The cast is
  // needed because a bare nullptr would have its own type and the list's element type could not be
  // deduced.
  for (const char* bad : {"{\"session_id\": ", static_cast<const char*>(nullptr)}) {
    try {
      m_ann->CreateSession(bad);
      FAIL() << "created";
    } catch (const ChatClient::CommandException& error) {
      EXPECT_EQ(ErrorOf(error)["code"].toString(), "E_INVALID_ARGUMENT");
    }
  }
}

TEST_F(ChatUserTest, SendsBuildTheirMessageObjects) {
  // Sending needs the session in ann's bag; the attempt on "elsewhere" shows the refusal when it
  // is not there.
  m_ann->CreateSession("{\"session_id\": \"s1\"}");
  try {
    m_ann->SendTo("elsewhere", "x");
    FAIL() << "sent";
  } catch (const ChatClient::CommandException& error) {
    const JSONObject text = ErrorOf(error);
    EXPECT_EQ(text["code"].toString(), "E_USER_NOT_IN_SESSION");
    EXPECT_EQ(text["session_id"].toString(), "elsewhere");
    EXPECT_EQ(text["user_id"].toString(), "ann@vcc1");
  }
  // Changes the property that outgoing messages take their display name from, but not the name
  // fixed at login, which GetDisplayName still returns at the end.
  m_ann->SetProperty("display_name", "Ann B.");
  m_ann->SendUrlTo("s1", "http://x/");
  m_ann->SendIndication("s1", "typing", "[1, 2]", false);
  m_ann->RawSendTo("s1", "{\"custom\": true}");
  // The values must parse as JSON. The call throws before anything is sent, which is why only
  // three sends are counted below.
  EXPECT_THROW(m_ann->SendIndication("s1", "typing", "{", true), ChatClient::CommandException);

  const std::vector<JSONObject> sends = m_peer->Received("send");
  ASSERT_EQ(sends.size(), 3u);
  const JSONObject& url = sends[0]["values"];
  EXPECT_EQ(url["msgtype"].toString(), "urlpush");
  EXPECT_EQ(url["url"].toString(), "http://x/");
  EXPECT_EQ(url["display_name"].toString(), "Ann B.");
  EXPECT_EQ(url["user_id"].toString(), "ann@vcc1");
  const JSONObject& indication = sends[1]["values"];
  EXPECT_EQ(indication["msgtype"].toString(), "indication");
  EXPECT_EQ(indication["indication_type"].toString(), "typing");
  EXPECT_EQ(indication["values"], JSONObject::StaticParse("[1, 2]"));
  // The type is checked too, since the flag must travel as a JSON boolean and not as text or a
  // number.
  EXPECT_EQ(indication["store"].GetType(), JSONObject::JST_BOOL);
  EXPECT_FALSE(indication["store"].toBool());
  // Comparing the whole object shows that a raw send adds no user id, display name or message
  // type.
  EXPECT_EQ(sends[2]["values"], JSONObject::StaticParse("{\"custom\": true}"));
  EXPECT_STREQ(m_ann->GetDisplayName(), "ann");
}

TEST_F(ChatUserTest, RoleChangesAndRemovalOnlyForKnownSessions) {
  ChatClient::ISession::Ptr own = m_ann->CreateSession("{\"session_id\": \"s1\"}");
  ChatClient::IUser::Ptr bob = LoginUser("bob");
  // Only bob is in s2, so for ann it is a valid session object that her own bag does not hold.
  ChatClient::ISession::Ptr foreign = bob->CreateSession("{\"session_id\": \"s2\"}");
  // Calls on a session ann is not in return without throwing and without a request; the two role
  // changes leave a warning.
  m_ann->ChangeRole(foreign, "monitor");
  m_ann->BecomeCoach(foreign, "bob");
  m_ann->RemoveFromSession("s2", nullptr);
  EXPECT_EQ(m_log.Count("Warning", "CUser::ChangeRole - User 'ann@vcc1' does not participate in session 's2'"), 1u);
  EXPECT_EQ(m_log.Count("Warning", "CUser::BecomeCoach - User 'ann@vcc1' does not participate in session 's2'"), 1u);
  EXPECT_TRUE(m_peer->Received("changeuserroleinsession").empty());
  EXPECT_TRUE(m_peer->Received("disconnectuserfromsession").empty());

  m_ann->BecomeCoach(own, "bob");
  m_ann->RemoveFromSession(own, "{\"why\": \"done\"}");
  const JSONObject coach = m_peer->Received("changeuserroleinsession").at(0);
  EXPECT_EQ(coach["new_role"].toString(), "coach");
  // The bare name "bob" is completed with ann's vcc before it is sent.
  EXPECT_EQ(coach["coached_user"].toString(), "bob@vcc1");
  EXPECT_EQ(m_peer->Received("disconnectuserfromsession").at(0)["values"]["why"].toString(), "done");
  EXPECT_EQ(m_ann->GetSessions(), "[\"s1\"]");  // until the server's disconnect event

  // Unlike the role change, this joins ann to a session she is not in, so s2 enters her bag at
  // once.
  m_ann->AddCoachToSession(foreign, "bob");
  const JSONObject joined = m_peer->Received("connectusertosession").back();
  EXPECT_EQ(joined["role"].toString(), "coach");
  EXPECT_EQ(joined["coached_user"].toString(), "bob@vcc1");
  EXPECT_EQ(m_ann->GetSessions(), "[\"s1\",\"s2\"]");

  // Logging out leaves every known session first.
  m_ann->Logout();
  // One request comes from the explicit removal above. Logout adds two, for s2 and again for s1,
  // which was still in the bag because no disconnect event had arrived.
  EXPECT_EQ(m_peer->Received("disconnectuserfromsession").size(), 3u);
}

TEST_F(ChatUserTest, PropertiesAreLocal) {
  EXPECT_EQ(m_ann->GetProperty("missing"), "");
  // Overwrites only the property; the vcc the user logged in with is stored apart and stays
  // "vcc1".
  m_ann->SetProperty("vcc", "other");
  const JSONObject properties = JSONObject::StaticParse(m_ann->GetProperties());
  EXPECT_EQ(properties["vcc"].toString(), "other");
  EXPECT_EQ(properties["user_type"].toString(), "webclient");
  EXPECT_STREQ(m_ann->GetIdCallcenterVirtual(), "vcc1");
  // The login is the only request: reading and setting properties sends nothing.
  EXPECT_EQ(m_peer->Received().size(), 1u);
}

}  // namespace
}  // namespace ChatTest
