// The server object: user bag, logins, logouts and the scripted life of a
// user against the peer, checked on the wire and in the events seen.
#include <chrono>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "BagObjectsWithId.h"
#include "ChatTestSupport.h"

namespace ChatTest {
namespace {

// The bag asks of its items only a GetID that returns the key. The pointer refers to m_id and
// lasts as long as the item does.
struct Item {
  explicit Item(std::string id) : m_id(std::move(id)) {}
  const char* GetID() const { return m_id.c_str(); }
  std::string m_id;
};

TEST(BagObjectsWithId, AddReplacesFindAndRemoveByIdAndCopiesShareNoLock) {
  ChatClient::BagObjectsWithId<Item> bag;
  // Two separate objects with one id, so the checks can tell which of them the bag holds.
  auto first = boost::make_shared<Item>("a");
  auto second = boost::make_shared<Item>("a");
  bag.Add(first);
  bag.Add(second);
  EXPECT_EQ(bag.size(), 1u);
  EXPECT_EQ(bag.Find("a"), second);
  EXPECT_EQ(bag.Find(first.get()), second);  // by the item's id
  EXPECT_FALSE(bag.Find(std::string("b")));

  ChatClient::BagObjectsWithId<Item> copy;
  copy = bag;
  EXPECT_EQ(copy.Find("a"), second);
  // Assignment copies the entries but not the lock. Each bag guards its own contents, and holding
  // one lock does not block use of the other.
  EXPECT_NE(&copy.GetSyncLock(), &bag.GetSyncLock());

  bag.Remove(first);  // removes whatever the id holds
  // An id that is not in the bag is passed over without an error.
  bag.Remove(boost::make_shared<Item>("absent"));
  EXPECT_TRUE(bag.empty());
  EXPECT_EQ(copy.size(), 1u);
}

// Restore undoes one Add and nothing that came after it.
TEST(BagObjectsWithId, RestoreTakesBackOnlyTheObjectItWasGiven) {
  ChatClient::BagObjectsWithId<Item> bag;
  auto first = boost::make_shared<Item>("a");
  auto second = boost::make_shared<Item>("a");
  auto third = boost::make_shared<Item>("a");
  // Add returns the object it pushed out, or null when the id was free. That value is what Restore
  // needs later to undo the step.
  EXPECT_FALSE(bag.Add(first));
  EXPECT_EQ(bag.Add(second), first);
  // The first argument is the object that was added, the second the one it replaced. The old one
  // goes back only while the id still holds the added one.
  bag.Restore(second, first);
  EXPECT_EQ(bag.Find("a"), first);

  bag.Add(second);
  bag.Add(third);
  bag.Restore(second, first);  // the id holds a later object: left alone
  EXPECT_EQ(bag.Find("a"), third);
  // With null as the earlier object there is nothing to put back, so the id is removed altogether.
  bag.Restore(third, nullptr);
  EXPECT_TRUE(bag.empty());
}

class ChatServerTest : public ChatFixture {};

TEST_F(ChatServerTest, LoginArgumentErrorsSendNothing) {
  // The first text does not parse; the other two do, but are not usable login records. All three
  // must give the same error code, with a fixed message for the last two.
  const struct {
    const char* values;
    const char* message;  // empty: the parser's message
  } cases[] = {
      {"{\"user_id\": \"ann@v\", ", ""},
      {"{\"user_id\": \"ann@v\", \"user_name\": \"ann\"}", "invalid parameters"},
      {"[1]", "invalid parameters"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.values);
    try {
      m_server->Login("ann@v", test.values);
      FAIL() << "logged in";
    } catch (const ChatClient::CommandException& error) {
      const JSONObject text = ErrorOf(error);
      EXPECT_EQ(text["code"].toString(), "E_INVALID_ARGUMENT");
      if (*test.message) {
        EXPECT_EQ(text["message"].toString(), test.message);
      }
    }
  }
  // Three logins fail, yet just one error line is written.
  EXPECT_EQ(m_log.Count("Error", "CServer::Login - "), 1u);
  EXPECT_TRUE(m_peer->Received().empty());
  EXPECT_FALSE(m_server->BindUser("ann@v"));
}

TEST_F(ChatServerTest, LoginCompletesTheRecordAndKeepsTheUser) {
  ChatClient::IUser::Ptr user = LoginUser("ann");
  const JSONObject request = m_peer->Received("loginuser").at(0);
  EXPECT_EQ(request["channel_id"].toString(), "TCP");
  EXPECT_EQ(request["user_id"].toString(), "ann@vcc1");
  EXPECT_EQ(request["values"]["display_name"].toString(), "ann");
  EXPECT_EQ(request["values"]["user_type"].toString(), "webclient");
  EXPECT_EQ(request["values"]["vcc"].toString(), "vcc1");
  // Compares pointers: the bag must give back the very object that Login returned, not another one
  // with equal contents.
  EXPECT_EQ(m_server->BindUser("ann@vcc1"), user);
  EXPECT_STREQ(user->GetID(), "ann@vcc1");
  EXPECT_STREQ(user->GetUsername(), "ann");
  EXPECT_STREQ(user->GetIdCallcenterVirtual(), "vcc1");
  EXPECT_STREQ(user->GetDisplayName(), "ann");
  EXPECT_EQ(m_log.Count("Info", "CServer::Login - Login succesful"), 1u);
}

// A parsed record counts its time-out from the caller's own start: a login
// whose time is up before its request goes out sends nothing and keeps the
// link; in time, the same record logs in as its text does.
TEST_F(ChatServerTest, ParsedLoginWhoseTimeIsUpSendsNothingAndKeepsTheLink) {
  const JSONObject values = JSONObject::StaticParse(LoginValues("ann", "vcc1"));
  try {
    // The start lies a minute back, far beyond the default wait of 15 s, so the deadline has
    // passed before anything is written.
    m_server->Login("ann@vcc1", values, std::chrono::steady_clock::now() - std::chrono::minutes(1));
    FAIL() << "logged in after its time was up";
  } catch (const ChatClient::ConnectionException& error) {
    const JSONObject text = ErrorOf(error);
    EXPECT_EQ(text["code"].toString(), "E_TIMEOUT");
    // The wording differs from the time-out of an unanswered request, "Timed out waiting a
    // response", and so tells the caller that the command never went out.
    EXPECT_EQ(text["message"].toString().rfind("Timed out sending command '{", 0), 0u) << text.Stringify();
  }
  EXPECT_FALSE(m_server->BindUser("ann@vcc1"));
  EXPECT_TRUE(m_peer->Received().empty());

  ChatClient::IUser::Ptr user = m_server->Login("ann@vcc1", values, std::chrono::steady_clock::now());
  EXPECT_EQ(m_server->BindUser("ann@vcc1"), user);
  const std::vector<JSONObject> requests = m_peer->Received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["user_id"].toString(), "ann@vcc1");
  EXPECT_EQ(requests[0]["values"]["vcc"].toString(), "vcc1");
  EXPECT_EQ(requests[0]["values"]["display_name"].toString(), "ann");
  EXPECT_EQ(requests[0]["values"]["user_type"].toString(), "webclient");
  // Still the first connection: giving up before the write leaves no partial frame behind, so the
  // link need not be dropped.
  EXPECT_EQ(m_peer->Connections(), 1u);
}

TEST_F(ChatServerTest, RefusedLoginLeavesNoUserAndAFailedSecondLoginKeepsTheFirst) {
  JSONObject reason = JSONObject::MakeObject();
  // No code is set on purpose: the exception has to carry the reason exactly as it came, without a
  // code added by the client.
  reason["message"] = "unknown agent";
  m_peer->SetReply("loginuser", PeerReply::Refuse(reason));
  try {
    LoginUser("bob");
    FAIL() << "refused login returned";
  } catch (const ChatClient::CommandException& error) {
    EXPECT_EQ(ErrorOf(error), reason);
  }
  EXPECT_FALSE(m_server->BindUser("bob@vcc1"));

  m_peer->ClearScript("loginuser");
  ChatClient::IUser::Ptr first = LoginUser("ann");
  m_peer->SetReply("loginuser", PeerReply::Refuse(reason));
  EXPECT_THROW(LoginUser("ann"), ChatClient::CommandException);
  // The failed login used the same id, so the first object has to be in its place again
  // afterwards, or its owner could no longer be found.
  EXPECT_EQ(m_server->BindUser("ann@vcc1"), first);

  m_server->Logout("ann@vcc1");
  const auto removals = m_peer->Received("rmvuser");
  // One removal for the one successful login that was logged out. The refused logins must not send
  // any.
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0]["token"].toString(), "token-ann@vcc1");
  EXPECT_FALSE(m_server->BindUser("ann@vcc1"));
}

// A user object may outlive a newer login of its id. Its logout, whether it
// was logged out already or replaced, must leave the newer login whole: its
// routing, its place in the bag, its sessions on the server. The peer gives
// every login of an id the same token, so the token cannot tell them apart.
TEST_F(ChatServerTest, AnOlderObjectsLogoutLeavesTheNewerLoginOfItsId) {
  // Carl stays logged in through both cases; his token is what SettledDeliveries is given further
  // down.
  ChatClient::IUser::Ptr settler = LoginUser("carl");
  const struct {
    const char* name;
    const char* user;
    bool loggedOutFirst;  // else replaced while logged in, with a session of its own
  } cases[] = {
      {"logged out, then logged out again", "ann", true},
      {"replaced by the newer login", "bob", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string id = std::string(test.user) + "@vcc1";
    const std::string token = "token-" + id;
    ChatClient::IUser::Ptr older = LoginUser(test.user);
    if (test.loggedOutFirst) {
      older->Logout();
    } else {
      // The session belongs to the object about to be replaced. Its late logout must not touch the
      // server on behalf of this session either.
      older->CreateSession(("{\"session_id\": \"old-" + id + "\"}").c_str());
    }
    ChatClient::IUser::Ptr newer = LoginUser(test.user);
    ASSERT_NE(older, newer);
    // The count is taken after both logins, so anything above it was sent by the older object's
    // logout.
    const size_t sent = m_peer->Received().size();

    older->Logout();
    EXPECT_EQ(m_peer->Received().size(), sent) << "the older logout spoke for the newer login";
    EXPECT_EQ(m_server->BindUser(id.c_str()), newer);
    // The token is the same for both logins, so this event shows where the client's routing points
    // after the older logout.
    ASSERT_TRUE(m_peer->SendEvent("OnConnect", token, "s-" + id, JSONObject::MakeObject()));
    // Must end at exactly one: none would mean that the older logout took the routing away, two
    // that both objects are still being served.
    size_t offers = 0;
    for (const Delivery& delivery : SettledDeliveries("token-carl@vcc1"))
      offers += delivery.userId == id && delivery.callback == "OnNewSession" && delivery.sessionId == "s-" + id;
    EXPECT_EQ(offers, 1u);
    EXPECT_TRUE(newer->GetSession(("s-" + id).c_str()));

    // The newer login must still be able to end itself: its removal goes out with the shared
    // token, and the id leaves the bag.
    newer->Logout();
    const std::vector<JSONObject> removals = m_peer->Received("rmvuser");
    ASSERT_FALSE(removals.empty());
    EXPECT_EQ(removals.back()["token"].toString(), token);
    EXPECT_FALSE(m_server->BindUser(id.c_str()));
  }
}

TEST_F(ChatServerTest, LogoutAndIsLoggedInWithoutAUserSendNothing) {
  m_server->Logout("nobody@vcc1");
  try {
    // An id needs at least one at sign. Without one it is refused locally, before any request is
    // made.
    m_server->IsLoggedIn("annvcc1");
    FAIL() << "an id without an at sign passed";
  } catch (const ChatClient::CommandException& error) {
    EXPECT_EQ(ErrorOf(error)["message"].toString(), "Malformed user_id: annvcc1");
    EXPECT_EQ(ErrorOf(error)["code"].toString(), "E_INVALID_ARGUMENT");
  }
  EXPECT_TRUE(m_peer->Received().empty());
  // Further at signs are fine, and the id goes to the server uncut.
  EXPECT_TRUE(m_server->IsLoggedIn("a@b@vcc1"));
  EXPECT_EQ(m_peer->Received("isconnected").at(0)["user_id"].toString(), "a@b@vcc1");
}

TEST_F(ChatServerTest, DisconnectAllUsersWhileDownForgetsThemLocally) {
  ChatClient::IUser::Ptr ann = LoginUser("ann");
  ChatClient::IUser::Ptr bob = LoginUser("bob");
  m_peer->CloseConnection();
  // The client has to know that the link is down before the users are dropped, or it could still
  // try to send their removals.
  ASSERT_TRUE(m_events.WaitFor(1));
  EXPECT_NO_THROW(m_server->DisconnectAllUsers());
  EXPECT_FALSE(m_server->BindUser("ann@vcc1"));
  EXPECT_FALSE(m_server->BindUser("bob@vcc1"));
  EXPECT_TRUE(m_peer->Received("rmvuser").empty());
  // Dropping users without a link is a normal outcome and must leave no error line in the log.
  EXPECT_EQ(m_log.Count("Error", "CServer::~CServer"), 0u);
}

TEST_F(ChatServerTest, DestructionLogsEveryUserOutAndAbsorbsRefusals) {
  LoginUser("ann");
  LoginUser("bob");
  JSONObject reason = JSONObject::MakeObject();
  reason["message"] = "no";
  m_peer->SetReply("rmvuser", PeerReply::Refuse(reason));
  // The returned user objects were not kept, so resetting the server is what ends both logins. An
  // exception out of a destructor would end the program, hence each refusal has to be caught
  // inside.
  EXPECT_NO_THROW(m_server.reset());
  // The refusal for the first user must not stop the loop: the second is still logged out, and
  // each refusal gives its own error line.
  EXPECT_EQ(m_peer->Received("rmvuser").size(), 2u);
  EXPECT_EQ(m_log.Count("Error", "CServer::~CServer - Error communicating with chat server: "), 2u);
}

TEST_F(ChatServerTest, ScriptedConversation) {
  ChatClient::IUser::Ptr ann = LoginUser("ann");
  // One call makes two requests: the session is created, then the user is connected to it, as the
  // list of commands below shows.
  ChatClient::ISession::Ptr session = ann->CreateSession("{\"session_id\": \"s1\", \"topic\": \"billing\"}");
  ann->SendTo("s1", "hello");
  const std::string token = "token-ann@vcc1";

  JSONObject message = JSONObject::MakeObject();
  message["msgtype"] = "text";
  message["text"] = "hi ann";
  JSONObject join = JSONObject::MakeObject();
  join["session_change_reason"] = "user_join";
  join["joined_user_id"] = "carl@vcc1";
  JSONObject finish = JSONObject::MakeObject();
  finish["reason"] = "finish_session";
  ASSERT_TRUE(m_peer->SendEvent("OnChangeSessionProperties", token, "s1", join));
  ASSERT_TRUE(m_peer->SendEvent("OnNewMessage", token, "s1", message));
  ASSERT_TRUE(m_peer->SendEvent("OnDisconnect", token, "s1", finish));
  // All three events must be delivered before the logout, which ends the routing for this token.
  ASSERT_TRUE(m_events.WaitFor(3));
  ann->Logout();

  std::vector<std::string> commands;
  for (const JSONObject& request : m_peer->Received()) commands.push_back(request["command"].toString());
  // The full list in order, so an extra, missing or swapped request fails the test as well.
  EXPECT_EQ(commands, (std::vector<std::string>{"loginuser", "createsession", "connectusertosession", "send",
                                                "rmvuser"}));
  const JSONObject create = m_peer->Received("createsession").at(0);
  EXPECT_EQ(create["session_id"].toString(), "s1");
  EXPECT_EQ(create["values"]["topic"].toString(), "billing");
  const JSONObject connect = m_peer->Received("connectusertosession").at(0);
  EXPECT_EQ(connect["user_id"].toString(), "ann@vcc1");
  // The caller gave neither this role nor the "msgtype" and "user_name" checked below; the client
  // fills them in.
  EXPECT_EQ(connect["role"].toString(), "normal");
  const JSONObject send = m_peer->Received("send").at(0);
  EXPECT_EQ(send["token"].toString(), token);
  EXPECT_EQ(send["session_id"].toString(), "s1");
  EXPECT_EQ(send["values"]["msgtype"].toString(), "text");
  EXPECT_EQ(send["values"]["text"].toString(), "hello");
  EXPECT_EQ(send["values"]["user_name"].toString(), "ann");

  const std::vector<Delivery> seen = m_events.Seen();
  ASSERT_EQ(seen.size(), 3u);
  // The callback depends on the reason inside the event as well as on its name:
  // OnChangeSessionProperties with "user_join" arrives as OnUserJoined, and OnDisconnect with
  // "finish_session" as OnSessionEnded.
  EXPECT_EQ(seen[0].callback, "OnUserJoined");
  EXPECT_EQ(seen[0].data["message"].toString(), "OnUserJoined");
  EXPECT_EQ(seen[1].callback, "OnNewMessage");
  EXPECT_EQ(seen[1].data["text"].toString(), "hi ann");
  EXPECT_EQ(seen[2].callback, "OnSessionEnded");
  // The message field does not always repeat the callback's name: here it keeps the name of the
  // server's event.
  EXPECT_EQ(seen[2].data["message"].toString(), "OnDisconnect");
  for (const Delivery& delivery : seen) {
    EXPECT_EQ(delivery.userId, "ann@vcc1");
    EXPECT_EQ(delivery.sessionId, "s1");
    EXPECT_EQ(delivery.data["session_id"].toString(), "s1");
  }
  // The session object held by the caller stays readable after the user has logged out, and shows
  // the final state.
  EXPECT_EQ(session->GetProperty("session_status"), "disconnected");
  EXPECT_FALSE(m_server->BindUser("ann@vcc1"));
}

}  // namespace
}  // namespace ChatTest
