/*
 * Reports growth beyond the accepted difference; a stack that shrank passes silently.
 */
#include "LuaStackChecker.h"

#include "FatalLog.h"

#ifndef NDEBUG
CLuaStackChecker::~CLuaStackChecker() {
  if (lua_gettop(m_L) - m_topInicio > m_acceptedDifference) LogFatal("Lua stack is unbalanced!!!!");
}
#endif
