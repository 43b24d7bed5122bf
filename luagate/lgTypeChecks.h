#pragma once
// Argument checks and error raising with the exact messages of Lua 5.1's auxiliary
// library, thrown as LuaGate::Type_error instead of raised with longjmp. The integer
// checks add what Lua leaves undefined: a number outside the target type's range.

#include "lgException.h"

#include <lua.hpp>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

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

namespace detail {
template <class T>
struct NoDeduce {
    using type = T;
};

// Lowest and one past the highest whole double in Integer's range; both are 0 or powers
// of two, so exact.
template <class Integer>
double LowestOf()
{
    return static_cast<double>(std::numeric_limits<Integer>::min());
}
template <class Integer>
double BeyondHighestOf()
{
    return std::ldexp(1.0, std::numeric_limits<Integer>::digits);
}

inline std::string NumberText(lua_Number value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.14g", static_cast<double>(value));
    return text;
}
} // namespace detail

// The one wording for a number that an Integer cannot hold, for argument errors and for
// modules that report table fields their own way.
template <class Integer>
std::string rangemessage(lua_Number value)
{
    return "number from " + std::to_string(std::numeric_limits<Integer>::min()) + " to " +
           std::to_string(std::numeric_limits<Integer>::max()) + " expected, got " + detail::NumberText(value);
}

namespace detail {
template <class Integer>
[[noreturn]] void range_error(lua_State* L, int narg, lua_Number value)
{
    argerror(L, narg, rangemessage<Integer>(value).c_str());
}
} // namespace detail

// A number as an Integer, truncated toward zero as Lua's own conversion does; none for NaN,
// infinities and values outside Integer's range, whose C conversion is undefined.
template <class Integer>
std::optional<Integer> tointeger(lua_Number value)
{
    static_assert(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>);
    const double whole = std::trunc(value);
    if (!(whole >= detail::LowestOf<Integer>() && whole < detail::BeyondHighestOf<Integer>()))
        return std::nullopt;
    return static_cast<Integer>(whole);
}

// As tointeger, but a value beyond Integer's range, infinities included, is the nearest end
// of it: for waits and counts where "more than the most" means the most. NaN has no nearest
// end and gives none.
template <class Integer>
std::optional<Integer> toclampedinteger(lua_Number value)
{
    if (std::isnan(value))
        return std::nullopt;
    if (value < detail::LowestOf<Integer>())
        return std::numeric_limits<Integer>::min();
    if (value >= detail::BeyondHighestOf<Integer>())
        return std::numeric_limits<Integer>::max();
    return tointeger<Integer>(value);
}

// The number (or numeric string) at narg as an Integer; a number that tointeger refuses is an
// argument error, never a value cut short.
template <class Integer = lua_Integer>
Integer checkinteger(lua_State* L, int narg)
{
    const lua_Number value = checknumber(L, narg);
    if (const std::optional<Integer> whole = tointeger<Integer>(value))
        return *whole;
    detail::range_error<Integer>(L, narg, value);
}

template <class Integer = lua_Integer>
Integer optinteger(lua_State* L, int narg, typename detail::NoDeduce<Integer>::type def)
{
    return lua_isnoneornil(L, narg) ? def : checkinteger<Integer>(L, narg);
}

// As checkinteger, with toclampedinteger's ends for values beyond the range.
template <class Integer>
Integer checkclampedinteger(lua_State* L, int narg)
{
    const lua_Number value = checknumber(L, narg);
    if (const std::optional<Integer> whole = toclampedinteger<Integer>(value))
        return *whole;
    detail::range_error<Integer>(L, narg, value);
}

template <class Integer>
Integer optclampedinteger(lua_State* L, int narg, typename detail::NoDeduce<Integer>::type def)
{
    return lua_isnoneornil(L, narg) ? def : checkclampedinteger<Integer>(L, narg);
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
inline int checkint(lua_State* L, int narg) { return checkinteger<int>(L, narg); }
inline long checklong(lua_State* L, int narg) { return checkinteger<long>(L, narg); }
inline int checkint(lua_State* L, int narg, int def) { return optinteger<int>(L, narg, def); }
inline long optlong(lua_State* L, int narg, long def) { return optinteger<long>(L, narg, def); }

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
