#pragma once
// The one exception type of the bridge: argument checks and bridge errors throw it
// so that destructors run on the way out; the Lua-facing entry points turn it into
// a Lua error only after it is gone.

#include <lua.hpp>

#include <stdexcept>
#include <string>

namespace LuaGate {

class Type_error : public std::runtime_error {
public:
    // Takes the text on top of the stack as the message and pops it (the flag is
    // kept for callers that say where the text came from; the text is popped always).
    Type_error(lua_State* L, bool fromError) : std::runtime_error(TopText(L)) { lua_pop(L, 1); }

private:
    static std::string TopText(lua_State* L)
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        return text ? std::string(text, length) : std::string();
    }
};

} // namespace LuaGate
