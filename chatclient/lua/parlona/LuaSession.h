// The Lua class "Session": one chat session as seen from Lua. Made only by
// "User" methods; deleting one releases its shared references (the session
// is not closed).
#pragma once

#include <ChatClient.h>
#include <luagate.h>

namespace Parlona {

class CLuaSession : public LuaGate::RawObjectWithProperties<CLuaSession, false> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  CLuaSession(ChatClient::ISession::Ptr session, ChatClient::IServer::Ptr server);
  // The bridge's creation path needs this constructor; it is never reached,
  // as the class is registered as not creatable from Lua.
  explicit CLuaSession(lua_State* L);
  virtual ~CLuaSession() = default;

  // Pushes a new collectable "Session" object over the chat session.
  static void PushNew(lua_State* L, ChatClient::ISession::Ptr session,
                      ChatClient::IServer::Ptr server);

  ChatClient::ISession::Ptr GetWrappedSession() const { return m_wrappedSession; }

  int Add(lua_State* L);
  int Send(lua_State* L);
  int Remove(lua_State* L);
  int Update(lua_State* L);
  int Close(lua_State* L);

  int get_id(lua_State* L);
  int get_callcenterVirtual(lua_State* L);
  int get_participants(lua_State* L);
  int get_properties(lua_State* L);
  int get_messages(lua_State* L);

private:
  // The server is declared first so that it is released last: the session
  // refers to its server object and must go before it.
  ChatClient::IServer::Ptr m_server;
  ChatClient::ISession::Ptr m_wrappedSession;
};

}  // namespace Parlona
