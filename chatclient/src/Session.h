// This client's record of one chat session: its id, VCC, creator and local
// properties, with the operations that add, remove and speak for users.
#pragma once

#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "ChatClient.h"
#include "JSONObject.h"
#include "ServerRef.h"

namespace ChatClient {

class CServer;
class CUser;

class CSession : public ISession, public boost::enable_shared_from_this<CSession> {
public:
  typedef boost::shared_ptr<CSession> Ptr;

  CSession(CServer& server, boost::shared_ptr<CUser> ownerUser, const std::string& SessionId,
           const JSONObject& imlSesion);
  ~CSession() override {}

  const char* GetID() override { return m_sessionID.c_str(); }
  const char* GetIdCallcenterVirtual() override { return m_idCallcenterVirtual.c_str(); }
  // Empty once the creator is gone: the session does not keep it alive, as
  // the creator's own bag holds the session and the two would never be freed.
  boost::shared_ptr<CUser> GetCreatorUser() { return m_ownerUser.lock(); }
  Ptr get_shared_pointer() { return shared_from_this(); }

  std::string GetParticipants() override;
  void Add(const char* username) override;
  void Add(boost::shared_ptr<IUser> user) override;
  void Add(const char* username, const char* role) override;
  void Add(boost::shared_ptr<IUser> user, const char* role) override;
  void AddCoach(const char* username, const char* coached_username) override;
  void AddCoach(boost::shared_ptr<IUser> user, const char* coached_username) override;
  void Send(const char* username, const char* message) override;
  void Send(boost::shared_ptr<IUser> user, const char* message) override;
  void Remove(const char* username) override;
  void Remove(boost::shared_ptr<IUser> user) override;
  void SetProperty(const char* name, const char* value) override;
  std::string GetProperty(const char* name) override;
  std::string GetProperties() override;
  std::string GetMessages() override;
  void Update() override;
  void Close() override;

private:
  // username@VCC of this session.
  std::string UserIdOf(const char* username) const;
  // A user logged in through this client under that id, or empty.
  boost::shared_ptr<CUser> FindLocalUser(const std::string& userId);
  static boost::shared_ptr<CUser> ToUser(const boost::shared_ptr<IUser>& user);

  const boost::weak_ptr<CUser> m_ownerUser;
  const std::string m_sessionID;
  const std::string m_idCallcenterVirtual;
  const std::string m_userID;
  std::mutex m_propertiesLock;  // innermost: no command is sent while it is held
  JSONObject m_properties;
  CServerRef m_server;
};

}  // namespace ChatClient
