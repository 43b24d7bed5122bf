// The object behind ChatClient::IServer: logger, configuration, event
// processor, connection and the bag of logged-in users, built in this order.
#pragma once

#include "AsyncEventProcessor.h"
#include "BagObjectsWithId.h"
#include "ChatClient.h"
#include "ChatProtocol.h"
#include "Configuration.h"
#include "Logger.h"
#include "ServerRef.h"

namespace ChatClient {

class CUser;
typedef BagObjectsWithId<CUser> CUsers;

class CServer : public IServer {
public:
  CServer(const char* config, IEvents& eventSink, ILogging& logInterface);
  ~CServer() override;

  IUser::Ptr Login(const char* userId, const char* values) override;
  // Takes values already parsed, by value so that the record can be moved on into the login. The
  // text overload reads the clock for started before it parses, so parsing counts as login time.
  IUser::Ptr Login(const char* userId, JSONObject values, std::chrono::steady_clock::time_point started) override;
  IUser::Ptr BindUser(const char* userId) override;
  // An id with no user in the bag is ignored.
  void Logout(const char* userId) override;
  bool IsLoggedIn(const char* userId) override;
  bool IsLoggedIn(const char* username, const char* vcc) override;
  void DisconnectAllUsers() override;
  std::string GetUsers() override;
  std::string GetSessions() override;

  void Add(boost::shared_ptr<CUser> user);

  CChatProtocol& GetChatProtocol() { return m_protocol; }
  // Hold the bag's GetSyncLock() across an iteration or a lookup that a change depends on.
  CUsers& AllUsers() { return m_users; }
  IAsyncEventProcessor& GetEventProcessor() { return m_eventProcessor; }
  CLogger& GetLogInterface() { return m_logger; }
  const CConfiguration& GetConfiguration() const { return m_configuration; }
  const ServerLink& Link() const { return m_link; }

private:
  // Declared first, so it is set before m_protocol's constructor receives *this.
  ServerLink m_link;
  CLogger m_logger;
  CConfiguration m_configuration;
  CAsyncEventProcessor m_eventProcessor;
  CChatProtocol m_protocol;
  // Declared last, so it is destroyed first, while the members above still exist.
  CUsers m_users;
};

}  // namespace ChatClient
