#include "request_helpers.h"

#include "lgTypeChecks.h"

namespace NTessaview {

int check_field(lua_State* L, int table, const char* fieldName, int type) {
  lua_getfield(L, table, fieldName);
  const int found = lua_type(L, -1);
  if (found == type) return 1;
  lua_pop(L, 1);
  LuaGate::error(L, "'%s' must be a '%s' and not a '%s'", fieldName, lua_typename(L, type),
                 lua_typename(L, found));
}

bool has_field(lua_State* L, int table, const char* fieldName, int type) {
  lua_getfield(L, table, fieldName);
  const bool matches = lua_type(L, -1) == type;
  lua_pop(L, 1);
  return matches;
}

void ThrowArgumentFault(lua_State* L, int narg, const char* expected) {
  throw ArgumentFault(narg, std::string(expected) + " expected, got " + luaL_typename(L, narg));
}

namespace detail {

namespace {

// Argument 1: the call record; argument 2: the value to read. C++ faults are
// recorded and the call returns normally; Lua errors end it by longjmp, which
// only skips this frame.
int ProtectedTrampoline(lua_State* L) {
  ProtectedReadCall* call = static_cast<ProtectedReadCall*>(lua_touserdata(L, 1));
  try {
    call->run(L, 2, call->reader);
  } catch (const ArgumentFault& fault) {
    call->argumentFault = true;
    call->narg = fault.GetArg();
    call->text = fault.what();
  } catch (const std::exception& e) {
    call->fault = true;
    call->text = e.what();
  }
  return 0;
}

}  // namespace

void RunProtectedRead(lua_State* L, int index, ProtectedReadCall& call) {
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  LuaGate::checkstack(L, 3, "protected read");
  lua_pushcfunction(L, ProtectedTrampoline);
  lua_pushlightuserdata(L, &call);
  lua_pushvalue(L, index);
  if (lua_pcall(L, 2, 0, 0) != 0) {
    // Lua's own message (a metamethod, a value that cannot be indexed); it
    // already says where it came from when Lua code raised it.
    const char* text = lua_tostring(L, -1);
    std::string message = text ? text : "(error object is not a string)";
    lua_pop(L, 1);
    throw std::runtime_error(message);
  }
  // Raised from here, in the method's own frame, so that the messages read as
  // if the method had raised them itself.
  if (call.argumentFault) LuaGate::argerror(L, call.narg, call.text.c_str());
  if (call.fault) LuaGate::error(L, "%s", call.text.c_str());
}

}  // namespace detail

}  // namespace NTessaview
