#pragma once
// Watches one Lua stack over a scope: when the scope ends with more values
// on it than it was allowed to leave, logs "Lua stack is unbalanced!!!!" at
// Fatal level. It only reports; it never changes the stack.

#include <lua.hpp>

class CLuaStackChecker {
public:
  explicit CLuaStackChecker(lua_State* L, int acceptedDifference = 0)
      : m_L(L), m_topInicio(lua_gettop(L)), m_acceptedDifference(acceptedDifference) {}
  ~CLuaStackChecker();
  CLuaStackChecker(const CLuaStackChecker&) = delete;
  CLuaStackChecker& operator=(const CLuaStackChecker&) = delete;

  void Allow(int difference) { m_acceptedDifference = difference; }

private:
  lua_State* m_L;
  int m_topInicio;
  int m_acceptedDifference;
};
