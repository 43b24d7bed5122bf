// One user logged in to the chat server through this client: its identity,
// login token, properties and the sessions this client knows it to be in.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "AsyncEventProcessor.h"
#include "BagObjectsWithId.h"
#include "ChatClient.h"
#include "ChatProtocol.h"
#include "JSONObject.h"
#include "ServerRef.h"

namespace ChatClient {

class CServer;
class CSession;

typedef std::string UserToken;
typedef BagObjectsWithId<CSession> CSessions;

// The kind of a user event and the IEvents callback that delivers it.
enum UserCommand {
  cmdConnect = 0,
  cmdMessage = 1,
  cmdDisconnect = 2,
  cmdChangeSessionProperties = 3,
  cmdCloseSession = 4,
  cmdLogoffUser = 5,
  cmdWalkAway = 6,
  cmdUserJoined = 7,
  cmdUserLeft = 8,
  cmdNewSession = 9,
  cmdSessionEnded = 10
};

class CUser : public IUser, public boost::enable_shared_from_this<CUser>, public IUserEventSink {
public:
  typedef boost::shared_ptr<CUser> Ptr;
  typedef JSONObject Properties;

  // Carries one notification of the user to the embedder's receiver.
  class Event : public IAsyncEvent {
  public:
    Event(Ptr user, UserCommand command, const std::string& sessionId, const JSONObject& values)
        : m_user(user), m_command(command), m_sessionId(sessionId), m_values(values) {}
    ~Event() override {}
    void Process(IAsyncEventProcessor& processor) override;

  private:
    Ptr m_user;
    UserCommand m_command;
    std::string m_sessionId;
    JSONObject m_values;
  };

  // Creates the user and enters it in the server's user bag at once.
  static Ptr Construct(CServer& server, const Properties& properties);
  CUser(CServer& server, const Properties& properties);
  ~CUser() override;

  bool Login(const char* userId, JSONObject values, std::chrono::steady_clock::time_point started);
  UserToken GetToken();
  CServer& GetServer() { return m_server.Get(); }
  bool IsLoggedOut() const { return m_is_logged_out; }
  // The caller holds GetSessionsLock() while it reads through the reference.
  const Properties& GetPropertiesMap() const { return m_properties; }
  boost::recursive_mutex& GetSessionsLock() const { return m_sessions.GetSyncLock(); }

  const char* GetID() override { return m_userID.c_str(); }
  const char* GetUsername() override { return m_username.c_str(); }
  const char* GetIdCallcenterVirtual() override { return m_idCallcenterVirtual.c_str(); }
  const char* GetDisplayName() override { return m_displayName.c_str(); }
  void SetProperty(const char* name, const char* value) override;
  std::string GetProperty(const char* name) override;
  std::string GetProperties() override;
  void Logout() override;
  ISession::Ptr CreateSession(const char* values) override;
  void AddToSession(ISession::Ptr session) override;
  void AddToSession(ISession::Ptr session, const char* role) override;
  void AddCoachToSession(ISession::Ptr session, const char* coached_username) override;
  void ChangeRole(ISession::Ptr session, const char* role) override;
  void BecomeCoach(ISession::Ptr session, const char* coached_username) override;
  void RemoveFromSession(const char* sessionID, const char* json_values) override;
  void RemoveFromSession(ISession::Ptr session, const char* json_values) override;
  ISession::Ptr GetSession(const char* sessionId) override;
  std::string GetSessions() override;
  void SendTo(const char* sessionId, const char* msg) override;
  void SendUrlTo(const char* sessionId, const char* url) override;
  void SendIndication(const char* sessionId, const char* indication_type, const char* json_values,
                      bool store) override;
  void RawSendTo(const char* sessionId, const char* json) override;

  boost::shared_ptr<CSession> CreateSession(const std::string& sessionID, const JSONObject& sessionValues);
  bool RequestConnection(const JSONObject& values);
  boost::shared_ptr<CSession> FindSession(const std::string& sessionID);
  boost::shared_ptr<CSession> CreateLocalSession(const std::string& sessionID, const JSONObject& values);
  void RemoveSession(boost::shared_ptr<CSession> session);
  void DisconnectFromSession(const std::string& SessionID);

  void OnNewMessage(const char* SessionID, JSONObject values) override;
  void OnConnect(const char* SessionID, JSONObject values) override;
  void OnDisconnect(const char* SessionID, JSONObject values) override;
  void OnTransfer(const char* SourceSessionID, const char* TargetSessionID, JSONObject values) override;
  void OnChangeSessionProperties(const char* SessionID, JSONObject values) override;
  void OnServerDisconnected() override;

private:
  void LogoutFromSessions();
  void AddSession(const boost::shared_ptr<CSession>& session);
  void CheckValidity();
  // The session the caller holds, which must be one of this library.
  static boost::shared_ptr<CSession> ToSession(const ISession::Ptr& session);
  // Sends go only to sessions this user is known to be in.
  void CheckInSession(const std::string& sessionId);
  // Checks as above and builds the message object the sends share.
  JSONObject MessageFor(const char* sessionId, const char* msgtype);
  void SendMessage(const std::string& sessionId, const JSONObject& message);
  void Post(const Ptr& self, UserCommand command, const char* sessionId, const JSONObject& values);

  const std::string m_userID;
  const std::string m_username;
  const std::string m_idCallcenterVirtual;
  const std::string m_displayName;
  std::atomic<bool> m_is_logged_out;
  CSessions m_sessions;
  Properties m_properties;
  CServerRef m_server;
  UserToken m_userToken;
};

}  // namespace ChatClient
