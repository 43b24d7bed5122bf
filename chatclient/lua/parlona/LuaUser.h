// The Lua class "User": one logged-in chat user as seen from Lua. Made only
// by the module functions Login and BindUser; deleting one releases its
// shared references and nothing else (no logout, the queue stays).
#pragma once

#include "UserMessages.h"

#include <ChatClient.h>
#include <luagate.h>

#include <memory>

namespace Parlona {

class CLuaUser : public LuaGate::RawObjectWithProperties<CLuaUser, false> {
public:
  static const char className[];
  static const RegType methods[];
  static const RegType getters[];
  static const RegType setters[];

  CLuaUser(ChatClient::IServer::Ptr server, ChatClient::IUser::Ptr user,
           std::shared_ptr<CUserMessages> messages);
  // The bridge's creation path needs this constructor; it is never reached,
  // as the class is registered as not creatable from Lua.
  explicit CLuaUser(lua_State* L);
  virtual ~CLuaUser() = default;

  // Pushes a new collectable "User" object over the chat user.
  static void PushNew(lua_State* L, ChatClient::IServer::Ptr server, ChatClient::IUser::Ptr user,
                      std::shared_ptr<CUserMessages> messages);

  ChatClient::IUser::Ptr GetWrappedUser() const { return m_wrappedUser; }
  // Pushes a new collectable "Session" object over one of this user's sessions.
  void PushSession(lua_State* L, ChatClient::ISession::Ptr session) const;

  int Logout(lua_State* L);
  int CreateSession(lua_State* L);
  int AddToSession(lua_State* L);
  int ChangeRole(lua_State* L);
  int RemoveFromSession(lua_State* L);
  int SendTo(lua_State* L);
  int SendIndicationTo(lua_State* L);
  int GetMessages(lua_State* L);
  int GetMessage(lua_State* L);
  int RequestChatSession(lua_State* L);

  int get_user_name(lua_State* L);
  int get_display_name(lua_State* L);
  int get_user_type(lua_State* L);
  int get_id(lua_State* L);
  int get_vcc(lua_State* L);
  int get_properties(lua_State* L);
  int get_sessions(lua_State* L);
  int set_display_name(lua_State* L);
  int set_user_type(lua_State* L);

private:
  ChatClient::IServer::Ptr m_server;
  ChatClient::IUser::Ptr m_wrappedUser;
  std::shared_ptr<CUserMessages> m_messages_by_user;
};

}  // namespace Parlona
