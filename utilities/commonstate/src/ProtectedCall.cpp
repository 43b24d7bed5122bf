/*
 * Runs a body under lua_pcall, passing it and its context through a light userdata that points to
 * a Task on the C stack.
 */
#include "ProtectedCall.h"

namespace {

struct Task {
  ProtectedBody body;
  void* context;
};

}  // namespace

int ProtectedRunner(lua_State* L) {
  const Task* task = static_cast<const Task*>(lua_touserdata(L, 1));
  // Moves the arguments down to 1..nargs, where the body expects them.
  lua_remove(L, 1);
  return task->body(L, task->context);
}

void SetWithRunner(lua_State* L, const char* name, lua_CFunction function) {
  lua_pushcfunction(L, ProtectedRunner);
  lua_pushcclosure(L, function, 1);
  lua_setfield(L, -2, name);
}

int CallProtected(lua_State* L, ProtectedBody body, void* context, int nargs, int nresults) {
  // Lives in this frame, which outlasts the lua_pcall that reads it.
  Task task{body, context};
  lua_pushvalue(L, lua_upvalueindex(1));
  // With one argument a, the stack becomes runner, a and, after the second insert, runner, task,
  // a.
  lua_insert(L, -nargs - 1);
  lua_pushlightuserdata(L, &task);
  lua_insert(L, -nargs - 1);
  return lua_pcall(L, nargs + 1, nresults, 0);
}
