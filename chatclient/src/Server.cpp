#include "Server.h"

#include <boost/make_shared.hpp>

#include "Excerpt.h"
#include "ExceptionImpl.h"
#include "JsonText.h"
#include "User.h"

namespace ChatClient {

IServer::Ptr CreateServer(const char* config, IEvents& events, ILogging& logInterface) {
  return boost::make_shared<CServer>(config, events, logInterface);
}

CServer::CServer(const char* config, IEvents& eventSink, ILogging& logInterface)
    : m_link(boost::make_shared<std::atomic<CServer*>>(this)),
      m_logger(logInterface),
      m_configuration(config),
      m_eventProcessor(eventSink),
      m_protocol(*this, m_configuration) {}

CServer::~CServer() {
  // A logout that fails otherwise than by the connection has already taken
  // its user out of the bag, so going round again reaches every user.
  for (;;) {
    try {
      DisconnectAllUsers();
      break;
    } catch (const std::exception& error) {
      m_logger.Error("CServer::~CServer - Error communicating with chat server: %s", error.what());
    }
  }
  m_eventProcessor.Stop();
  // No thread posts or routes any more once the connection is stopped, so the
  // events posted meanwhile can be released while the connection still exists.
  m_protocol.Stop();
  m_eventProcessor.DiscardPending();
  // Users and sessions that outlive this object must no longer reach it; the
  // connection is stopped, so no event is routed to a user from here on.
  m_link->store(nullptr);
}

void CServer::Add(boost::shared_ptr<CUser> user) { m_users.Add(user); }

IUser::Ptr CServer::Login(const char* userId, const char* values) {
  const auto started = std::chrono::steady_clock::now();
  JSONObject properties;
  try {
    properties = JSONObject::StaticParse(values ? values : "");
  } catch (const std::runtime_error& error) {
    m_logger.Error("CServer::Login - %s", error.what());
    ThrowCommandError(error.what(), "E_INVALID_ARGUMENT");
  }
  return Login(userId, std::move(properties), started);
}

IUser::Ptr CServer::Login(const char* userId, JSONObject properties, std::chrono::steady_clock::time_point started) {
  if (properties.GetType() != JSONObject::JST_OBJ || !properties.Exists("user_id") ||
      !properties.Exists("user_name") || !properties.Exists("vcc")) {
    ThrowCommandError("invalid parameters", "E_INVALID_ARGUMENT");
  }
  if (!properties.Exists("display_name")) {
    const JSONObject userName = properties["user_name"];
    properties["display_name"] = userName;
  }
  if (!properties.Exists("user_type")) properties["user_type"] = "webclient";

  CUser::Ptr user;
  CUser::Ptr previous;
  {
    boost::lock_guard<boost::recursive_mutex> guard(m_users.GetSyncLock());
    // A text id is looked up in place: a large one is not copied for it.
    const JSONObject& id = static_cast<const JSONObject&>(properties)["user_id"];
    previous = id.GetType() == JSONObject::JST_STRING ? m_users.Find(id.GetText()) : m_users.Find(TextOf(id));
    user = CUser::Construct(*this, properties);
  }
  try {
    // The user keeps its own copy: the record goes on into the command.
    user->Login(userId ? userId : "", std::move(properties), started);
  } catch (...) {
    // A failed second login must not cost the first login its place.
    // Under the bag's lock, which a logout holds while it sets its flag.
    boost::lock_guard<boost::recursive_mutex> guard(m_users.GetSyncLock());
    m_users.Restore(user, previous && !previous->IsLoggedOut() ? previous : CUser::Ptr());
    throw;
  }
  m_logger.Info("CServer::Login - Login succesful");
  return user;
}

IUser::Ptr CServer::BindUser(const char* userId) { return m_users.Find(userId); }

void CServer::Logout(const char* userId) {
  boost::lock_guard<boost::recursive_mutex> guard(m_users.GetSyncLock());
  CUser::Ptr user = m_users.Find(userId);
  if (user) user->Logout();
}

bool CServer::IsLoggedIn(const char* userId) {
  const std::string id = userId ? userId : "";
  const std::string::size_type at = id.rfind('@');
  if (at == std::string::npos) ThrowCommandError("Malformed user_id: " + Excerpt(id), "E_INVALID_ARGUMENT");
  return m_protocol.IsLoggedIn(id.substr(0, at), id.substr(at + 1));
}

bool CServer::IsLoggedIn(const char* username, const char* vcc) {
  return m_protocol.IsLoggedIn(username ? username : "", vcc ? vcc : "");
}

void CServer::DisconnectAllUsers() {
  m_logger.Debug("CServer::DisconnectAllUsers");
  std::string firstError;
  CUsers::Base released;
  {
    boost::lock_guard<boost::recursive_mutex> guard(m_users.GetSyncLock());
    for (CUsers::iterator entry = m_users.begin(); entry != m_users.end();) {
      CUser::Ptr user = entry->second;
      ++entry;
      try {
        user->Logout();
      } catch (const ConnectionException& error) {
        if (firstError.empty()) firstError = error.what();
      }
    }
    released.swap(m_users);
  }
  if (!firstError.empty())
    m_logger.Error("CServer::~CServer - Error communicating with chat server: %s", firstError.c_str());
}

std::string CServer::GetUsers() { return m_protocol.GetUsers(); }

std::string CServer::GetSessions() { return m_protocol.GetSessions(); }

}  // namespace ChatClient
