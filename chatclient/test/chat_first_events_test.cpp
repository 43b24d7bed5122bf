// The events a server sends right behind the answer that starts them (a
// login's, a join's) reach the user whatever the threads do, in the order
// sent; a login that is refused or given up on routes nothing. The peer
// writes the answer and the events in one write.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChatSteps.h"
#include "ChatTestSupport.h"

namespace ChatTest {
namespace {

using namespace std::chrono;
using ChatClient::ChatStep;

const char* const kAnnToken = "token-ann@vcc1";

// Holds a caller that has its answer, or has given up on one, until the
// command thread has routed a given number of events: the events behind that
// answer among them. A receiver that only the caller puts in place misses
// them in that order. Counts the events routed while it is set.
class CRoutedFirst {
public:
  explicit CRoutedFirst(std::function<void()> whenGivenUp = nullptr) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_routed = s_awaited = s_held = 0;
    s_whenGivenUp = std::move(whenGivenUp);
    ChatClient::SetChatStepHook(&OnStep);
  }
  ~CRoutedFirst() {
    ChatClient::SetChatStepHook(nullptr);
    std::lock_guard<std::mutex> lock(s_mutex);
    s_whenGivenUp = nullptr;
  }
  // The next caller waits until this many events were routed in all.
  void Await(size_t routed) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_awaited = routed;
  }
  // How many callers were held until their events had been routed.
  size_t Held() const {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_held;
  }

private:
  static void OnStep(ChatStep step) {
    if (step == ChatStep::Spun) return;
    if (step == ChatStep::EventRouted) {
      std::lock_guard<std::mutex> lock(s_mutex);
      ++s_routed;
      s_changed.notify_all();
      return;
    }
    std::function<void()> whenGivenUp;
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      if (step == ChatStep::GaveUp) whenGivenUp = s_whenGivenUp;
    }
    if (whenGivenUp) whenGivenUp();
    std::unique_lock<std::mutex> lock(s_mutex);
    if (s_changed.wait_for(lock, seconds(30), [] { return s_routed >= s_awaited; })) ++s_held;
  }

  static inline std::mutex s_mutex;
  static inline std::condition_variable s_changed;
  static inline size_t s_routed = 0;
  static inline size_t s_awaited = 0;
  static inline size_t s_held = 0;
  static inline std::function<void()> s_whenGivenUp;
};

JSONObject Event(const std::string& name, const std::string& token, const std::string& session,
                 const std::string& text = "") {
  JSONObject event = JSONObject::MakeObject();
  event["action"] = "event";
  event["command"] = name;
  event["token"] = token;
  event["session_id"] = session;
  event["values"] = JSONObject::MakeObject();
  if (!text.empty()) {
    event["values"]["msgtype"] = "text";
    event["values"]["text"] = text;
  }
  return event;
}

// The deliveries of one user, as "callback session text" lines.
std::vector<std::string> LinesOf(const std::vector<Delivery>& seen, const std::string& userId) {
  std::vector<std::string> lines;
  for (const Delivery& delivery : seen) {
    if (delivery.userId == userId)
      lines.push_back(delivery.callback + " " + delivery.sessionId + " " + delivery.data["text"].toString());
  }
  return lines;
}

class ChatFirstEventsTest : public ChatFixture {
protected:
  void SetUp() override {
    ChatFixture::SetUp();
    m_ann = LoginUser("ann");
  }
  void TearDown() override {
    m_ann.reset();
    ChatFixture::TearDown();
  }

  ChatClient::IUser::Ptr m_ann;
};

const int kRounds = 100;

TEST_F(ChatFirstEventsTest, EventsBehindALoginAnswerReachTheUserInOrder) {
  // A new session offered, then two messages in it.
  m_peer->SetScript("loginuser", [](const JSONObject& request) {
    const std::string id = request["user_id"].toString();
    const std::string token = "token-" + id;
    PeerReply reply = PeerReply::Result(JSONObject(token));
    reply.then = {Event("OnConnect", token, "s-" + id), Event("OnNewMessage", token, "s-" + id, "one"),
                  Event("OnNewMessage", token, "s-" + id, "two")};
    return reply;
  });
  for (bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "routed before the caller goes on" : "as the threads run");
    std::unique_ptr<CRoutedFirst> order(forced ? new CRoutedFirst : nullptr);
    std::vector<ChatClient::IUser::Ptr> users;
    for (int round = 1; round <= kRounds; ++round) {
      if (order) order->Await(3 * round);
      users.push_back(LoginUser((forced ? "forced" : "free") + std::to_string(round)));
    }
    if (order) {
      EXPECT_EQ(order->Held(), size_t(kRounds));
    }
    order.reset();
    const std::vector<Delivery> seen = SettledDeliveries(kAnnToken);
    int whole = 0;
    for (const ChatClient::IUser::Ptr& user : users) {
      const std::string id = user->GetID();
      const std::string session = "s-" + id;
      const std::vector<std::string> expected = {"OnNewSession " + session + " ",
                                                 "OnNewMessage " + session + " one",
                                                 "OnNewMessage " + session + " two"};
      const std::vector<std::string> lines = LinesOf(seen, id);
      whole += lines == expected;
      EXPECT_EQ(lines, expected) << id;
      EXPECT_TRUE(user->GetSession(session.c_str())) << id;
    }
    EXPECT_EQ(whole, kRounds);
  }
}

TEST_F(ChatFirstEventsTest, EventsBehindAJoinAnswerFindTheSessionOnlyWhenAccepted) {
  ChatClient::IUser::Ptr bob = LoginUser("bob");
  // Ann's joins are followed by a message for her in the session; her joins
  // of sessions named "refused-..." are refused with a reason first.
  JSONObject reason = JSONObject::MakeObject();
  reason["message"] = "session full";
  m_peer->SetScript("connectusertosession", [reason](const JSONObject& request) {
    if (request["user_id"].toString() != "ann@vcc1") return PeerReply::Result(JSONObject(true));
    const std::string session = request["session_id"].toString();
    PeerReply reply =
        session.rfind("refused-", 0) == 0 ? PeerReply::Refuse(reason) : PeerReply::Result(JSONObject(true));
    reply.then = {Event("OnNewMessage", kAnnToken, session, "first")};
    return reply;
  });
  const struct {
    const char* name;
    bool accepted;
    std::function<void(ChatClient::IUser&, ChatClient::ISession::Ptr)> join;
  } joins[] = {
      {"AddToSession", true,
       [](ChatClient::IUser& user, ChatClient::ISession::Ptr session) { user.AddToSession(session); }},
      {"AddCoachToSession", true,
       [](ChatClient::IUser& user, ChatClient::ISession::Ptr session) { user.AddCoachToSession(session, "bob"); }},
      {"refused-AddToSession", false,
       [](ChatClient::IUser& user, ChatClient::ISession::Ptr session) { user.AddToSession(session); }},
  };
  for (const auto& join : joins) {
    for (bool forced : {false, true}) {
      SCOPED_TRACE(std::string(join.name) + (forced ? ", routed before the caller goes on" : ", as the threads run"));
      std::vector<std::string> sessions;
      int refusals = 0;
      {
        std::unique_ptr<CRoutedFirst> order(forced ? new CRoutedFirst : nullptr);
        for (int round = 1; round <= kRounds; ++round) {
          const std::string id = std::string(join.name) + (forced ? "-forced-" : "-free-") + std::to_string(round);
          ChatClient::ISession::Ptr session = bob->CreateSession(("{\"session_id\": \"" + id + "\"}").c_str());
          if (order) order->Await(round);
          try {
            join.join(*m_ann, session);
          } catch (const ChatClient::CommandException& error) {
            EXPECT_EQ(ErrorOf(error), reason);
            ++refusals;
          }
          sessions.push_back(id);
        }
        if (order) {
          EXPECT_EQ(order->Held(), size_t(kRounds));
        }
      }
      EXPECT_EQ(refusals, join.accepted ? 0 : kRounds);
      const std::vector<Delivery> seen = SettledDeliveries(kAnnToken);
      const std::vector<std::string> lines = LinesOf(seen, "ann@vcc1");
      int found = 0;
      for (const std::string& id : sessions) {
        const bool delivered = std::find(lines.begin(), lines.end(), "OnNewMessage " + id + " first") != lines.end();
        found += delivered;
        EXPECT_EQ(delivered, join.accepted) << id;
        EXPECT_EQ(bool(m_ann->GetSession(id.c_str())), join.accepted) << id;
        EXPECT_EQ(m_log.Count("Warning", "CUser::OnNewMessage - Session '" + id + "' not found"),
                  join.accepted ? 0u : 1u);
      }
      EXPECT_EQ(found, join.accepted ? kRounds : 0);
      EXPECT_EQ(LinesOf(seen, "bob@vcc1"), std::vector<std::string>());
    }
  }
}

TEST_F(ChatFirstEventsTest, ALoginRefusedOrGivenUpOnRoutesNothing) {
  JSONObject reason = JSONObject::MakeObject();
  reason["message"] = "unknown agent";
  m_peer->SetScript("loginuser", [reason](const JSONObject& request) {
    const std::string id = request["user_id"].toString();
    if (id == "late@vcc1") return PeerReply::Silence();
    // A refusal that still names a token, with an event for it behind.
    PeerReply reply = PeerReply::Refuse(reason);
    reply.response["result"] = "token-" + id;
    reply.then = {Event("OnConnect", "token-" + id, "s-" + id)};
    return reply;
  });
  {
    CRoutedFirst order;
    order.Await(1);
    EXPECT_THROW(LoginUser("refused"), ChatClient::CommandException);
    EXPECT_EQ(order.Held(), 1u);
  }
  EXPECT_THROW(LoginUser("refused2"), ChatClient::CommandException);

  // Given up on: its answer comes, with an event behind it, only once the
  // caller's wait has ended.
  const auto answerLate = [this] {
    ASSERT_TRUE(m_peer->WaitForRequests(3, "loginuser"));
    int64_t id = -1;
    for (const JSONObject& request : m_peer->Received("loginuser"))
      if (request["user_id"].toString() == "late@vcc1") id = request["transaction_id"].toInt64();
    JSONObject response = JSONObject::MakeObject();
    response["action"] = "response";
    response["transaction_id"] = id;
    response["result"] = "token-late@vcc1";
    ASSERT_TRUE(m_peer->SendRaw(Frame(response.Stringify()) + Frame(Event("OnConnect", "token-late@vcc1", "s-late")
                                                                       .Stringify())));
  };
  {
    CRoutedFirst order(answerLate);
    order.Await(1);
    // Two seconds to wait, counted from now.
    const auto started = steady_clock::now() - milliseconds(60000) + seconds(2);
    const JSONObject values = JSONObject::StaticParse(LoginValues("late", "vcc1"));
    try {
      m_server->Login("late@vcc1", values, started);
      FAIL() << "logged in without an answer";
    } catch (const ChatClient::ConnectionException& error) {
      EXPECT_EQ(ErrorOf(error)["message"].toString().rfind("Timed out waiting a response for command '{", 0), 0u)
          << error.what();
    }
    EXPECT_EQ(order.Held(), 1u);
  }
  EXPECT_TRUE(m_log.WaitFor("Warning", "CChatProtocol::SetResult - Invalid transaction id"));
  EXPECT_FALSE(m_server->BindUser("late@vcc1"));

  // Later events for those tokens find no receiver either.
  for (const char* token : {"token-refused@vcc1", "token-refused2@vcc1", "token-late@vcc1"})
    ASSERT_TRUE(m_peer->SendMessage(Event("OnConnect", token, "again")));
  const std::vector<Delivery> seen = SettledDeliveries(kAnnToken);
  for (const char* id : {"refused@vcc1", "refused2@vcc1", "late@vcc1"})
    EXPECT_EQ(LinesOf(seen, id), std::vector<std::string>()) << id;
}

}  // namespace
}  // namespace ChatTest
