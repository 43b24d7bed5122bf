#pragma once
// Opening a module table, the first thing every module entry function does.

#include "lgTypeChecks.h"

#include <lua.hpp>

namespace LuaGate {

namespace detail {

// Runs as a Lua call so that luaL_register's own errors (a name taken by a value
// that is not a table) reach the caller as ordinary Lua errors.
inline int __ActualLibraryInitialization(lua_State* L)
{
    static const luaL_Reg s_noFunctions[] = {{nullptr, nullptr}};
    const char* libraryName = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TLIGHTUSERDATA);
    const luaL_Reg* functions = static_cast<const luaL_Reg*>(lua_touserdata(L, 2));
    luaL_register(L, libraryName, functions ? functions : s_noFunctions);
    return 1;
}

} // namespace detail

// Leaves the module table (package.loaded[libraryName], also the global of that
// name) on top of the stack; a null list counts as the empty list.
inline void InitializeBridge(lua_State* L, const char* libraryName, const luaL_Reg* functions)
{
    lua_pushcfunction(L, detail::__ActualLibraryInitialization);
    lua_pushstring(L, libraryName);
    lua_pushlightuserdata(L, const_cast<luaL_Reg*>(functions));
    lua_call(L, 2, 1);
}

// Copies every entry of the table on top of the stack into the globals; the table stays.
// Called from native code that Lua called, so a missing table is Lua's own error.
inline void ExposeAsGlobal(lua_State* L)
{
    luaL_checktype(L, -1, LUA_TTABLE);
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
}

} // namespace LuaGate
