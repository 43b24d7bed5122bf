/*
 * Turns calls on a session into chat commands, either directly on the protocol or through a user
 * logged in on this client. Names are first completed to full ids with the session's VCC, then
 * looked up among the local users; adding falls back to the protocol when none is found, while
 * sending needs a local user. Properties are a local record under their own lock and reach the
 * server only through Update.
 */
#include "Session.h"

#include <strings.h>

#include <boost/format.hpp>

#include "Excerpt.h"
#include "ExceptionImpl.h"
#include "JsonText.h"
#include "Server.h"
#include "User.h"

namespace ChatClient {

namespace {

std::string Text(const char* text) { return text ? text : ""; }

}  // namespace

// ownerUser must not be null: its VCC and id are copied here, so they stay readable after the weak
// reference to the creator expires.
CSession::CSession(CServer& server, boost::shared_ptr<CUser> ownerUser, const std::string& SessionId,
                   const JSONObject& imlSesion)
    : m_ownerUser(ownerUser),
      m_sessionID(SessionId),
      m_idCallcenterVirtual(ownerUser->GetIdCallcenterVirtual()),
      m_userID(ownerUser->GetID()),
      m_properties(imlSesion),
      m_server(server) {
  m_server.GetLogInterface().Debug("CSession::CSession - Construyendo sesion '%s':%p\r\n", m_sessionID.c_str(),
                                   static_cast<void*>(this));
  // Set after the copy, so a session_status that came in imlSesion is overwritten.
  m_properties["session_status"] = "connected";
}

// For VCC "acme", "alice" gives "alice@acme"; a null name gives "@acme".
std::string CSession::UserIdOf(const char* username) const {
  return Text(username) + "@" + m_idCallcenterVirtual;
}

boost::shared_ptr<CUser> CSession::FindLocalUser(const std::string& userId) {
  return m_server.AllUsers().Find(userId);
}

// The cast yields null both for an empty pointer and for an IUser of another class, so both end in
// E_INVALID_ARGUMENT.
boost::shared_ptr<CUser> CSession::ToUser(const boost::shared_ptr<IUser>& user) {
  boost::shared_ptr<CUser> ours = boost::dynamic_pointer_cast<CUser>(user);
  if (!ours) ThrowCommandError("invalid parameters", "E_INVALID_ARGUMENT");
  return ours;
}

// No participant list is kept here; the protocol is asked on each call.
std::string CSession::GetParticipants() {
  return m_server.GetChatProtocol().GetUsersInSession(m_sessionID.c_str());
}

std::string CSession::GetMessages() { return m_server.GetChatProtocol().GetTextFromSession(m_sessionID); }

void CSession::Add(const char* username) { Add(username, "normal"); }

void CSession::Add(boost::shared_ptr<IUser> user) { Add(user, "normal"); }

void CSession::Add(const char* username, const char* role) {
  const std::string userId = UserIdOf(username);
  if (boost::shared_ptr<CUser> local = FindLocalUser(userId)) {
    // A local user joins through its own object, which receives a shared pointer to this session;
    // shared_from_this() needs the session to be owned by a shared_ptr already.
    local->AddToSession(shared_from_this(), role);
    return;
  }
  m_server.GetChatProtocol().ConnectUserToSession(userId, m_sessionID, role);
}

void CSession::Add(boost::shared_ptr<IUser> user, const char* role) {
  boost::shared_ptr<CUser> ours = ToUser(user);
  // The VCCs are compared without regard to case, so "Acme" and "acme" match. The overload by name
  // needs no such test, as it builds the id with this session's VCC.
  if (strcasecmp(m_idCallcenterVirtual.c_str(), ours->GetIdCallcenterVirtual()) != 0) {
    ThrowCommandError((boost::format("user '%s' and session '%s' must belong to the same vcc. The user is at "
                                     "'%s' and the session is for '%s'") %
                       Excerpt(ours->GetID()) % Excerpt(m_sessionID) % Excerpt(ours->GetIdCallcenterVirtual()) %
                       Excerpt(m_idCallcenterVirtual))
                          .str(),
                      "E_INVALID_ARGUMENT");
  }
  ours->AddToSession(shared_from_this(), role);
}

void CSession::AddCoach(const char* username, const char* coached_username) {
  const std::string userId = UserIdOf(username);
  if (boost::shared_ptr<CUser> local = FindLocalUser(userId)) {
    local->AddCoachToSession(shared_from_this(), coached_username);
    return;
  }
  // The protocol gets the coached user's full id, whereas the local user above is given the bare
  // name.
  m_server.GetChatProtocol().ConnectCoachToSession(userId, m_sessionID, UserIdOf(coached_username).c_str());
}

void CSession::AddCoach(boost::shared_ptr<IUser> user, const char* coached_username) {
  ToUser(user)->AddCoachToSession(shared_from_this(), coached_username);
}

void CSession::Send(const char* username, const char* message) {
  const std::string userId = UserIdOf(username);
  boost::shared_ptr<CUser> local = FindLocalUser(userId);
  if (!local) {
    // Unlike the plain command errors, this one also carries the id that was looked up, so the
    // object is built here and extended before the throw.
    JSONObject error = ErrorObject("user not found", "E_USER_NOT_FOUND");
    error["user_id"] = userId;
    throw CommandExceptionImpl(error);
  }
  local->SendTo(m_sessionID.c_str(), message);
}

void CSession::Send(boost::shared_ptr<IUser> user, const char* message) {
  ToUser(user)->SendTo(m_sessionID.c_str(), message);
}

void CSession::Remove(const char* username) {
  // Removal goes straight to the protocol, whether or not the user is logged in here.
  m_server.GetChatProtocol().DisconnectUserFromSession(UserIdOf(username), m_sessionID, JSONObject());
}

void CSession::Remove(boost::shared_ptr<IUser> user) {
  m_server.GetChatProtocol().DisconnectUserFromSession(ToUser(user)->GetID(), m_sessionID, JSONObject());
}

void CSession::SetProperty(const char* name, const char* value) {
  std::lock_guard<std::mutex> guard(m_propertiesLock);
  // Values are stored as JSON strings, so "5" stays text; a null name or value becomes the empty
  // text.
  m_properties[Text(name)] = Text(value);
}

std::string CSession::GetProperty(const char* name) {
  std::lock_guard<std::mutex> guard(m_propertiesLock);
  const std::string key = Text(name);
  // The const view keeps a read from changing the properties.
  return TextOf(static_cast<const JSONObject&>(m_properties)[key]);
}

std::string CSession::GetProperties() {
  std::lock_guard<std::mutex> guard(m_propertiesLock);
  return m_properties.Stringify(true);
}

void CSession::Update() {
  JSONObject properties;
  {
    std::lock_guard<std::mutex> guard(m_propertiesLock);
    // Copied under the lock and sent after its release, so a slow command does not block
    // SetProperty; a change made meanwhile waits for the next Update.
    properties = m_properties;
  }
  m_server.GetChatProtocol().SetSessionProperties(m_sessionID, properties);
}

// The status changes before the delete is tried and stays "disconnected" if that fails. While the
// server object lives, such a failure is logged and not thrown.
void CSession::Close() {
  SetProperty("session_status", "disconnected");
  try {
    m_server.GetChatProtocol().DeleteSession(m_sessionID.c_str());
  } catch (const std::exception& error) {
    m_server.GetLogInterface().Info("CSession::Close - %s", error.what());
  }
}

}  // namespace ChatClient
