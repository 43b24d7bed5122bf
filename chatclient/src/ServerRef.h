// What a user or a session holds of the server object that made it. The
// embedder may keep an IUser::Ptr or ISession::Ptr after dropping the
// IServer::Ptr; the server clears the link as it goes, so such a user's or
// session's calls fail with a ConnectionException instead of reaching freed
// memory, and its destructor leaves the server alone.
#pragma once

#include <atomic>

#include <boost/shared_ptr.hpp>

namespace ChatClient {

class CServer;
class CChatProtocol;
class CLogger;
class IAsyncEventProcessor;
template <class T>
class BagObjectsWithId;
class CUser;

// Shared by a server and everything it made; holds the server while it lives.
typedef boost::shared_ptr<std::atomic<CServer*>> ServerLink;

class CServerRef {
public:
  explicit CServerRef(CServer& server);

  // The server, or null once it is gone.
  CServer* Find() const { return m_link->load(); }
  // The server; throws ConnectionException once it is gone.
  CServer& Get() const;

  CChatProtocol& GetChatProtocol() const;
  BagObjectsWithId<CUser>& AllUsers() const;
  IAsyncEventProcessor& GetEventProcessor() const;
  CLogger& GetLogInterface() const;

private:
  ServerLink m_link;
};

}  // namespace ChatClient
