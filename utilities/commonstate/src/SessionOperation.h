#pragma once
// One operation on a session's private state: holds the session's lock,
// frees the references that collected proxies queued, pushes the table worked
// on when it is a table held in the private registry (the global table is
// reached through its pseudo-index) and puts the private stack back as it
// found it when the scope ends, whether the operation finished or was refused.
// Between operations the private stack is empty, so the few values an
// operation pushes itself fit in the LUA_MINSTACK slots Lua guarantees.

#include "Session.h"

#include <lua.hpp>

class CSessionOperation {
public:
  CSessionOperation(Session* session, int reference)
      : m_hold(session->m_guard),
        m_P(session->m_L),
        m_top(lua_gettop(m_P)),
        m_table(reference == LUA_NOREF ? LUA_GLOBALSINDEX : m_top + 1) {
    session->FreeQueuedReferences();
    if (reference != LUA_NOREF) lua_rawgeti(m_P, LUA_REGISTRYINDEX, reference);
  }
  ~CSessionOperation() { lua_settop(m_P, m_top); }
  CSessionOperation(const CSessionOperation&) = delete;
  CSessionOperation& operator=(const CSessionOperation&) = delete;

  lua_State* P() const { return m_P; }
  // Stack index (or pseudo-index) of the table worked on.
  int Table() const { return m_table; }

private:
  CMyCriticalSection::Owner m_hold;
  lua_State* const m_P;
  const int m_top;
  const int m_table;
};
