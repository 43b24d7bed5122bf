#pragma once
// Building results in the caller's Lua state while a lock is held.
//
// Anything that allocates in the caller's state can raise a Lua error (out of
// memory, or a finaliser failing in the collection step the allocation runs),
// and on the C build of Lua that is a longjmp past the code that would leave
// the lock. So, under a lock, only values that allocate nothing (numbers,
// booleans, nil, light userdata) are pushed directly; everything else is
// built by a body run under lua_pcall, and the error, if any, is raised by
// the caller once the lock is left.
//
// A function that uses it carries ProtectedRunner as its upvalue 1, so that
// starting the call allocates nothing either. Bodies keep no C++ objects
// with destructors in their frames and may raise Lua errors themselves.

#include <lua.hpp>

// Reads its arguments at 1..nargs; returns the number of results it pushed.
using ProtectedBody = int (*)(lua_State* L, void* context);

// The lua_CFunction kept as upvalue 1.
int ProtectedRunner(lua_State* L);

// Sets table[name] = function with ProtectedRunner as its upvalue 1, in the
// table on the top of the stack.
void SetWithRunner(lua_State* L, const char* name, lua_CFunction function);

// Calls body with the nargs values on the top of the stack as its arguments
// (popped), from a function whose upvalue 1 is ProtectedRunner. Returns
// lua_pcall's status: 0 with nresults results pushed, else the error value
// pushed. Needs two free stack slots, which a C function always has.
int CallProtected(lua_State* L, ProtectedBody body, void* context, int nargs, int nresults);
