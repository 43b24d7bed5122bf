#pragma once
// Argument checks and error raising with the exact messages of Lua 5.1's auxiliary
// library, thrown as LuaGate::Type_error instead of raised with longjmp.

#include "lgException.h"

#include <lua.hpp>

#include <cstdarg>
#include <cstring>
#include <string>

namespace LuaGate {

// Position of the calling Lua code, then the formatted message (Lua's formatter).
[[noreturn]] inline int error(lua_State* L, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    luaL_where(L, 1);
    lua_pushvfstring(L, format, arguments);
    va_end(arguments);
    lua_concat(L, 2);
    throw Type_error(L, true);
}

[[noreturn]] inline int argerror(lua_State* L, int narg, const char* extramsg)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar))
        error(L, "bad argument #%d (%s)", narg, extramsg);
    lua_getinfo(L, "n", &ar);
    if (ar.namewhat && std::strcmp(ar.namewhat, "method") == 0) {
        --narg; // the object does not count
        if (narg == 0)
            error(L, "calling '%s' on bad self (%s)", ar.name, extramsg);
    }
    error(L, "bad argument #%d to '%s' (%s)", narg, ar.name ? ar.name : "?", extramsg);
}

[[noreturn]] inline int typerror(lua_State* L, int narg, const char* tname)
{
    // Copied off the stack so that a caller who catches the error finds its stack as it was.
    const std::string message =
        lua_pushfstring(L, "%s expected, got %s", tname, luaL_typename(L, narg));
    lua_pop(L, 1);
    argerror(L, narg, message.c_str());
}

namespace detail {
[[noreturn]] inline void tag_error(lua_State* L, int narg, int tag)
{
    typerror(L, narg, lua_typename(L, tag));
}
} // namespace detail

inline const char* checklstring(lua_State* L, int narg, size_t* length)
{
    const char* text = lua_tolstring(L, narg, length);
    if (!text)
        detail::tag_error(L, narg, LUA_TSTRING);
    return text;
}

// The string (or number) at narg with every byte, zero bytes too: for names
// and keys, where a text cut at its first zero byte would name another thing.
inline std::string checkstdstring(lua_State* L, int narg)
{
    size_t length = 0;
    const char* text = checklstring(L, narg, &length);
    return std::string(text, length);
}

inline lua_Number checknumber(lua_State* L, int narg)
{
    lua_Number value = lua_tonumber(L, narg);
    if (value == 0 && !lua_isnumber(L, narg))
        detail::tag_error(L, narg, LUA_TNUMBER);
    return value;
}

inline lua_Integer checkinteger(lua_State* L, int narg)
{
    lua_Integer value = lua_tointeger(L, narg);
    if (value == 0 && !lua_isnumber(L, narg))
        detail::tag_error(L, narg, LUA_TNUMBER);
    return value;
}

inline lua_Integer optinteger(lua_State* L, int narg, lua_Integer def)
{
    return lua_isnoneornil(L, narg) ? def : checkinteger(L, narg);
}

// Here the position argument is the number of slots wanted.
inline void checkstack(lua_State* L, int space, const char* message)
{
    if (!lua_checkstack(L, space))
        error(L, "stack overflow (%s)", message);
}

inline void checktype(lua_State* L, int narg, int type)
{
    if (lua_type(L, narg) != type)
        detail::tag_error(L, narg, type);
}

inline void checkany(lua_State* L, int narg)
{
    if (lua_type(L, narg) == LUA_TNONE)
        argerror(L, narg, "value expected");
}

// For metatables made by luaL_newmetatable (string registry keys), not for the
// bridge's class metatables.
inline void* luaL_checkudata(lua_State* L, int narg, const char* tname)
{
    const int top = lua_gettop(L);
    void* memory = lua_touserdata(L, narg);
    if (memory && lua_getmetatable(L, narg)) {
        lua_getfield(L, LUA_REGISTRYINDEX, tname);
        const bool matches = lua_rawequal(L, -1, -2) != 0;
        lua_settop(L, top);
        if (matches)
            return memory;
    }
    typerror(L, narg, tname);
}

inline const char* optlstring(lua_State* L, int narg, const char* def, size_t* length)
{
    if (lua_isnoneornil(L, narg)) {
        if (length)
            *length = def ? std::strlen(def) : 0;
        return def;
    }
    return checklstring(L, narg, length);
}

inline const char* checkstring(lua_State* L, int narg) { return checklstring(L, narg, nullptr); }
inline const char* optstring(lua_State* L, int narg, const char* def) { return optlstring(L, narg, def, nullptr); }
inline lua_Integer checkint(lua_State* L, int narg) { return checkinteger(L, narg); }
inline lua_Integer checklong(lua_State* L, int narg) { return checkinteger(L, narg); }
inline lua_Integer checkint(lua_State* L, int narg, lua_Integer def) { return optinteger(L, narg, def); }
inline lua_Integer optlong(lua_State* L, int narg, lua_Integer def) { return optinteger(L, narg, def); }

inline int checkoption(lua_State* L, int narg, const char* def, const char* const list[])
{
    const char* name = def ? optstring(L, narg, def) : checkstring(L, narg);
    for (int i = 0; list[i]; ++i)
        if (std::strcmp(list[i], name) == 0)
            return i;
    const std::string message = lua_pushfstring(L, "invalid option '%s'", name);
    lua_pop(L, 1);
    argerror(L, narg, message.c_str());
}

} // namespace LuaGate
