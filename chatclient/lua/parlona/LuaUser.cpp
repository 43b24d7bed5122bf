/*
 * Carries Lua calls on one chat user to the chat client, from creating and joining sessions to
 * sending and collecting messages. Lua tables become JSON text on the way in, and the client's
 * answer becomes true, an object or a failure with its reason. Both send methods pass through
 * FindSendSession, which settles whether the user may send and to which session id. Incoming
 * events are not delivered to this object: GetMessages and GetMessage take them from the shared
 * queues under the user's id. The properties and sessions getters give proxies over the wrapped
 * user, not copies.
 */
#include "LuaUser.h"

#include "ChatCall.h"
#include "Excerpt.h"
#include "LuaSession.h"
#include "ParlonaLog.h"
#include "ParlonaLua.h"
#include "ProxyTables.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace Parlona {

const char CLuaUser::className[] = "User";

// The Lua names are not always the C++ ones: AddTo runs AddToSession and RemoveFrom runs
// RemoveFromSession. CLuaSession::Send calls "SendTo" by this name, so renaming that entry breaks
// sending from a session.
const CLuaUser::RegType CLuaUser::methods[] = {
    {"Logout", &CLuaUser::Logout},
    {"CreateSession", &CLuaUser::CreateSession},
    {"AddTo", &CLuaUser::AddToSession},
    {"ChangeRole", &CLuaUser::ChangeRole},
    {"RemoveFrom", &CLuaUser::RemoveFromSession},
    {"SendTo", &CLuaUser::SendTo},
    {"SendIndicationTo", &CLuaUser::SendIndicationTo},
    {"GetMessages", &CLuaUser::GetMessages},
    {"GetMessage", &CLuaUser::GetMessage},
    {"RequestChatSession", &CLuaUser::RequestChatSession},
    {nullptr, nullptr}};

const CLuaUser::RegType CLuaUser::getters[] = {
    {"user_name", &CLuaUser::get_user_name},
    {"display_name", &CLuaUser::get_display_name},
    {"user_type", &CLuaUser::get_user_type},
    {"id", &CLuaUser::get_id},
    {"vcc", &CLuaUser::get_vcc},
    {"properties", &CLuaUser::get_properties},
    {"sessions", &CLuaUser::get_sessions},
    {nullptr, nullptr}};

const CLuaUser::RegType CLuaUser::setters[] = {
    {"display_name", &CLuaUser::set_display_name},
    {"user_type", &CLuaUser::set_user_type},
    {nullptr, nullptr}};

namespace {

const char kNotParticipatingDisconnect[] =
    "attempt to disconnect from a session you're not participating in";
const char kNotParticipatingSend[] = "attempt to send a message to a session you're not participating in";
const char kMissingSessionId[] = "missing session ID";

enum class SessionLookup { Found, MissingId, NotParticipating };

// The session id of argument 2: a "Session" object's id, or a string id of a
// session the user holds. With `strict`, an argument that is neither raises
// the bridge's argument error instead of MissingId; a string id holding a NUL
// byte raises the argument error of CheckName.
SessionLookup FindSessionId(lua_State* L, const ChatClient::IUser::Ptr& user, bool strict,
                            std::string& sessionId) {
  // A Session object gives its id at once; only a string id is looked up among the user's
  // sessions.
  if (CLuaSession::test(L, 2)) {
    sessionId = CLuaSession::check(L, 2)->GetWrappedSession()->GetID();
    return SessionLookup::Found;
  }
  // Tests the real type, as lua_isstring would also say yes to a number; without strict, the
  // number 42 is MissingId.
  if (lua_type(L, 2) != LUA_TSTRING) {
    if (!strict) return SessionLookup::MissingId;
    LuaGate::checkstring(L, 2);
  }
  sessionId = CheckName(L, 2);
  return user->GetSession(sessionId.c_str()) ? SessionLookup::Found : SessionLookup::NotParticipating;
}

std::string MonitorMessage(const ChatClient::IUser::Ptr& user) {
  ByteStr::CBString message;
  message.format("User '%s' is a monitor and can't send messages", ChatClient::Excerpt(user->GetID()).c_str());
  return std::string(message, message.length());
}

bool IsMonitor(const ChatClient::IUser::Ptr& user) {
  return ByteStr::CBString(user->GetProperty("user_type").c_str()) == "monitor";
}

// The session that SendTo and SendIndicationTo write to: a monitor may not
// send, and the user must take part in it. 0 with `sessionId` set, or the
// number of failure results pushed.
int FindSendSession(lua_State* L, const ChatClient::IUser::Ptr& user, std::string& sessionId) {
  // The monitor rule comes first, so a monitor gets that reason even when the session argument is
  // missing or wrong.
  if (IsMonitor(user)) return FailWith(L, Failure::False, MonitorMessage(user).c_str());
  switch (FindSessionId(L, user, false, sessionId)) {
    case SessionLookup::MissingId:
      return FailWith(L, Failure::False, kMissingSessionId);
    case SessionLookup::NotParticipating:
      return FailWith(L, Failure::False, kNotParticipatingSend);
    case SessionLookup::Found:
      break;
  }
  // Zero can't be mistaken for a failure, since each failure pushes at least one result; callers
  // test the number and return it unchanged.
  return 0;
}

void PushText(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

// Proxy functions: Lua calls them directly, so each runs under the boundary.

int PropertiesCall(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    // The user is upvalue 1 of the function, not an argument: argument 1 is the proxy. The upvalue
    // also keeps the User object from being collected while a script holds only the proxy.
    CLuaUser* self = CLuaUser::check(L, lua_upvalueindex(1));
    return PushJsonPairs(L, self->GetWrappedUser()->GetProperties());
  });
}

int SessionsIndex(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    CLuaUser* self = CLuaUser::check(L, lua_upvalueindex(1));
    const char* id = CheckName(L, 2);
    ChatClient::ISession::Ptr session = self->GetWrappedUser()->GetSession(id);
    if (!session) {
      lua_pushnil(L);
      return 1;
    }
    // Each read makes a new Session object, so two reads of the same id give separate Lua objects.
    self->PushSession(L, session);
    return 1;
  });
}

int SessionsCall(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    CLuaUser* self = CLuaUser::check(L, lua_upvalueindex(1));
    return PushJsonPairs(L, self->GetWrappedUser()->GetSessions());
  });
}

// No C++ object lives in this frame, so the Lua error may leave it directly, without CallGuarded.
int __read_only(lua_State* L) { return luaL_error(L, "This table is readonly"); }

}  // namespace

CLuaUser::CLuaUser(ChatClient::IServer::Ptr server, ChatClient::IUser::Ptr user,
                   std::shared_ptr<CUserMessages> messages)
    : m_server(std::move(server)),
      m_wrappedUser(std::move(user)),
      m_messages_by_user(std::move(messages)) {}

CLuaUser::CLuaUser(lua_State*) {
  throw std::logic_error("User objects are made by Login and BindUser");
}

void CLuaUser::PushNew(lua_State* L, ChatClient::IServer::Ptr server, ChatClient::IUser::Ptr user,
                       std::shared_ptr<CUserMessages> messages) {
  std::unique_ptr<CLuaUser> object(new CLuaUser(std::move(server), std::move(user), std::move(messages)));
  push(L, object.get(), true);
  object.release();
}

// Gives the session a share of the user's server, which it needs to bind users by name even after
// this User object is collected.
void CLuaUser::PushSession(lua_State* L, ChatClient::ISession::Ptr session) const {
  CLuaSession::PushNew(L, std::move(session), m_server);
}

int CLuaUser::Logout(lua_State* L) {
  LogInfo("CLuaUser::Logout - User '%s'", m_wrappedUser->GetID());
  m_wrappedUser->Logout();
  return 0;
}

// Builds flat JSON from the optional table, with each value as a string. For example {id="s1",
// open=true, max=5, vcc="x"} becomes session_id "s1", open "true" and max "5"; vcc is on the
// excluded list. Without a table an empty object is sent.
int CLuaUser::CreateSession(lua_State* L) {
  JSONObject values = JSONObject::MakeObject();
  if (lua_istable(L, 2)) {
    RawField(L, 2, "id");
    // Only a string id is used. An id of another type is dropped, because the loop below skips the
    // key "id" whatever its value.
    if (lua_type(L, -1) == LUA_TSTRING) {
      CheckNameField(L, "id");
      size_t length = 0;
      const char* id = lua_tolstring(L, -1, &length);
      values["session_id"] = JSONObject(id, length);
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    while (lua_next(L, 2)) {
      // The key's type is tested before lua_tolstring, which would turn a numeric key into a
      // string in place and confuse lua_next.
      if (lua_type(L, -2) == LUA_TSTRING) {
        size_t keyLength = 0;
        const char* key = lua_tolstring(L, -2, &keyLength);
        const std::string name(key, keyLength);
        if (!IsExcludedKey(name) && name != "id") {
          switch (lua_type(L, -1)) {
            case LUA_TBOOLEAN:
              values[name] = lua_toboolean(L, -1) ? "true" : "false";
              break;
            case LUA_TNUMBER: {
              ByteStr::CBString number;
              number.format("%g", static_cast<double>(lua_tonumber(L, -1)));
              values[name] = JSONObject(static_cast<const char*>(number), number.length());
              break;
            }
            case LUA_TSTRING: {
              size_t length = 0;
              const char* text = lua_tolstring(L, -1, &length);
              values[name] = JSONObject(text, length);
              break;
            }
            // Nested tables, functions and other types have no text form here and are left out.
            default:
              break;
          }
        }
      }
      lua_pop(L, 1);
    }
  }
  const std::string text = values.Stringify();
  LogInfo("CLuaUser::CreateSession - User '%s', session data '%s'", m_wrappedUser->GetID(), text.c_str());
  ChatClient::ISession::Ptr session = m_wrappedUser->CreateSession(text.c_str());
  if (!session) return FailWith(L, Failure::Nil, "failed to create session");
  PushSession(L, std::move(session));
  return 1;
}

int CLuaUser::AddToSession(lua_State* L) {
  CLuaSession* session = CLuaSession::check(L, 2);
  return ChatCall(L, Failure::Nil, Failure::Nil, [&] {
    ChatClient::ISession::Ptr wrapped = session->GetWrappedSession();
    LogInfo("CLuaUser::AddToSession - Adding user '%s' to session '%s'", m_wrappedUser->GetID(),
            wrapped->GetID());
    wrapped->Add(m_wrappedUser);
    lua_pushboolean(L, 1);
    return 1;
  });
}

// For "coach" argument 4 must be a User object, where CLuaSession::Add takes a name; other roles
// ignore that argument.
int CLuaUser::ChangeRole(lua_State* L) {
  CLuaSession* session = CLuaSession::check(L, 2);
  const char* role = g_session_roles[LuaGate::checkoption(L, 3, "normal", g_session_roles)];
  return ChatCall(L, Failure::Nil, Failure::Nil, [&] {
    ChatClient::ISession::Ptr wrapped = session->GetWrappedSession();
    if (ByteStr::CBString(role) == "coach") {
      CLuaUser* coached = nullptr;
      try {
        coached = check(L, 4);
      } catch (const LuaGate::Type_error& e) {
        // A wrong fourth argument is given back as a nil failure with the type error's text, while
        // a wrong session or role raises an error before ChatCall is entered.
        return FailWith(L, Failure::Nil, e.what());
      }
      LogInfo("CLuaUser::ChangeRole - User '%s' will become coach to user '%s' in session '%s'",
              m_wrappedUser->GetID(), coached->m_wrappedUser->GetID(), wrapped->GetID());
      m_wrappedUser->BecomeCoach(wrapped, coached->m_wrappedUser->GetUsername());
    } else {
      LogInfo("CLuaUser::ChangeRole - User '%s' will become '%s' in session '%s'", m_wrappedUser->GetID(),
              role, wrapped->GetID());
      m_wrappedUser->ChangeRole(wrapped, role);
    }
    lua_pushboolean(L, 1);
    return 1;
  });
}

int CLuaUser::RemoveFromSession(lua_State* L) {
  std::string sessionId;
  // With strict set, MissingId can't come back, so anything but Found means that the user doesn't
  // hold the session.
  if (FindSessionId(L, m_wrappedUser, true, sessionId) != SessionLookup::Found)
    return FailWith(L, Failure::False, kNotParticipatingDisconnect);
  LogInfo("CLuaUser::RemoveFromSession - Removing user '%s' from session '%s'", m_wrappedUser->GetID(),
          sessionId.c_str());
  m_wrappedUser->RemoveFromSession(sessionId.c_str(), nullptr);
  lua_pushboolean(L, 1);
  return 1;
}

int CLuaUser::SendTo(lua_State* L) {
  const char* message = LuaGate::checkstring(L, 3);
  return ChatCall(L, Failure::False, Failure::False, [&] {
    std::string sessionId;
    if (const int failed = FindSendSession(L, m_wrappedUser, sessionId)) return failed;
    LogInfo("CLuaUser::SendTo - User '%s' sending message to session '%s'", m_wrappedUser->GetID(),
            sessionId.c_str());
    m_wrappedUser->SendTo(sessionId.c_str(), message);
    lua_pushboolean(L, 1);
    return 1;
  });
}

int CLuaUser::SendIndicationTo(lua_State* L) {
  const char* type = CheckName(L, 3);
  // Only the presence of argument 4 is checked here. Its type is checked after FindSendSession, so
  // a monitor passing a number gets the monitor failure, not a type error.
  LuaGate::checkany(L, 4);
  // lua_toboolean gives 0 for an absent argument, so store is false unless the script asks for it.
  const bool store = lua_toboolean(L, 5) != 0;
  return ChatCall(L, Failure::Nil, Failure::False, [&] {
    std::string sessionId;
    if (const int failed = FindSendSession(L, m_wrappedUser, sessionId)) return failed;
    LuaGate::checktype(L, 4, LUA_TTABLE);
    JSONObject values = JSONObject::MakeObject();
    lua_pushnil(L);
    while (lua_next(L, 4)) {
      // Only string keys with string values are sent: {a="x", b=5} gives just a. CreateSession, by
      // contrast, turns numbers and booleans into text.
      if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
        size_t keyLength = 0;
        size_t length = 0;
        const char* key = lua_tolstring(L, -2, &keyLength);
        const char* text = lua_tolstring(L, -1, &length);
        values[std::string(key, keyLength)] = JSONObject(text, length);
      }
      lua_pop(L, 1);
    }
    LogInfo("CLuaUser::SendIndication - User '%s' sending indication '%s' to session '%s'",
            m_wrappedUser->GetID(), type, sessionId.c_str());
    m_wrappedUser->SendIndication(sessionId.c_str(), type, values.Stringify().c_str(), store);
    lua_pushboolean(L, 1);
    return 1;
  });
}

int CLuaUser::GetMessages(lua_State* L) {
  const long long wait = LuaGate::optclampedinteger<long long>(L, 2, 5000);
  // The queue is chosen by user id, not by this object, so two User objects for one user that
  // share the queues draw on the same messages.
  CUserMessages::Messages messages = m_messages_by_user->GetMessages(m_wrappedUser->GetID(), wait);
  if (messages.empty()) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, static_cast<int>(messages.size()), 0);
  int position = 0;
  for (const JSONObject& message : messages) {
    JSON2LuaTable(L, message);
    // The position is raised before use, so the first message lands at 1, where Lua lists start.
    lua_rawseti(L, -2, ++position);
  }
  return 1;
}

int CLuaUser::GetMessage(lua_State* L) {
  const long long wait = LuaGate::optclampedinteger<long long>(L, 2, 5000);
  // A JSON null from the queue reaches the script as nil.
  JSON2LuaTable(L, m_messages_by_user->GetMessage(m_wrappedUser->GetID(), wait));
  return 1;
}

int CLuaUser::RequestChatSession(lua_State*) { return 0; }

int CLuaUser::get_user_name(lua_State* L) {
  lua_pushstring(L, m_wrappedUser->GetUsername());
  return 1;
}

int CLuaUser::get_display_name(lua_State* L) {
  PushText(L, m_wrappedUser->GetProperty("display_name"));
  return 1;
}

int CLuaUser::get_user_type(lua_State* L) {
  PushText(L, m_wrappedUser->GetProperty("user_type"));
  return 1;
}

int CLuaUser::get_id(lua_State* L) {
  lua_pushstring(L, m_wrappedUser->GetID());
  return 1;
}

int CLuaUser::get_vcc(lua_State* L) {
  lua_pushstring(L, m_wrappedUser->GetIdCallcenterVirtual());
  return 1;
}

int CLuaUser::get_properties(lua_State* L) {
  static const luaL_Reg s_functions[] = {
      {"__index", PropertiesIndex<CLuaUser, &CLuaUser::GetWrappedUser>},
      {"__newindex", PropertiesNewIndex<CLuaUser, &CLuaUser::GetWrappedUser>},
      {"__call", PropertiesCall},
      {nullptr, nullptr}};
  PushProxy(L, s_functions);
  return 1;
}

int CLuaUser::get_sessions(lua_State* L) {
  // The functions find the user through upvalue 1, so one static list serves all User objects.
  // __newindex refuses assignments, as sessions are joined and left through methods.
  static const luaL_Reg s_functions[] = {
      {"__index", SessionsIndex}, {"__call", SessionsCall}, {"__newindex", __read_only}, {nullptr, nullptr}};
  PushProxy(L, s_functions);
  return 1;
}

// A property setter gets the object, the key and the new value, so the value is argument 3.
int CLuaUser::set_display_name(lua_State* L) {
  m_wrappedUser->SetProperty("display_name", LuaGate::checkstring(L, 3));
  return 0;
}

int CLuaUser::set_user_type(lua_State* L) {
  m_wrappedUser->SetProperty("user_type", LuaGate::checkstring(L, 3));
  return 0;
}

}  // namespace Parlona
