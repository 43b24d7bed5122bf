// A session's local properties and the operations it runs for its users.
#include <gtest/gtest.h>

#include "ChatTestSupport.h"

namespace ChatTest {
namespace {

// Every test starts with ann logged in and s1 created, so the peer already holds one
// connectusertosession request, ann's own join. Counts and indexes of requests in the tests
// include it.
class ChatSessionTest : public ChatFixture {
protected:
  void SetUp() override {
    ChatFixture::SetUp();
    m_ann = LoginUser("ann");
    m_session = m_ann->CreateSession("{\"session_id\": \"s1\", \"topic\": \"billing\"}");
  }
  // Derived members would otherwise live until the fixture object is destroyed, which is after
  // TearDown. Resetting them here lets the session and then the user go while the base fixture is
  // still up.
  void TearDown() override {
    m_session.reset();
    m_ann.reset();
    ChatFixture::TearDown();
  }
  // Gives "none" when the operation returns normally. An exception of another type is not caught
  // here and fails the test through gtest.
  static std::string CodeOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const ChatClient::Exception& error) {
      return ErrorOf(error)["code"].toString();
    }
    return "none";
  }

  ChatClient::IUser::Ptr m_ann;
  ChatClient::ISession::Ptr m_session;
};

TEST_F(ChatSessionTest, PropertiesAreLocalAndUpdateSendsThemAll) {
  EXPECT_STREQ(m_session->GetID(), "s1");
  EXPECT_STREQ(m_session->GetIdCallcenterVirtual(), "vcc1");
  const std::string pretty = m_session->GetProperties();
  // A line break shows that the text is the indented form; parsing it back keeps the checks below
  // free of its layout.
  EXPECT_NE(pretty.find('\n'), std::string::npos);
  const JSONObject properties = JSONObject::StaticParse(pretty);
  EXPECT_EQ(properties["topic"].toString(), "billing");
  EXPECT_EQ(properties["session_status"].toString(), "connected");
  EXPECT_EQ(m_session->GetProperty("missing"), "");

  m_session->SetProperty("queue", "gold");
  m_session->Update();
  // The at(0) throws when no such request arrived, so a missing update fails the test instead of
  // reading past the end.
  const JSONObject sent = m_peer->Received("setpropertiestosession").at(0);
  EXPECT_EQ(sent["session_id"].toString(), "s1");
  EXPECT_EQ(sent["values"]["queue"].toString(), "gold");
  EXPECT_EQ(sent["values"]["topic"].toString(), "billing");
  // The test never set this property: an update carries the whole local set, not just what changed
  // since creation.
  EXPECT_EQ(sent["values"]["session_status"].toString(), "connected");
}

TEST_F(ChatSessionTest, AddByNameJoinsLocalUsersThroughTheirObjects) {
  ChatClient::IUser::Ptr bob = LoginUser("bob");
  m_session->Add("bob", "monitor");
  // No server event was pushed, so the session got into bob's bag through the add itself.
  EXPECT_EQ(bob->GetSessions(), "[\"s1\"]");
  // Carl and dora are not logged in here, so only the requests show their joins. The bare name
  // gets the session's vcc, "carl" becoming "carl@vcc1", and a role left out is sent as "normal".
  m_session->Add("carl");
  m_session->AddCoach("dora", "carl");
  const auto joins = m_peer->Received("connectusertosession");
  ASSERT_EQ(joins.size(), 4u);  // ann's own, bob, carl, dora
  EXPECT_EQ(joins[1]["user_id"].toString(), "bob@vcc1");
  EXPECT_EQ(joins[1]["role"].toString(), "monitor");
  EXPECT_EQ(joins[2]["user_id"].toString(), "carl@vcc1");
  EXPECT_EQ(joins[2]["role"].toString(), "normal");
  EXPECT_EQ(joins[3]["role"].toString(), "coach");
  EXPECT_EQ(joins[3]["coached_user"].toString(), "carl@vcc1");
}

TEST_F(ChatSessionTest, AddUserChecksTheVccIgnoringCase) {
  ChatClient::IUser::Ptr other = LoginUser("eve", "vcc2");
  try {
    m_session->Add(other, "normal");
    FAIL() << "added";
  } catch (const ChatClient::CommandException& error) {
    const JSONObject text = ErrorOf(error);
    EXPECT_EQ(text["code"].toString(), "E_INVALID_ARGUMENT");
    EXPECT_EQ(text["message"].toString(),
              "user 'eve@vcc2' and session 's1' must belong to the same vcc. The user is at 'vcc2' and the "
              "session is for 'vcc1'");
  }
  // "VCC1" differs from the session's "vcc1" only in case, so this user is accepted where eve was
  // refused.
  ChatClient::IUser::Ptr shouting = LoginUser("max", "VCC1");
  m_session->Add(shouting);
  EXPECT_EQ(shouting->GetSessions(), "[\"s1\"]");
}

TEST_F(ChatSessionTest, SendOnBehalfOfUsers) {
  EXPECT_EQ(CodeOf([&] { m_session->Send("stranger", "x"); }), "E_USER_NOT_FOUND");
  ChatClient::IUser::Ptr bob = LoginUser("bob");
  // Bob is logged in but never joined s1, which gives another code than a name nobody is logged in
  // under.
  EXPECT_EQ(CodeOf([&] { m_session->Send("bob", "x"); }), "E_USER_NOT_IN_SESSION");
  // Both refusals come before anything is written to the link.
  EXPECT_TRUE(m_peer->Received("send").empty());
  m_session->Send("ann", "by name");
  m_session->Send(m_ann, "by object");
  const auto sends = m_peer->Received("send");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0]["values"]["text"].toString(), "by name");
  EXPECT_EQ(sends[1]["values"]["text"].toString(), "by object");
  // The session sends with the token of the user it speaks for.
  EXPECT_EQ(sends[1]["token"].toString(), "token-ann@vcc1");
}

TEST_F(ChatSessionTest, RemoveLeavesLocalBagsToTheServerEvent) {
  m_session->Remove(m_ann);
  m_session->Remove("carl");
  const auto removals = m_peer->Received("disconnectuserfromsession");
  ASSERT_EQ(removals.size(), 2u);
  EXPECT_EQ(removals[0]["user_id"].toString(), "ann@vcc1");
  EXPECT_EQ(removals[1]["user_id"].toString(), "carl@vcc1");
  // No disconnect event was pushed, so ann's bag still lists s1 although her removal was
  // requested.
  EXPECT_EQ(m_ann->GetSessions(), "[\"s1\"]");
}

TEST_F(ChatSessionTest, ServerRepliesAndCloseNeverThrows) {
  m_peer->SetReply("getusersinsession", PeerReply::Result(JSONObject("[\"ann@vcc1\"]")));
  m_peer->SetReply("gettextfromsession", PeerReply::Result(JSONObject("[\"hello\"]")));
  EXPECT_EQ(m_session->GetParticipants(), "[\"ann@vcc1\"]");
  EXPECT_EQ(m_session->GetMessages(), "[\"hello\"]");
  EXPECT_EQ(m_peer->Received("getusersinsession").at(0)["session_id"].toString(), "s1");

  m_peer->CloseConnection();
  ASSERT_TRUE(m_events.WaitFor(2));  // ann's session and the lost link
  m_peer.reset();                    // nothing to reconnect to
  EXPECT_NO_THROW(m_session->Close());
  // With no server to answer, the close shows its trouble only as one Info line, and the local
  // status still reads as disconnected.
  EXPECT_EQ(m_session->GetProperty("session_status"), "disconnected");
  EXPECT_EQ(m_log.Count("Info", "CSession::Close - "), 1u);
}

}  // namespace
}  // namespace ChatTest
