#pragma once
// The exception boundary between C++ and Lua. Debian's liblua5.1 raises errors with
// longjmp, which skips C++ destructors, so a Lua error may only be raised once no
// C++ object of the frame is alive: the message is copied onto the Lua stack inside
// the catch block, the block is left (destroying the exception), then lua_error runs.

#include <lua.hpp>

#include <exception>

namespace LuaGate {

namespace detail {

inline int PushErrorText(lua_State* L)
{
    lua_pushstring(L, static_cast<const char*>(lua_touserdata(L, 1)));
    return lua_error(L); // hands the text back through lua_cpcall's error slot
}

// Leaves the text on top of the stack without ever jumping: lua_cpcall catches a
// memory error and then leaves that error's message there instead.
inline void StoreErrorText(lua_State* L, const char* text) noexcept
{
    lua_cpcall(L, PushErrorText, const_cast<char*>(text));
}

} // namespace detail

// Runs body() (returning the number of Lua results) and turns a std::exception
// escaping it into a Lua error whose message is the exception's text. The body must
// not own objects with destructors itself: pass a lambda that captures by reference
// or captures trivially copyable values. Only std::exception is caught, so LuaJIT's
// own error unwinding passes through untouched.
template <class Body>
inline int CallGuarded(lua_State* L, const Body& body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        detail::StoreErrorText(L, e.what());
    }
    return lua_error(L);
}

// A lua_CFunction that runs F under the boundary; use it for a module's luaopen_*
// entry and for every plain function of its luaL_Reg list:
//   static const luaL_Reg s_functions[] = {{"Version", LuaGate::Guarded<Version>}, {nullptr, nullptr}};
//   LUAGATE_MODULE_ENTRY luaopen_mymodule(lua_State* L) { return LuaGate::Guarded<OpenModule>(L); }
template <lua_CFunction F>
int Guarded(lua_State* L)
{
    return CallGuarded(L, [L] { return F(L); });
}

} // namespace LuaGate

// Declares a module entry function that stays visible although modules are built
// with hidden visibility.
#define LUAGATE_MODULE_ENTRY extern "C" __attribute__((visibility("default"))) int
