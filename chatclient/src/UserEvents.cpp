// What a user does with the server's events: keep its session bag current
// and post one notification per event to the embedder.
#include <strings.h>

#include "JsonText.h"
#include "Server.h"
#include "Session.h"
#include "User.h"

namespace ChatClient {

namespace {

// The same recursive mutex as in the commands. OnConnect holds it while CreateLocalSession locks
// it once more.
typedef boost::lock_guard<boost::recursive_mutex> Guard;

// Reads a member without creating it.
const JSONObject& Member(const JSONObject& values, const char* name) { return values[name]; }

// Fills the "message" member only; whichever name is chosen, the notification is posted as
// cmdMessage and reaches IEvents::OnNewMessage. The comparison is case-sensitive: "previous_text"
// gives "OnNewMessage", "Text" gives "OnUnknownMessage".
const char* MessageName(const std::string& msgtype) {
  if (msgtype == "text" || msgtype == "previous_text") return "OnNewMessage";
  if (msgtype == "urlpush") return "OnUrlPush";
  if (msgtype == "indication") return "OnIndication";
  return "OnUnknownMessage";
}

}  // namespace

// Each handler holds a reference to its user for its whole run, taken before
// the session lock so that the lock is released first. A user whose last
// reference is already gone is being destroyed and waits for the routing
// lock this thread holds: its events are dropped.

void CUser::Post(const Ptr& self, UserCommand command, const char* sessionId, const JSONObject& values) {
  // The event keeps its own copies of the id and values plus a reference to the user, so it stays
  // usable after the handler has returned. Handlers call this with the session lock held, which
  // keeps posts in step with changes to the bag.
  m_server.GetEventProcessor().PostEvent(new Event(self, command, sessionId, values));
}

void CUser::OnNewMessage(const char* SessionID, JSONObject values) {
  // lock() yields null for a user already being destroyed, where shared_from_this would throw.
  Ptr self = weak_from_this().lock();
  if (!self) return;
  // CreateSession holds this lock across its commands, so a message for a session just being
  // created waits here and then finds it in the bag.
  Guard guard(m_sessions.GetSyncLock());
  if (!FindSession(SessionID)) {
    m_server.GetLogInterface().Warning("CUser::OnNewMessage - Session '%s' not found", SessionID);
    return;
  }
  values["message"] = MessageName(TextOf(Member(values, "msgtype")));
  Post(self, cmdMessage, SessionID, values);
}

// One server event has two meanings, told apart by the bag. For a known session somebody else has
// joined, and the embedder gets OnConnect with "new_participant"; for an unknown one this user was
// added, and it gets OnNewSession with "chat_offer".
void CUser::OnConnect(const char* SessionID, JSONObject values) {
  Ptr self = weak_from_this().lock();
  if (!self) return;
  Guard guard(m_sessions.GetSyncLock());
  if (FindSession(SessionID)) {
    m_server.GetLogInterface().Info("CUser::OnConnect - New participant for session %s", SessionID);
    values["message"] = "OnConnect";
    values["reason"] = "new_participant";
    Post(self, cmdConnect, SessionID, values);
    return;
  }
  m_server.GetLogInterface().Info("CUser::OnConnect - I've been added to session %s", SessionID);
  // Registered before the notification is posted, so an embedder that answers the offer at once
  // finds the session.
  CreateLocalSession(SessionID, values);
  values["message"] = "OnConnect";
  values["reason"] = "chat_offer";
  Post(self, cmdNewSession, SessionID, values);
}

void CUser::OnDisconnect(const char* SessionID, JSONObject values) {
  m_server.GetLogInterface().Debug("CUser::OnDisconnect - begin userid='%s' (%p)", m_userID.c_str(),
                                   static_cast<void*>(this));
  Ptr self = weak_from_this().lock();
  if (!self) return;
  // Lives outside the locked block, so the handler's reference to the session is released after
  // the lock.
  CSession::Ptr session;
  {
    Guard guard(m_sessions.GetSyncLock());
    session = FindSession(SessionID);
    // A session that is not in the bag needs no notification, for example when a logout has
    // already emptied it.
    if (session) {
      values["message"] = "OnDisconnect";
      // The type is tested before the text is read; a reason that is absent or not a string counts
      // as an ordinary disconnect. So "finish_session" leads to OnSessionEnded and "timeout" to
      // OnDisconnect.
      const JSONObject& reason = Member(values, "reason");
      if (reason.GetType() == JSONObject::JST_STRING && reason.toString() == "finish_session") {
        // Code that still holds the session object can see from this property that it has ended,
        // even after it leaves the bag.
        session->SetProperty("session_status", "disconnected");
        Post(self, cmdSessionEnded, SessionID, values);
      } else {
        Post(self, cmdDisconnect, SessionID, values);
      }
      RemoveSession(session);
    }
  }
  m_server.GetLogInterface().Debug("CUser::OnDisconnect - end userid='%s' (%p)", m_userID.c_str(),
                                   static_cast<void*>(this));
}

void CUser::OnTransfer(const char* SourceSessionID, const char* TargetSessionID, JSONObject values) {}

void CUser::OnChangeSessionProperties(const char* SessionID, JSONObject values) {
  Ptr self = weak_from_this().lock();
  if (!self) return;
  Guard guard(m_sessions.GetSyncLock());
  if (!FindSession(SessionID)) {
    m_server.GetLogInterface().Warning("CUser::OnChangeSessionProperties - Session '%s' not found",
                                       SessionID);
    return;
  }
  m_server.GetLogInterface().Debug("CUser::OnChangeSessionProperties - UserId='%s', SessionId='%s', values='%s'",
                                   m_userID.c_str(), SessionID, values.Stringify(true).c_str());
  if (values.Exists("session_change_reason")) {
    const std::string reason = TextOf(Member(values, "session_change_reason"));
    const char* member = nullptr;
    const char* message = nullptr;
    UserCommand command = cmdChangeSessionProperties;
    // Compared without regard to case, so "USER_JOIN" works as well.
    if (strcasecmp(reason.c_str(), "user_join") == 0) {
      member = "joined_user_id";
      message = "OnUserJoined";
      command = cmdUserJoined;
    } else if (strcasecmp(reason.c_str(), "user_left") == 0) {
      member = "left_user_id";
      message = "OnUserLeft";
      command = cmdUserLeft;
    }
    // A null member means the reason was neither a join nor a leave, and the event falls through
    // to the general notification below. With "user_left" and left_user_id "u2", user "u1" gets
    // OnUserLeft, while "u2" itself gets nothing.
    if (member) {
      // The user's own join or leave is not news to it.
      if (Member(values, member) == Member(m_properties, "user_id")) return;
      values["message"] = message;
      Post(self, command, SessionID, values);
      return;
    }
  }
  values["message"] = "OnSessionUpdateProperties";
  Post(self, cmdChangeSessionProperties, SessionID, values);
}

// The lost connection is reported as one OnDisconnect per session, without a reason. The login
// token and the logged-out flag are left as they are.
void CUser::OnServerDisconnected() {
  m_server.GetLogInterface().Debug("CUser::OnServerDisconnect - begin userid='%s'", m_userID.c_str());
  Ptr self = weak_from_this().lock();
  if (!self) return;
  // Takes over the bag's content so that the sessions are released after the lock, not under it.
  CSessions::Base dropped;
  {
    Guard guard(m_sessions.GetSyncLock());
    for (const auto& entry : m_sessions) {
      JSONObject values = JSONObject::MakeObject();
      values["message"] = "OnDisconnect";
      values["session_id"] = entry.first;
      Post(self, cmdDisconnect, entry.first.c_str(), values);
    }
    // Swapped in the same locked stretch as the loop, so no session can join in between and vanish
    // without its notification.
    dropped.swap(m_sessions);
  }
  m_server.GetLogInterface().Debug("CUser::OnServerDisconnect - end userid='%s'", m_userID.c_str());
}

void CUser::Event::Process(IAsyncEventProcessor& processor) {
  IEvents& sink = processor.GetEventSink();
  // Overwrites any session_id the server sent, so the JSON and the separate argument agree.
  m_values["session_id"] = m_sessionId;
  const std::string data = m_values.Stringify();
  // These pointers refer to the event and its user; a receiver that needs the text after the
  // callback has to copy it.
  const char* userId = m_user->GetID();
  const char* sessionId = m_sessionId.c_str();
  switch (m_command) {
    case cmdNewSession: sink.OnNewSession(userId, sessionId, data.c_str()); break;
    case cmdConnect: sink.OnConnect(userId, sessionId, data.c_str()); break;
    case cmdUserJoined: sink.OnUserJoined(userId, sessionId, data.c_str()); break;
    case cmdUserLeft: sink.OnUserLeft(userId, sessionId, data.c_str()); break;
    case cmdMessage: sink.OnNewMessage(userId, sessionId, data.c_str()); break;
    case cmdDisconnect: sink.OnDisconnect(userId, sessionId, data.c_str()); break;
    case cmdSessionEnded: sink.OnSessionEnded(userId, sessionId, data.c_str()); break;
    case cmdChangeSessionProperties: sink.OnChangeSessionProperties(userId, sessionId, data.c_str()); break;
    // cmdCloseSession, cmdLogoffUser and cmdWalkAway have no callback here and end in this log
    // entry; the handlers above do not post them.
    default:
      m_user->GetServer().GetLogInterface().Error("CUser::Event::Process - Unkown command code %d",
                                                  static_cast<int>(m_command));
  }
}

}  // namespace ChatClient
