/*
 * Carries Lua calls on one chat session to the chat client and turns the outcome into Lua results.
 * A participant may be given as a "User" object or as a plain name; Send and Remove complete a
 * name with the session's VCC and bind it through the server, while Add hands the name on as it
 * is. Failures found here come back as a false or nil result with a reason. Participants and
 * messages are parsed from JSON on each read, but properties is a proxy onto the wrapped session.
 */
#include "LuaSession.h"

#include "ChatCall.h"
#include "Excerpt.h"
#include "LuaUser.h"
#include "ParlonaLog.h"
#include "ParlonaLua.h"
#include "ProxyTables.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace Parlona {

const char CLuaSession::className[] = "Session";

const CLuaSession::RegType CLuaSession::methods[] = {
    {"Add", &CLuaSession::Add},       {"Send", &CLuaSession::Send},   {"Remove", &CLuaSession::Remove},
    {"Update", &CLuaSession::Update}, {"Close", &CLuaSession::Close}, {nullptr, nullptr}};

const CLuaSession::RegType CLuaSession::getters[] = {
    {"id", &CLuaSession::get_id},
    {"callcenterVirtual", &CLuaSession::get_callcenterVirtual},
    {"participants", &CLuaSession::get_participants},
    {"properties", &CLuaSession::get_properties},
    {"messages", &CLuaSession::get_messages},
    {nullptr, nullptr}};

const CLuaSession::RegType CLuaSession::setters[] = {{nullptr, nullptr}};

namespace {

int UserNotFound(lua_State* L, const ByteStr::CBString& id) {
  ByteStr::CBString message;
  message.format("user '%s' not found", ChatClient::Excerpt(id, id.length()).c_str());
  return FailWith(L, Failure::Nil, message);
}

}  // namespace

CLuaSession::CLuaSession(ChatClient::ISession::Ptr session, ChatClient::IServer::Ptr server)
    : m_server(std::move(server)), m_wrappedSession(std::move(session)) {}

CLuaSession::CLuaSession(lua_State*) {
  throw std::logic_error("Session objects are made by User methods");
}

// The unique_ptr owns the object until push has handed it to Lua, so the object is freed here if
// push throws. Releasing it earlier would leak it in that case, and not releasing it at all would
// delete an object that Lua still holds.
void CLuaSession::PushNew(lua_State* L, ChatClient::ISession::Ptr session, ChatClient::IServer::Ptr server) {
  std::unique_ptr<CLuaSession> object(new CLuaSession(std::move(session), std::move(server)));
  push(L, object.get(), true);
  object.release();
}

int CLuaSession::Add(lua_State* L) {
  // checkoption gives an index into the same role list, so a missing role becomes "normal" and an
  // unknown one is refused before anything is added.
  const char* role = g_session_roles[LuaGate::checkoption(L, 3, "normal", g_session_roles)];
  const bool coach = ByteStr::CBString(role) == "coach";
  const char* sessionId = m_wrappedSession->GetID();
  std::string who;  // the user id or name, for the failure line
  try {
    if (CLuaUser::test(L, 2)) {
      ChatClient::IUser::Ptr user = CLuaUser::check(L, 2)->GetWrappedUser();
      who = user->GetID();
      const ByteStr::CBString userVcc(user->GetIdCallcenterVirtual());
      const ByteStr::CBString sessionVcc(m_wrappedSession->GetIdCallcenterVirtual());
      // Case is ignored, so 'Acme' and 'acme' match. Only a User object has a VCC to compare; a
      // plain name is not checked here.
      if (!userVcc.caselessEqual(sessionVcc)) {
        ByteStr::CBString message;
        message.format("user '%s' and session '%s' must belong to the same vcc. "
                       "The user is at '%s' and the session is for '%s'",
                       ChatClient::Excerpt(user->GetID()).c_str(), ChatClient::Excerpt(sessionId).c_str(),
                       ChatClient::Excerpt(userVcc, userVcc.length()).c_str(),
                       ChatClient::Excerpt(sessionVcc, sessionVcc.length()).c_str());
        return FailWith(L, Failure::False, message);
      }
      if (coach) {
        const char* coached = CheckName(L, 4);
        LogInfo("CLuaSession::Add - Adding user '%s' to session '%s' as coach for user '%s'", who.c_str(),
                sessionId, coached);
        m_wrappedSession->AddCoach(user, coached);
      } else {
        LogInfo("CLuaSession::Add - Adding user '%s' to session '%s'", who.c_str(), sessionId);
        m_wrappedSession->Add(user, role);
      }
    } else {
      const char* name = CheckName(L, 2);
      who = name;
      if (coach) {
        const char* coached = CheckName(L, 4);
        LogInfo("CLuaSession::Add - Adding user '%s' to session '%s' as coach for user '%s'", name, sessionId,
                coached);
        m_wrappedSession->AddCoach(name, coached);
      } else {
        LogInfo("CLuaSession::Add - Adding user '%s' to session '%s'", name, sessionId);
        m_wrappedSession->Add(name, role);
      }
    }
    lua_pushboolean(L, 1);
    return 1;
  } catch (const ChatClient::Exception& e) {
    // The client's exception text is parsed as JSON, so the script gets false and the decoded
    // value; the runtime errors handled below give false and the plain text.
    LogError("CLuaSession::Add - Failed to add user '%s' to session '%s'. Reason: %s", who.c_str(), sessionId,
             e.what());
    lua_pushboolean(L, 0);
    PushErrorTable(L, e.what());
    return 2;
  } catch (const std::runtime_error& e) {
    LogError("CLuaSession::Add - Failed to add user '%s' to session '%s'. Reason: %s", who.c_str(), sessionId,
             e.what());
    return FailWith(L, Failure::False, e.what());
  }
}

int CLuaSession::Send(lua_State* L) {
  if (CLuaUser::test(L, 2)) {
    // The user object's own SendTo, with this session: (user, session, message).
    // No C++ object lives in this frame, so a Lua error from it may pass through.
    lua_settop(L, 3);
    // After the settop, a call without a message has nil in slot 3, and SendTo's own argument
    // check then refuses it.
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    // The argument count of 2 leaves out the user object, which is the call's self. LUA_MULTRET
    // lets all of SendTo's results through, whether true alone or a failure with its reason.
    return CLuaUser::call(L, "SendTo", 2, LUA_MULTRET);
  }
  const char* name = CheckName(L, 2);
  const char* message = LuaGate::checkstring(L, 3);
  // The name 'ann' in a session of 'acme' gives 'ann@acme', so a plain name means a user of the
  // session's own VCC.
  const ByteStr::CBString id = MakeUserId(name, m_wrappedSession->GetIdCallcenterVirtual());
  ChatClient::IUser::Ptr user = m_server->BindUser(id);
  if (!user) return UserNotFound(L, id);
  // This path calls the client's SendTo directly, without CLuaUser::SendTo, so the monitor rule
  // has to be applied here as well.
  if (ByteStr::CBString(user->GetProperty("user_type").c_str()) == "monitor") {
    ByteStr::CBString text;
    text.format("User '%s' is a monitor and can't send messages", ChatClient::Excerpt(id, id.length()).c_str());
    return FailWith(L, Failure::False, text);
  }
  return ChatCall(L, Failure::False, Failure::False, [&] {
    LogInfo("CLuaSession::Send - User '%s' sending message to session '%s'", static_cast<const char*>(id),
            m_wrappedSession->GetID());
    user->SendTo(m_wrappedSession->GetID(), message);
    lua_pushboolean(L, 1);
    return 1;
  });
}

int CLuaSession::Remove(lua_State* L) {
  // A third argument that isn't a table counts as no values, and an empty JSON object is sent.
  const JSONObject values = lua_istable(L, 3) ? LuaTableToJson(L, 3) : JSONObject::MakeObject();
  ChatClient::IUser::Ptr user;
  if (CLuaUser::test(L, 2)) {
    user = CLuaUser::check(L, 2)->GetWrappedUser();
  } else {
    const ByteStr::CBString id =
        MakeUserId(CheckName(L, 2), m_wrappedSession->GetIdCallcenterVirtual());
    user = m_server->BindUser(id);
    if (!user) return UserNotFound(L, id);
  }
  LogInfo("CLuaSession::Remove - Removing user '%s' from session '%s'", user->GetID(), m_wrappedSession->GetID());
  user->RemoveFromSession(m_wrappedSession->GetID(), values.Stringify().c_str());
  lua_pushboolean(L, 1);
  return 1;
}

int CLuaSession::Update(lua_State*) {
  LogInfo("CLuaSession::Update - Session '%s'", m_wrappedSession->GetID());
  m_wrappedSession->Update();
  return 0;
}

int CLuaSession::Close(lua_State*) {
  LogInfo("CLuaSession::Close - Closing session '%s'", m_wrappedSession->GetID());
  m_wrappedSession->Close();
  return 0;
}

int CLuaSession::get_id(lua_State* L) {
  lua_pushstring(L, m_wrappedSession->GetID());
  return 1;
}

int CLuaSession::get_callcenterVirtual(lua_State* L) {
  lua_pushstring(L, m_wrappedSession->GetIdCallcenterVirtual());
  return 1;
}

int CLuaSession::get_participants(lua_State* L) {
  PushJsonText(L, m_wrappedSession->GetParticipants());
  return 1;
}

// The templates reach the session through GetWrappedSession, so the same code serves both Lua
// classes. Unlike the proxy of a User, this one has no __call.
int CLuaSession::get_properties(lua_State* L) {
  static const luaL_Reg s_functions[] = {
      {"__index", PropertiesIndex<CLuaSession, &CLuaSession::GetWrappedSession>},
      {"__newindex", PropertiesNewIndex<CLuaSession, &CLuaSession::GetWrappedSession>},
      {nullptr, nullptr}};
  PushProxy(L, s_functions);
  return 1;
}

int CLuaSession::get_messages(lua_State* L) {
  PushJsonText(L, m_wrappedSession->GetMessages());
  return 1;
}

}  // namespace Parlona
