// A canonical text of a Lua value for comparing tables built by the model:
// keys sorted, strings quoted, numbers in %.14g, nested tables inline, e.g.
//   {ID="ag1",kickouts={[1]="k"},ok=true,n=2.5}
#pragma once

#include <lua.hpp>
#include <string>

namespace NTessaviewTest {

// The value at `index`; the stack is left as it was.
std::string LuaDump(lua_State* L, int index);

// Owns a fresh Lua state for one test.
class LuaState {
public:
  LuaState() : m_state(luaL_newstate()) {}
  ~LuaState() { lua_close(m_state); }
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;
  operator lua_State*() const { return m_state; }

private:
  lua_State* m_state;
};

}  // namespace NTessaviewTest
