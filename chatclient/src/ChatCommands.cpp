// The commands of the chat server protocol, one request each.
#include "ChatProtocol.h"
#include "ExceptionImpl.h"

namespace ChatClient {

namespace {

// Starts a request with its name only. Transact adds "action" and "transaction_id" just before
// sending, so the commands below set neither.
JSONObject Command(const char* name) {
  JSONObject command = JSONObject::MakeObject();
  command["command"] = name;
  return command;
}

}  // namespace

// Returns with token filled, or throws: a "reason" object becomes a CommandExceptionImpl, and a
// result that is no text becomes E_IMPROPER_RESPONSE. The sink is registered by the effect below
// and not by this thread after the wait, because an event could otherwise be routed before its
// token is known and be lost.
void CChatProtocol::Login(IUserEventSink* pEventSink, const char* UserID, JSONObject values,
                          std::chrono::steady_clock::time_point started, UserToken& token) {
  JSONObject command = Command("loginuser");
  command["channel_id"] = "TCP";
  command["user_id"] = UserID;
  command["values"] = std::move(values);
  // The server may send the user's first events right behind its answer:
  // the sink is registered before they are routed.
  auto routing = std::make_shared<CAnswerEffect>([this, pEventSink](const JSONObject& answer) {
    UserToken taken;
    // LoginToken applies the same tests as the code after Transact, so a login that is about to
    // throw leaves no sink behind.
    if (!LoginToken(answer, taken)) return;
    boost::lock_guard<boost::recursive_mutex> guard(m_lockSinks);
    m_eventSinks[taken] = pEventSink;  // replaces an earlier sink of that token
  });
  std::string text;
  JSONObject answer = Transact(command, text, started, routing);
  // A refusal says more than the result beside it, so it is looked at first.
  const JSONObject& reason = static_cast<const JSONObject&>(answer)["reason"];
  if (reason.GetType() == JSONObject::JST_OBJ) throw CommandExceptionImpl(reason);
  try {
    token = static_cast<const JSONObject&>(answer)["result"].toString();
  } catch (const std::runtime_error& error) {
    ThrowImproperResponse(text, answer, error);
  }
}

// The routing goes first, so the user gets no more events even when the request then fails or
// times out. A null SessionID is sent as an empty string.
void CChatProtocol::Logout(UserToken token, const char* SessionID, const JSONObject& values) {
  RemoveSink(token);
  JSONObject command = Command("logout");
  command["token"] = token;
  command["session_id"] = SessionID ? SessionID : "";
  command["values"] = values;
  WaitForBooleanTransaction(command);
}

void CChatProtocol::RemoveUser(UserToken token, const JSONObject& values) {
  // Done before the connection test, so the sink is forgotten whether or not the server can be
  // told.
  RemoveSink(token);
  // A user removed while the server is unreachable is only forgotten here.
  if (!IsConnected()) return;
  // Sending while disconnected would make SendToServer build a new link just to remove a user,
  // which the test above avoids.
  JSONObject command = Command("rmvuser");
  command["token"] = token;
  command["values"] = values;
  WaitForBooleanTransaction(command);
}

void CChatProtocol::RemoveUser(UserToken token) { RemoveUser(token, JSONObject()); }

// Events are delivered with m_lockSinks held, so once this returns on another thread, no handler
// is still running through this token's routing and none will start. The lock is recursive, so a
// handler may also call this from inside its own event. An unknown token is ignored.
void CChatProtocol::RemoveSink(UserToken token) {
  boost::lock_guard<boost::recursive_mutex> guard(m_lockSinks);
  m_eventSinks.erase(token);
}

void CChatProtocol::RemoveSink(UserToken token, IUserEventSink* pEventSink) {
  boost::lock_guard<boost::recursive_mutex> guard(m_lockSinks);
  SinkMap::iterator found = m_eventSinks.find(token);
  // A later login may have put another sink under the same token. Comparing the pointer keeps an
  // old user object from cutting off its successor.
  if (found != m_eventSinks.end() && found->second == pEventSink) m_eventSinks.erase(found);
}

// Returns once the server has answered, not merely once the text is written, and throws if the
// answer is false and carries a reason object.
void CChatProtocol::Send(UserToken token, const std::string& SessionID, const JSONObject& values) {
  JSONObject command = Command("send");
  command["token"] = token;
  command["session_id"] = SessionID;
  command["values"] = values;
  WaitForBooleanTransaction(command);
}

void CChatProtocol::CloseChat(UserToken token, const char* SessionID, const JSONObject& values) {
  JSONObject command = Command("CloseChat");
  command["token"] = token;
  command["session_id"] = SessionID ? SessionID : "";
  command["values"] = values;
  WaitForBooleanTransaction(command);
}

// The result is true on every normal return. A refusal with a reason object, a lost link or a
// time-out leaves as an exception, so callers must catch instead of testing for false.
bool CChatProtocol::RequestConnection(UserToken token, const JSONObject& values) {
  JSONObject command = Command("requestconnection");
  command["token"] = token;
  command["values"] = values;
  WaitForBooleanTransaction(command);
  return true;
}

// The text queries from here to GetSessions hand back the "result" text just as the server sent
// it, without parsing it. They do not look at a "reason" object.
std::string CChatProtocol::GetUsersInSession(const char* sessionId) {
  JSONObject command = Command("getusersinsession");
  command["session_id"] = sessionId ? sessionId : "";
  return WaitForTextTransaction(command);
}

std::string CChatProtocol::GetTextFromSession(const std::string& sessionId) {
  JSONObject command = Command("gettextfromsession");
  command["session_id"] = sessionId;
  return WaitForTextTransaction(command);
}

std::string CChatProtocol::GetUsers() {
  JSONObject command = Command("getusers");
  return WaitForTextTransaction(command);
}

std::string CChatProtocol::GetSessions() {
  JSONObject command = Command("getsessions");
  return WaitForTextTransaction(command);
}

// Asks about a user by full name: username "anna" and vcc "7" are sent as "anna@7". Here false is
// an ordinary answer and is returned, even when a reason object comes with it, unlike the commands
// that use WaitForBooleanTransaction.
bool CChatProtocol::IsLoggedIn(const std::string& username, const std::string& vcc) {
  JSONObject command = Command("isconnected");
  command["user_id"] = username + "@" + vcc;
  return WaitForBoolTransaction(command);
}

void CChatProtocol::CreateSession(const std::string& sessionId, const JSONObject& values) {
  JSONObject command = Command("createsession");
  command["session_id"] = sessionId;
  command["values"] = values;
  WaitForBooleanTransaction(command);
}

void CChatProtocol::SetSessionProperties(const std::string& sessionId, const JSONObject& values) {
  JSONObject command = Command("setpropertiestosession");
  command["session_id"] = sessionId;
  command["values"] = values;
  WaitForBooleanTransaction(command);
}

void CChatProtocol::DeleteSession(const char* sessionId) {
  JSONObject command = Command("deletesession");
  command["session_id"] = sessionId ? sessionId : "";
  WaitForBooleanTransaction(command);
}

// The callback is handed down to become the effect of the answer, so it may run on the command
// thread as well as on the calling one. It must not rely on running on the caller's thread.
void CChatProtocol::ConnectUserToSession(const std::string& userId, const std::string& sessionId,
                                         const char* role, std::function<void()> joined) {
  JSONObject command = Command("connectusertosession");
  command["user_id"] = userId;
  command["session_id"] = sessionId;
  command["role"] = role ? role : "";
  WaitForBooleanTransaction(command, std::move(joined));
}

// Sends the same command as ConnectUserToSession, with the role fixed to "coach" and one more
// field naming the user to be coached. A null coached_user is sent as an empty string, so the
// field is present in each request.
void CChatProtocol::ConnectCoachToSession(const std::string& userId, const std::string& sessionId,
                                          const char* coached_user, std::function<void()> joined) {
  JSONObject command = Command("connectusertosession");
  command["user_id"] = userId;
  command["session_id"] = sessionId;
  command["role"] = "coach";
  command["coached_user"] = coached_user ? coached_user : "";
  WaitForBooleanTransaction(command, std::move(joined));
}

void CChatProtocol::ChangeUserRoleInSession(const std::string& userId, const std::string& sessionId,
                                            const char* role) {
  JSONObject command = Command("changeuserroleinsession");
  command["user_id"] = userId;
  command["session_id"] = sessionId;
  command["new_role"] = role ? role : "";
  WaitForBooleanTransaction(command);
}

// Shares its command name with ChangeUserRoleInSession, which sends no "coached_user". A caller
// who has someone to name must therefore come here instead of passing "coach" there.
void CChatProtocol::BecomeCoachInSession(const std::string& userId, const std::string& sessionId,
                                         const char* coached_user) {
  JSONObject command = Command("changeuserroleinsession");
  command["user_id"] = userId;
  command["session_id"] = sessionId;
  command["new_role"] = "coach";
  command["coached_user"] = coached_user ? coached_user : "";
  WaitForBooleanTransaction(command);
}

void CChatProtocol::DisconnectUserFromSession(const std::string& userId, const std::string& sessionId,
                                              const JSONObject& values) {
  JSONObject command = Command("disconnectuserfromsession");
  command["user_id"] = userId;
  command["session_id"] = sessionId;
  command["values"] = values;
  WaitForBooleanTransaction(command);
}

// Passes a default-constructed JSONObject, so the request still carries a "values" field.
void CChatProtocol::DisconnectUserFromSession(const std::string& userId, const std::string& sessionId) {
  DisconnectUserFromSession(userId, sessionId, JSONObject());
}

}  // namespace ChatClient
