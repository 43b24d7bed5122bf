/*
 * Turns calls on one user into chat protocol commands and tracks locally which sessions that user
 * is in. Construct builds the user and enters it in the server's bag, and Login then stores the
 * token that the sends and the logout pass on. Commands that need a live user check the logged-out
 * flag first, and the sends also require the session to be in the local bag. One recursive lock,
 * the session bag's own, guards the sessions, the properties and the token. Logout takes the lock
 * of the server's user bag before that one.
 */
#include "User.h"

#include <boost/make_shared.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "Excerpt.h"
#include "ExceptionImpl.h"
#include "JsonText.h"
#include "Server.h"
#include "Session.h"

namespace ChatClient {

namespace {

// The mutex has to be recursive: CreateSession holds it while CreateLocalSession leads to
// AddSession, which locks it again on the same thread.
typedef boost::lock_guard<boost::recursive_mutex> Guard;

// Building a std::string from a null pointer is undefined, so null arguments from the embedder
// become the empty string here.
std::string Text(const char* text) { return text ? text : ""; }

// Parses a JSON argument; the JSON library's errors are invalid arguments.
JSONObject ParseArgument(const char* json) {
  if (!json) ThrowCommandError("invalid parameters", "E_INVALID_ARGUMENT");
  try {
    return JSONObject::StaticParse(json);
  } catch (const std::runtime_error& error) {
    ThrowCommandError(error.what(), "E_INVALID_ARGUMENT");
  }
}

}  // namespace

// The user must be owned by a shared_ptr before it is used, because CreateLocalSession calls
// shared_from_this and the event handlers call weak_from_this. That pointer does not exist yet
// inside the constructor, which is why the bag entry is made here.
CUser::Ptr CUser::Construct(CServer& server, const Properties& properties) {
  Ptr user = boost::make_shared<CUser>(server, properties);
  server.Add(user);
  return user;
}

// The identity strings are const copies taken once. SetProperty later changes m_properties alone,
// so after a new display_name GetDisplayName still returns the first value, while outgoing
// messages read the current one through GetProperty.
CUser::CUser(CServer& server, const Properties& properties)
    : m_userID(TextOf(properties["user_id"])),
      m_username(TextOf(properties["user_name"])),
      m_idCallcenterVirtual(TextOf(properties["vcc"])),
      m_displayName(TextOf(properties["display_name"])),
      m_is_logged_out(false),
      m_properties(properties),
      m_server(server) {
  m_server.GetLogInterface().Debug("CUser::CUser - Done constructing user '%s' (%p)", Excerpt(m_userID).c_str(),
                                   static_cast<void*>(this));
}

CUser::~CUser() {
  // Nobody else holds this user, so the server's bag cannot hold it either and
  // a logout would stop at its look-up; ending the event routing is all that
  // is left, and it takes no lock that a dying user could meet in the wrong
  // order (the last reference may go on any thread, under any lock). A server
  // that is gone routes nothing any more.
  CServer* server = m_server.Find();
  if (!server) return;
  server->GetChatProtocol().RemoveSink(m_userToken, this);
  server->GetLogInterface().Debug("CUser::CUser - Done destructing user '%s' (%p)", Excerpt(m_userID).c_str(),
                                  static_cast<void*>(this));
}

// The protocol call runs without the session lock, and the token is stored under it afterwards.
// Failure is reported by exception, in which case the stored token keeps its former value; the
// return value is true in all other cases.
bool CUser::Login(const char* userId, JSONObject values, std::chrono::steady_clock::time_point started) {
  UserToken token;
  m_server.GetChatProtocol().Login(this, userId, std::move(values), started, token);
  Guard guard(m_sessions.GetSyncLock());
  m_userToken = token;
  return true;
}

// Returns a copy made under the lock, so a caller can use the token after Login has replaced it.
UserToken CUser::GetToken() {
  Guard guard(m_sessions.GetSyncLock());
  return m_userToken;
}

// The flag is atomic and read here without a lock, so a logout may still start right after this
// check. AddSession therefore tests it again under the session lock.
void CUser::CheckValidity() {
  if (!m_is_logged_out) return;
  JSONObject error = ErrorObject("user is already logged out", "E_ALREADY_LOGGED_OUT");
  error["user_id"] = m_userID;
  throw CommandExceptionImpl(error);
}

// Changes the local map and sends nothing to the server. A null name addresses the empty key, a
// null value stores empty text.
void CUser::SetProperty(const char* name, const char* value) {
  Guard guard(m_sessions.GetSyncLock());
  m_properties[Text(name)] = Text(value);
}

std::string CUser::GetProperty(const char* name) {
  Guard guard(m_sessions.GetSyncLock());
  const std::string key = Text(name);
  // The cast picks the const operator, which reads a member without creating it; asking for an
  // unknown name must not add it to what GetProperties returns.
  return TextOf(static_cast<const JSONObject&>(m_properties)[key]);
}

std::string CUser::GetProperties() {
  Guard guard(m_sessions.GetSyncLock());
  return m_properties.Stringify();
}

void CUser::Logout() {
  // A newer login of this id may hold the same token: only this object's
  // own routing goes, and only the object in the bag logs out. Anything else
  // would end the newer login's events, bag entry or server login.
  m_server.GetChatProtocol().RemoveSink(GetToken(), this);
  CUsers& users = m_server.AllUsers();
  // Held to the end, so the bag entry cannot be exchanged between the look-up and the removal. A
  // second thread logging out the same user waits here and then returns at the flag.
  Guard usersGuard(users.GetSyncLock());
  if (m_is_logged_out) return;
  const UserToken token = GetToken();
  // This reference also keeps the object alive after users.Remove, when the bag's own reference is
  // gone and the method still has work to do.
  Ptr entry = users.Find(m_userID);
  if (entry.get() != this) return;
  // Set before the sessions are left, so that commands from other threads already fail in
  // CheckValidity while the disconnects are running.
  m_is_logged_out = true;
  m_server.GetLogInterface().Debug("CUser::Logout - Will log out user '%s' (%p)", Excerpt(m_userID).c_str(),
                                   static_cast<void*>(this));
  LogoutFromSessions();
  users.Remove(entry);
  m_server.GetChatProtocol().RemoveUser(token);
}

// Works in two passes: it sends the disconnects from a copy of the bag, without holding the
// session lock, and then empties the real bag under it. Event handlers can thus run between the
// commands, and changes they make to the bag do not disturb the loop.
void CUser::LogoutFromSessions() {
  CSessions::Base sessions;
  {
    Guard guard(m_sessions.GetSyncLock());
    sessions = m_sessions;
  }
  for (const auto& entry : sessions) {
    // A failed disconnect is logged and the loop goes on, so one session cannot keep the user in
    // the others or stop the logout.
    try {
      DisconnectFromSession(entry.first);
    } catch (const std::runtime_error& error) {
      m_server.GetLogInterface().Warning("CUser::LogoutFromSessions - DisconnectFromSession failed with '%s'",
                                         error.what());
    }
  }
  // Declared before the guard and so destroyed after it: session references dropped here are
  // released once the lock is free.
  CSessions::Base dropped;
  Guard guard(m_sessions.GetSyncLock());
  dropped.swap(m_sessions);
}

ISession::Ptr CUser::CreateSession(const char* values) {
  if (!values) ThrowCommandError("invalid parameter 'values'", "E_INVALID_ARGUMENT");
  JSONObject parsed;
  try {
    // Empty text counts as an object without members, so "" creates a session with a generated id,
    // whereas null was refused above.
    parsed = JSONObject::StaticParse(*values ? values : "{}");
  } catch (const std::runtime_error& error) {
    m_server.GetLogInterface().Error("CUser::CreateSession - %s", error.what());
    ThrowCommandError(error.what(), "E_INVALID_ARGUMENT");
  }
  CheckValidity();
  std::string sessionID;
  if (parsed.Exists("session_id")) {
    sessionID = TextOf(static_cast<const JSONObject&>(parsed)["session_id"]);
  } else {
    boost::uuids::random_generator generator;
    sessionID = boost::uuids::to_string(generator());
  }
  return CreateSession(sessionID, parsed);
}

boost::shared_ptr<CSession> CUser::CreateSession(const std::string& sessionID,
                                                 const JSONObject& sessionValues) {
  m_server.GetLogInterface().Debug("CUser::CreateSession - New session '%s'", sessionID.c_str());
  // Declared ahead of the guard so that, when the join fails, this reference to the abandoned
  // session goes after the lock is released.
  CSession::Ptr session;
  // Held across both commands, so this user's events for the new session
  // wait until it is registered here.
  Guard guard(m_sessions.GetSyncLock());
  m_server.GetChatProtocol().CreateSession(sessionID, sessionValues);
  // The user may be in that session already: a refused join gives it back.
  const CSession::Ptr joined = FindSession(sessionID);
  // The session enters the bag before the join is sent. If the create command above throws,
  // nothing local has changed yet.
  session = CreateLocalSession(sessionID, sessionValues);
  try {
    m_server.GetChatProtocol().ConnectUserToSession(m_userID, sessionID, "normal");
  } catch (const std::runtime_error& error) {
    m_server.GetLogInterface().Error("CUser::CreateSession - Failed to add self");
    m_sessions.Restore(session, joined);
    // Callers get a plain std::runtime_error with the same text, whatever derived type was caught.
    throw std::runtime_error(error.what());
  }
  return session;
}

// The cast gives null both for a null pointer and for an ISession of another implementation, so
// the one test rejects both.
CSession::Ptr CUser::ToSession(const ISession::Ptr& session) {
  CSession::Ptr ours = boost::dynamic_pointer_cast<CSession>(session);
  if (!ours) ThrowCommandError("invalid parameters", "E_INVALID_ARGUMENT");
  return ours;
}

void CUser::AddToSession(ISession::Ptr session) { AddToSession(session, "normal"); }

// Unlike CreateSession, this does not hold the session lock during the command; the session enters
// the bag through the callback, and AddSession takes the lock itself.
void CUser::AddToSession(ISession::Ptr session, const char* role) {
  CheckValidity();
  CSession::Ptr ours = ToSession(session);
  // Entered as the answer is taken: the session's events may follow it at once.
  m_server.GetChatProtocol().ConnectUserToSession(m_userID, ours->GetID(), role,
                                                  [this, ours] { AddSession(ours); });
}

void CUser::AddCoachToSession(ISession::Ptr session, const char* coached_username) {
  CheckValidity();
  CSession::Ptr ours = ToSession(session);
  // The protocol wants the full id: "agent7" with the call center id "sales" becomes
  // "agent7@sales".
  const std::string coached = Text(coached_username) + "@" + m_idCallcenterVirtual;
  m_server.GetChatProtocol().ConnectCoachToSession(m_userID, ours->GetID(), coached.c_str(),
                                                   [this, ours] { AddSession(ours); });
}

void CUser::ChangeRole(ISession::Ptr session, const char* role) {
  CheckValidity();
  CSession::Ptr ours = ToSession(session);
  // Being outside the session is logged and ignored here, whereas the sends throw
  // E_USER_NOT_IN_SESSION for it.
  if (!FindSession(ours->GetID())) {
    m_server.GetLogInterface().Warning("CUser::ChangeRole - User '%s' does not participate in session '%s'",
                                       m_userID.c_str(), ours->GetID());
    return;
  }
  m_server.GetChatProtocol().ChangeUserRoleInSession(m_userID, ours->GetID(), role);
}

void CUser::BecomeCoach(ISession::Ptr session, const char* coached_username) {
  CheckValidity();
  CSession::Ptr ours = ToSession(session);
  if (!FindSession(ours->GetID())) {
    m_server.GetLogInterface().Warning("CUser::BecomeCoach - User '%s' does not participate in session '%s'",
                                       m_userID.c_str(), ours->GetID());
    return;
  }
  const std::string coached = Text(coached_username) + "@" + m_idCallcenterVirtual;
  m_server.GetChatProtocol().BecomeCoachInSession(m_userID, ours->GetID(), coached.c_str());
}

void CUser::RemoveFromSession(const char* sessionID, const char* json_values) {
  CheckValidity();
  const std::string id = Text(sessionID);
  // Tested before the JSON is parsed, so for a session the user is not in the call ends quietly
  // even when json_values is malformed.
  if (!FindSession(id)) return;
  const JSONObject values = json_values ? ParseArgument(json_values) : JSONObject();
  // The session stays until the server's disconnect event for it arrives.
  m_server.GetChatProtocol().DisconnectUserFromSession(m_userID, id, values);
}

void CUser::RemoveFromSession(ISession::Ptr session, const char* json_values) {
  RemoveFromSession(ToSession(session)->GetID(), json_values);
}

// A session the user is not in gives a null pointer, not an exception; a logged-out user does get
// the exception.
ISession::Ptr CUser::GetSession(const char* sessionId) {
  CheckValidity();
  return FindSession(Text(sessionId));
}

std::string CUser::GetSessions() {
  CheckValidity();
  JSONObject ids = JSONObject::MakeArray();
  Guard guard(m_sessions.GetSyncLock());
  for (const auto& entry : m_sessions) ids.Append(JSONObject(entry.first));
  return ids.Stringify();
}

void CUser::CheckInSession(const std::string& sessionId) {
  CheckValidity();
  if (FindSession(sessionId)) return;
  JSONObject error = ErrorObject("user not found in session", "E_USER_NOT_IN_SESSION");
  error["user_id"] = m_userID;
  error["session_id"] = sessionId;
  throw CommandExceptionImpl(error);
}

// The membership check comes first, so the sends that build on this report a wrong session before
// they look at their other arguments.
JSONObject CUser::MessageFor(const char* sessionId, const char* msgtype) {
  const std::string id = Text(sessionId);
  CheckInSession(id);
  JSONObject message = JSONObject::MakeObject();
  message["msgtype"] = msgtype;
  message["user_id"] = m_userID;
  message["user_name"] = m_username;
  message["display_name"] = GetProperty("display_name");
  message["session_id"] = id;
  return message;
}

// GetToken has released the session lock again by the time Send runs, so a slow send does not hold
// up the event handlers.
void CUser::SendMessage(const std::string& sessionId, const JSONObject& message) {
  m_server.GetChatProtocol().Send(GetToken(), sessionId, message);
}

void CUser::SendTo(const char* sessionId, const char* msg) {
  JSONObject message = MessageFor(sessionId, "text");
  message["text"] = Text(msg);
  SendMessage(Text(sessionId), message);
}

void CUser::SendUrlTo(const char* sessionId, const char* url) {
  JSONObject message = MessageFor(sessionId, "urlpush");
  message["url"] = Text(url);
  SendMessage(Text(sessionId), message);
}

void CUser::SendIndication(const char* sessionId, const char* indication_type, const char* json_values,
                           bool store) {
  JSONObject message = MessageFor(sessionId, "indication");
  message["indication_type"] = Text(indication_type);
  message["values"] = ParseArgument(json_values);
  message["store"] = store;
  SendMessage(Text(sessionId), message);
}

// The JSON goes out as the caller wrote it: msgtype, user_id and the other members MessageFor
// fills in are not added.
void CUser::RawSendTo(const char* sessionId, const char* json) {
  CheckInSession(Text(sessionId));
  SendMessage(Text(sessionId), ParseArgument(json));
}

bool CUser::RequestConnection(const JSONObject& values) {
  return m_server.GetChatProtocol().RequestConnection(GetToken(), values);
}

CSession::Ptr CUser::FindSession(const std::string& sessionID) { return m_sessions.Find(sessionID); }

// The session is returned even if AddSession declined to keep it because the user has logged out.
CSession::Ptr CUser::CreateLocalSession(const std::string& sessionID, const JSONObject& values) {
  CSession::Ptr session(new CSession(m_server.Get(), shared_from_this(), sessionID, values));
  AddSession(session);
  return session;
}

void CUser::AddSession(const CSession::Ptr& session) {
  // The logout empties the bag under this lock after setting the flag, so a
  // session joined meanwhile is not kept by a logged-out user.
  Guard guard(m_sessions.GetSyncLock());
  if (!m_is_logged_out) m_sessions.Add(session);
}

void CUser::RemoveSession(CSession::Ptr session) { m_sessions.Remove(session); }

// Makes no validity check on purpose: LogoutFromSessions calls it when the logged-out flag is
// already set, and RemoveFromSession would throw at that point.
void CUser::DisconnectFromSession(const std::string& SessionID) {
  m_server.GetChatProtocol().DisconnectUserFromSession(GetID(), SessionID, JSONObject());
}

}  // namespace ChatClient
