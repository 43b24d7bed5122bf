/*
 * Reaches the server's parts through the shared link: the constructor copies the link, not the
 * server's address, and the getters go through Get(), so they throw once the link is cleared.
 */
#include "ServerRef.h"

#include "ExceptionImpl.h"
#include "Server.h"

namespace ChatClient {

CServerRef::CServerRef(CServer& server) : m_link(server.Link()) {}

CServer& CServerRef::Get() const {
  // One read serves both the test and the result.
  CServer* server = Find();
  if (!server) ThrowConnectionError("the chat server object is gone", "E_CONNECTION_FAILED");
  return *server;
}

CChatProtocol& CServerRef::GetChatProtocol() const { return Get().GetChatProtocol(); }
BagObjectsWithId<CUser>& CServerRef::AllUsers() const { return Get().AllUsers(); }
IAsyncEventProcessor& CServerRef::GetEventProcessor() const { return Get().GetEventProcessor(); }
CLogger& CServerRef::GetLogInterface() const { return Get().GetLogInterface(); }

}  // namespace ChatClient
