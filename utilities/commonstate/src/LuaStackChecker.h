#pragma once
// Watches one Lua stack over a scope: when the scope ends with more values
// on it than it was allowed to leave, logs "Lua stack is unbalanced!!!!" at
// Fatal level. It only reports; it never changes the stack. Like assert, it
// checks in builds without NDEBUG only (the tests), keeping the hot paths of
// release builds free of it.

#include <lua.hpp>

class CLuaStackChecker {
public:
#ifdef NDEBUG
  explicit CLuaStackChecker(lua_State*, int = 0) {}
#else
  explicit CLuaStackChecker(lua_State* L, int acceptedDifference = 0)
      : m_L(L), m_topInicio(lua_gettop(L)), m_acceptedDifference(acceptedDifference) {}
  ~CLuaStackChecker();
#endif
  CLuaStackChecker(const CLuaStackChecker&) = delete;
  CLuaStackChecker& operator=(const CLuaStackChecker&) = delete;

#ifndef NDEBUG
private:
  lua_State* m_L;
  int m_topInicio;
  int const m_acceptedDifference;
#endif
};
