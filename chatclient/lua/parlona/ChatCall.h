// The result conventions of the chat methods: a chat client failure is
// returned as (nil or false, error table), another run-time error as (nil or
// false, its text). The bridge's argument errors are not results: they stay
// Lua errors.
#pragma once

#include "ParlonaLua.h"

#include <ChatClient.h>
#include <luagate.h>

#include <stdexcept>

namespace Parlona {

enum class Failure { Nil, False };

inline void PushFailure(lua_State* L, Failure failure) {
  if (failure == Failure::Nil)
    lua_pushnil(L);
  else
    lua_pushboolean(L, 0);
}

// `operation` returns its number of Lua results.
template <class Operation>
int ChatCall(lua_State* L, Failure onChatError, Failure onOtherError, const Operation& operation) {
  try {
    return operation();
  } catch (const ChatClient::Exception& e) {
    PushFailure(L, onChatError);
    PushErrorTable(L, e.what());
    return 2;
  } catch (const LuaGate::Type_error&) {
    throw;
  } catch (const std::runtime_error& e) {
    PushFailure(L, onOtherError);
    lua_pushstring(L, e.what());
    return 2;
  }
}

// Pushes (failure, message) and returns 2.
inline int FailWith(lua_State* L, Failure failure, const char* message) {
  PushFailure(L, failure);
  lua_pushstring(L, message);
  return 2;
}

}  // namespace Parlona
