// Entry of the chat module "parlona": the load count, the last-unload
// clean-up and the seven module functions. Everything is process-wide: one
// environment, one chat server object and one set of queues serve every Lua
// state that loads the module.
//
// Lua errors are raised only by the bridge's boundary (LuaGate::CallGuarded)
// after every C++ object of the call is gone, and never while g_startupCs is
// held: a longjmp would skip the unlock.

#include "ChatCall.h"
#include "ChatEnvironment.h"
#include "ChatSink.h"
#include "Excerpt.h"
#include "LuaSession.h"
#include "LuaUser.h"
#include "ParlonaLog.h"
#include "ParlonaLua.h"
#include "ServerSettings.h"

#include <luagate.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Parlona {

namespace {

std::atomic<bool> g_is_configured{false};
std::mutex g_startupCs;
std::atomic<int> s_initializationCount{0};

// Set by Configure while the module is unconfigured, read afterwards without
// the lock (g_is_configured orders the two).
GlobalEnv* g_environment = nullptr;
Sink sink;
Logging logger;

// A Lua error that Login raises as it is, without its log line.
class CUnloggedError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Returned by a body that left an error value on the stack for its caller to raise.
const int kRaiseErrorValue = -1;

void CheckProperChatInit() {
  if (!g_is_configured) throw std::runtime_error("Chat library was not properly initialized");
}

ByteStr::CBString TextOf(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return ByteStr::CBString(text, static_cast<int>(length));
}

// Pops the string (or number) on top as text; check_field made sure of its type.
ByteStr::CBString PopText(lua_State* L) {
  ByteStr::CBString text = TextOf(L, -1);
  lua_pop(L, 1);
  return text;
}

// "user_id" of the table at `table` when it is a string (or, with
// `numberToo`, a number), else "%s@%s" of its "user_name" and "vcc".
ByteStr::CBString IdFromTable(lua_State* L, int table, bool numberToo, ByteStr::CBString* userName,
                              ByteStr::CBString* vcc) {
  RawField(L, table, "user_id");
  const int type = lua_type(L, -1);
  if (type == LUA_TSTRING || (numberToo && type == LUA_TNUMBER)) {
    CheckNameField(L, "user_id");
    return PopText(L);
  }
  lua_pop(L, 1);
  check_field(L, table, "user_name", LUA_TSTRING);
  CheckNameField(L, "user_name");
  const ByteStr::CBString name = PopText(L);
  check_field(L, table, "vcc", LUA_TSTRING);
  CheckNameField(L, "vcc");
  const ByteStr::CBString vccName = PopText(L);
  if (userName) *userName = name;
  if (vcc) *vcc = vccName;
  return MakeUserId(name, vccName);
}

// An optional text option: true when given as a string or number.
bool ReadOption(lua_State* L, int options, const char* field, ByteStr::CBString& value) {
  RawField(L, options, field);
  const int type = lua_type(L, -1);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    value = PopText(L);
    return true;
  }
  lua_pop(L, 1);
  if (type == LUA_TNIL) return false;
  ByteStr::CBString message;
  message.format("%s field must be a string", field);
  if (ByteStr::CBString(field) == "display_name") {
    luaL_where(L, 1);
    const ByteStr::CBString where = PopText(L);
    throw CUnloggedError(std::string(where, where.length()) + static_cast<const char*>(message));
  }
  throw std::runtime_error(static_cast<const char*>(message));
}

void SetText(JSONObject& values, const char* key, const ByteStr::CBString& text) {
  values[key] = JSONObject(static_cast<const char*>(text), static_cast<size_t>(text.length()));
}

int LoginBody(lua_State* L, std::chrono::steady_clock::time_point started) {
  ByteStr::CBString userName;
  ByteStr::CBString vcc;
  const bool fromTable = lua_istable(L, 1);
  if (!fromTable) {
    userName = CheckName(L, 1);
    vcc = CheckName(L, 2);
  }
  // Initialised, not assigned: a CBString assignment copies a large id once more.
  const ByteStr::CBString id = fromTable ? IdFromTable(L, 1, true, &userName, &vcc) : MakeUserId(userName, vcc);
  const int options = fromTable ? 1 : lua_istable(L, 3) ? 3 : 0;

  ByteStr::CBString displayName;
  ByteStr::CBString userType;
  const bool hasDisplayName = options && ReadOption(L, options, "display_name", displayName);
  const bool hasUserType = options && ReadOption(L, options, "user_type", userType);
  if (!hasDisplayName) {
    displayName = userName;
    if (displayName.length() == 0) displayName = id.midstr(0, id.find('@', 0));
  }
  if (!hasUserType) userType = "webclient";
  if (userType == "coach") {
    // The coached user travels as a user id, and the caller's table keeps it.
    check_field(L, options, "coached_user", LUA_TSTRING);
    CheckNameField(L, "coached_user");
    const ByteStr::CBString coached = MakeUserId(PopText(L), vcc);
    lua_pushstring(L, "coached_user");
    lua_pushlstring(L, coached, coached.length());
    lua_rawset(L, options);
  }

  JSONObject values = JSONObject::MakeObject();
  SetText(values, "user_id", id);
  SetText(values, "user_name", userName);
  SetText(values, "display_name", displayName);
  SetText(values, "vcc", vcc);
  SetText(values, "user_type", userType);
  if (options) {
    lua_pushnil(L);
    while (lua_next(L, options)) {
      if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
        // The whole key: two keys that differ after a NUL byte stay two, and
        // "vcc\0x" is no login key.
        size_t keyLength = 0;
        size_t length = 0;
        const char* key = lua_tolstring(L, -2, &keyLength);
        std::string name(key, keyLength);
        if (!IsExcludedKey(name)) {
          const char* text = lua_tolstring(L, -1, &length);
          values[std::move(name)] = JSONObject(text, length);
        }
      }
      lua_pop(L, 1);
    }
  }

  ChatClient::IServer::Ptr server;
  std::shared_ptr<CUserMessages> messages;
  ChatClient::IUser::Ptr user;
  bool alreadyLoggedIn = false;
  {
    // Held from the test to the login, so two logins of one id cannot both pass.
    std::lock_guard<std::mutex> guard(g_startupCs);
    server = g_environment->server;
    messages = g_environment->messages_by_user;
    if (server->BindUser(id))
      alreadyLoggedIn = true;
    else
      user = server->Login(id, std::move(values), started);
  }
  if (alreadyLoggedIn) {
    ByteStr::CBString message;
    message.format("user '%s' is already logged in", ChatClient::Excerpt(id, id.length()).c_str());
    return FailWith(L, Failure::Nil, message);
  }
  if (!user) return FailWith(L, Failure::Nil, "failed to log in");
  CLuaUser::PushNew(L, server, user, messages);
  return 1;
}

int ChatConfigure(lua_State* L) {
  LuaGate::checktype(L, 1, LUA_TTABLE);
  if (g_is_configured) {
    lua_pushboolean(L, 1);
    return 1;
  }
  const JSONObject configuration = ReadServerSettings(L, 1);
  {
    std::lock_guard<std::mutex> guard(g_startupCs);
    if (!g_is_configured) {
      // Replaces an environment left by an earlier failed Configure.
      delete g_environment;
      g_environment = new GlobalEnv;
      g_environment->configuration = configuration;
      g_environment->messages_by_user = std::make_shared<CUserMessages>();
      // The queues exist before the server, which may deliver at once.
      sink.Attach(g_environment->messages_by_user);
      try {
        g_environment->server =
            ChatClient::CreateServer(configuration.Stringify().c_str(), sink, logger);
      } catch (const std::exception& e) {
        LogFatal("%s", e.what());
        g_is_configured = false;
        throw;  // raised once the lock is released
      }
      g_is_configured = true;
    }
  }
  lua_pushboolean(L, 1);
  return 1;
}

int ChatLogin(lua_State* L) {
  // The configured time-out bounds the whole call, the reading of the
  // arguments and the building of the request included.
  const auto started = std::chrono::steady_clock::now();
  CheckProperChatInit();
  try {
    return LoginBody(L, started);
  } catch (const ChatClient::Exception& e) {
    lua_pushnil(L);
    PushErrorTable(L, e.what());
    return 2;
  } catch (const CUnloggedError&) {
    throw;
  } catch (const std::exception& e) {
    LogError("ChatLogin: Exception %s", e.what());
    throw;
  }
}

int ChatBindUser(lua_State* L) {
  CheckProperChatInit();
  const char* id = CheckName(L, 1);
  ChatClient::IUser::Ptr user = g_environment->server->BindUser(id);
  if (!user) {
    ByteStr::CBString message;
    message.format("user '%s' not found", ChatClient::Excerpt(id).c_str());
    return FailWith(L, Failure::Nil, message);
  }
  CLuaUser::PushNew(L, g_environment->server, user, g_environment->messages_by_user);
  return 1;
}

bool ChatLogoutHelper(const char* user_id) {
  std::lock_guard<std::mutex> guard(g_startupCs);
  ChatClient::IUser::Ptr user = g_environment->server->BindUser(user_id);
  if (!user) {
    LogWarning("ChatLogout - User '%s' not found", user_id);
    return false;
  }
  user->Logout();
  return true;
}

int LogoutBody(lua_State* L) {
  CheckProperChatInit();
  const ByteStr::CBString id = lua_istable(L, 1)
                                   ? IdFromTable(L, 1, false, nullptr, nullptr)
                                   : MakeUserId(CheckName(L, 1), CheckName(L, 2));
  try {
    ChatLogoutHelper(id);
  } catch (const ChatClient::Exception& e) {
    PushErrorTable(L, e.what());
    return kRaiseErrorValue;
  }
  return 0;
}

// Its error value is the error table, so it raises past the boundary itself.
int ChatLogout(lua_State* L) {
  if (LuaGate::CallGuarded(L, [L] { return LogoutBody(L); }) == kRaiseErrorValue) return lua_error(L);
  return 0;
}

int ChatIsLoggedIn(lua_State* L) {
  CheckProperChatInit();
  const char* userName = CheckName(L, 1);
  const char* vcc = CheckName(L, 2);
  try {
    lua_pushboolean(L, g_environment->server->IsLoggedIn(userName, vcc));
    return 1;
  } catch (const ChatClient::Exception& e) {
    lua_pushnil(L);
    PushErrorTable(L, e.what());
    return 2;
  }
}

int ChatGetUsers(lua_State* L) {
  CheckProperChatInit();
  return ChatCall(L, Failure::Nil, Failure::Nil, [L] {
    PushJsonText(L, g_environment->server->GetUsers());
    return 1;
  });
}

int ChatGetSessions(lua_State* L) {
  CheckProperChatInit();
  return ChatCall(L, Failure::Nil, Failure::Nil, [L] {
    PushJsonText(L, g_environment->server->GetSessions());
    return 1;
  });
}

// "__gc" of the module's sentinel userdata: runs when a Lua state that loaded
// the module closes. The count goes down under the start-up lock, so a load
// racing the last unload either keeps the environment or starts afresh.
int module_cleanup(lua_State* L) {
  try {
    std::lock_guard<std::mutex> guard(g_startupCs);
    if (--s_initializationCount != 0) return 0;
    g_is_configured = false;
    sink.Detach();
    // Drops the module's references; a "User" or "Session" object still alive
    // keeps the chat server object until it goes.
    delete g_environment;
    g_environment = nullptr;
    LogDebug("module_cleanup: %p", static_cast<void*>(L));
    LogFree();
  } catch (...) {
    // A finaliser must not throw into Lua.
  }
  return 0;
}

const luaL_Reg s_functions[] = {
    {"Configure", LuaGate::Guarded<ChatConfigure>},
    {"Login", LuaGate::Guarded<ChatLogin>},
    {"BindUser", LuaGate::Guarded<ChatBindUser>},
    {"Logout", ChatLogout},
    {"IsLoggedIn", LuaGate::Guarded<ChatIsLoggedIn>},
    {"GetUsers", LuaGate::Guarded<ChatGetUsers>},
    {"GetSessions", LuaGate::Guarded<ChatGetSessions>},
    {nullptr, nullptr}};

// Runs under lua_pcall with the host's arguments, while luaopen_parlona holds
// g_startupCs; no C++ object lives here, so Lua errors may pass.
int OpenModule(lua_State* L) {
  const char* moduleName = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "parlona";
  // The sentinel first, so that whatever fails later, its "__gc" undoes the count.
  lua_newuserdata(L, 0);
  const int sentinel = lua_gettop(L);
  lua_newtable(L);
  lua_pushcfunction(L, module_cleanup);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, sentinel);
  if (++s_initializationCount == 1) {
    try {
      LogDebug("luaopen_parlona: %p", static_cast<void*>(L));
    } catch (...) {
    }
  }

  LuaGate::InitializeBridge(L, "parlona", nullptr);
  CLuaUser::Register(L, false);
  CLuaSession::Register(L, false);
  lua_pushvalue(L, sentinel);
  lua_setfield(L, -2, "__dummy_userdata");
  LuaGate::InitializeBridge(L, moduleName, s_functions);
  return 1;
}

}  // namespace

}  // namespace Parlona

LUAGATE_MODULE_ENTRY luaopen_parlona(lua_State* L) {
  int status = 0;
  {
    std::lock_guard<std::mutex> guard(Parlona::g_startupCs);
    lua_pushcfunction(L, Parlona::OpenModule);
    lua_insert(L, 1);
    status = lua_pcall(L, lua_gettop(L) - 1, 1, 0);
  }
  return status == 0 ? 1 : lua_error(L);
}
