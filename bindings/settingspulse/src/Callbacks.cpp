#include "Callbacks.h"

#include "JsonWrapper.h"
#include "LuaConfiguration.h"

#include <mutex>
#include <unordered_set>

namespace SettingsPulse {

namespace {

// The host key of every post, as the host expects it.
const int kPostKey = 90;

std::mutex s_lock;  // guards the two below
Norvik::CHostBinding s_host;
// Callbacks posted and not yet run: CallbackHandler takes no other pointer.
std::unordered_set<CCallback*> s_posted;

char s_tracebackKey;  // the registry slot of process.traceback in each state

bool TakePosted(CCallback* callback) {
  std::lock_guard<std::mutex> guard(s_lock);
  return s_posted.erase(callback) == 1;
}

const char* EventName(CCallback::Kind kind) {
  switch (kind) {
    case CCallback::kInitialConfiguration: return "initial_configuration";
    case CCallback::kConfigurationChange: return "configuration_changed";
    case CCallback::kError: break;
  }
  return "configuration_error";
}

// Pushes the event's values; gives how many.
int PushValues(lua_State* L, const CCallback& callback) {
  switch (callback.kind) {
    case CCallback::kInitialConfiguration: {
      const std::string text = callback.json.Stringify(false);
      lua_pushlstring(L, text.data(), text.size());
      PushJsonObject(L, callback.json);
      return 2;
    }
    case CCallback::kConfigurationChange: {
      const std::string text = callback.config.Stringify(false);
      lua_pushlstring(L, text.data(), text.size());
      PushJsonObject(L, callback.json);
      return 2;
    }
    case CCallback::kError: break;
  }
  lua_pushlstring(L, callback.text.data(), callback.text.size());
  return 1;
}

// Runs under lua_cpcall: calls self:emit(name, values...) with the traceback
// as message handler, raising its error again. No C++ object lives in this
// frame while Lua may raise.
int RunCallback(lua_State* L) {
  CCallback* callback = static_cast<CCallback*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  lua_pushlightuserdata(L, &s_tracebackKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const int handler = lua_gettop(L);
  CLuaConfiguration* client = callback->link->client;
  LuaGate::CallGuarded(L, [L, client] { return client->GetSelf(L); });
  lua_getfield(L, -1, "emit");
  lua_insert(L, -2);
  lua_pushstring(L, EventName(callback->kind));
  const int values = LuaGate::CallGuarded(L, [L, callback] { return PushValues(L, *callback); });
  if (lua_pcall(L, 2 + values, 0, handler) != 0) return lua_error(L);
  lua_settop(L, 0);
  return 0;
}

}  // namespace

void KeepHost(const Norvik::CHostBinding& host) {
  std::lock_guard<std::mutex> guard(s_lock);
  s_host = host;
}

void Post(CCallback* callback) {
  Norvik::CHostBinding host;
  {
    std::lock_guard<std::mutex> guard(s_lock);
    if (!callback->link->client) {
      delete callback;
      return;
    }
    s_posted.insert(callback);
    host = s_host;
  }
  if (!host.Post("CallbackHandler", kPostKey, callback) && TakePosted(callback)) delete callback;
}

int CallbackHandler(lua_State* L) {
  CCallback* callback = nullptr;
  LuaGate::CallGuarded(L, [L, &callback] {
    LuaGate::checkinteger(L, 1);
    LuaGate::checktype(L, 2, LUA_TLIGHTUSERDATA);
    callback = static_cast<CCallback*>(lua_touserdata(L, 2));
    if (!TakePosted(callback)) LuaGate::argerror(L, 2, "not a pending configuration callback");
    return 0;
  });
  // A Client that Lua collected gets nothing: its callbacks are freed unrun.
  const int status = callback->link->client ? lua_cpcall(L, RunCallback, callback) : 0;
  delete callback;
  if (status != 0) return lua_error(L);
  return 0;
}

void KeepTraceback(lua_State* L, int reference) {
  lua_pushlightuserdata(L, &s_tracebackKey);
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  lua_rawset(L, LUA_REGISTRYINDEX);
  luaL_unref(L, LUA_REGISTRYINDEX, reference);
}

}  // namespace SettingsPulse
