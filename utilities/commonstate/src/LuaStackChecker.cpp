#include "LuaStackChecker.h"

#include "FatalLog.h"

CLuaStackChecker::~CLuaStackChecker() {
  if (lua_gettop(m_L) - m_topInicio > m_acceptedDifference) LogFatal("Lua stack is unbalanced!!!!");
}
