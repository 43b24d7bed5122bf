// Public face of the chat client library: one server object per chat server,
// the users logged in through it and their chat sessions, plus the receivers
// the embedder supplies for events and log lines.
#pragma once

#include <chrono>
#include <string>

#include <boost/shared_ptr.hpp>

#include "ChatClientException.h"
#include "JSONObject.h"

namespace ChatClient {

// Receives chat events, always on the server object's event thread, one at a
// time. Texts are valid only during the call. Implementations must not throw.
class IEvents {
public:
  virtual ~IEvents() {}
  virtual void OnNewSession(const char* UserId, const char* SessionID, const char* data) {}
  virtual void OnConnect(const char* UserId, const char* SessionID, const char* ImlData) {}
  virtual void OnUserJoined(const char* UserId, const char* SessionID, const char* data) {}
  virtual void OnUserLeft(const char* UserId, const char* SessionID, const char* data) {}
  virtual void OnNewMessage(const char* UserId, const char* SessionID, const char* ImlData) {}
  virtual void OnDisconnect(const char* UserId, const char* SessionID, const char* ImlData) {}
  virtual void OnSessionEnded(const char* UserId, const char* SessionID, const char* data) {}
  virtual void OnTransfer(const char* UserId, const char* SourceSessionID,
                          const char* TargetSessionID, const char* ImlData) {}
  virtual void OnChangeSessionProperties(const char* UserId, const char* SessionID,
                                         const char* ImlData) {}
  virtual void OnServerDisconnected() {}
};

// Receives finished log lines from any thread of the library at once.
class ILogging {
public:
  virtual void Debug(const char* message) = 0;
  virtual void Info(const char* message) = 0;
  virtual void Warning(const char* message) = 0;
  virtual void Error(const char* message) = 0;
  virtual void Fatal(const char* message) = 0;
  virtual void Profile(const char* message) = 0;
};

class IUser;

class ISession {
public:
  typedef boost::shared_ptr<ISession> Ptr;

  virtual const char* GetID() = 0;
  virtual const char* GetIdCallcenterVirtual() = 0;
  virtual std::string GetParticipants() = 0;
  virtual void Add(const char* username) = 0;
  virtual void Add(boost::shared_ptr<IUser> user) = 0;
  virtual void Add(const char* username, const char* role) = 0;
  virtual void Add(boost::shared_ptr<IUser> user, const char* role) = 0;
  virtual void AddCoach(const char* username, const char* coached_username) = 0;
  virtual void AddCoach(boost::shared_ptr<IUser> user, const char* coached_username) = 0;
  virtual void Send(const char* username, const char* message) = 0;
  virtual void Send(boost::shared_ptr<IUser> user, const char* message) = 0;
  virtual void Remove(const char* username) = 0;
  virtual void Remove(boost::shared_ptr<IUser> user) = 0;
  virtual void SetProperty(const char* name, const char* value) = 0;
  virtual std::string GetProperty(const char* name) = 0;
  virtual std::string GetProperties() = 0;
  virtual std::string GetMessages() = 0;
  virtual void Update() = 0;
  virtual void Close() = 0;

protected:
  virtual ~ISession() {}
};

class IUser {
public:
  typedef boost::shared_ptr<IUser> Ptr;

  virtual const char* GetID() = 0;
  virtual const char* GetUsername() = 0;
  virtual const char* GetIdCallcenterVirtual() = 0;
  virtual const char* GetDisplayName() = 0;
  virtual void SetProperty(const char* name, const char* value) = 0;
  virtual std::string GetProperty(const char* name) = 0;
  virtual std::string GetProperties() = 0;
  virtual void Logout() = 0;
  virtual ISession::Ptr CreateSession(const char* values) = 0;
  virtual void AddToSession(ISession::Ptr session) = 0;
  virtual void AddToSession(ISession::Ptr session, const char* role) = 0;
  virtual void AddCoachToSession(ISession::Ptr session, const char* coached_username) = 0;
  virtual void ChangeRole(ISession::Ptr session, const char* role) = 0;
  virtual void BecomeCoach(ISession::Ptr session, const char* coached_username) = 0;
  virtual void RemoveFromSession(const char* sessionID, const char* json_values) = 0;
  virtual void RemoveFromSession(ISession::Ptr session, const char* json_values) = 0;
  virtual ISession::Ptr GetSession(const char* sessionId) = 0;
  virtual std::string GetSessions() = 0;
  virtual void SendTo(const char* sessionId, const char* msg) = 0;
  virtual void SendUrlTo(const char* sessionId, const char* url) = 0;
  virtual void SendIndication(const char* sessionId, const char* indication_type,
                              const char* json_values, bool store) = 0;
  virtual void RawSendTo(const char* sessionId, const char* json) = 0;

protected:
  virtual ~IUser() {}
};

class IServer {
public:
  typedef boost::shared_ptr<IServer> Ptr;

  virtual ~IServer() {}
  // `values` is the login record as JSON text: user_id, user_name and vcc
  // are required.
  virtual IUser::Ptr Login(const char* userId, const char* values) = 0;
  // The same record already parsed. The configured time-out counts from
  // `started`, the start of the caller's own call, so that the caller's
  // preparation of a large record counts against it too.
  virtual IUser::Ptr Login(const char* userId, JSONObject values, std::chrono::steady_clock::time_point started) = 0;
  virtual IUser::Ptr BindUser(const char* userId) = 0;
  virtual void Logout(const char* userId) = 0;
  virtual bool IsLoggedIn(const char* userId) = 0;
  virtual bool IsLoggedIn(const char* username, const char* vcc) = 0;
  virtual void DisconnectAllUsers() = 0;
  virtual std::string GetUsers() = 0;
  virtual std::string GetSessions() = 0;
};

// Connects at once; throws what the connection or the configuration throws.
// events and logInterface are held by reference and must outlive the server.
IServer::Ptr CreateServer(const char* config, IEvents& events, ILogging& logInterface);

}  // namespace ChatClient
