#pragma once
// Test support: one Lua state of a host process, with the standard libraries
// and the built modules (LUA_MODULE_DIR) on package.cpath, so that tests load
// a module's shared library as a host does.

#include "lgTestChunk.h"

#include <lua.hpp>

#include <cstdlib>
#include <string>

class LuaHostState {
public:
    LuaHostState() : L(luaL_newstate())
    {
        luaL_openlibs(L);
        const char* dir = std::getenv("LUA_MODULE_DIR");
        Run(std::string("package.cpath = '") + (dir ? dir : ".") + "/?.so;' .. package.cpath");
    }
    ~LuaHostState() { Close(); }
    LuaHostState(const LuaHostState&) = delete;
    LuaHostState& operator=(const LuaHostState&) = delete;

    void Close()
    {
        if (L)
            lua_close(L);
        L = nullptr;
    }

    // Runs the chunk; its results joined by "," (tostring of each), or "error: <message>".
    std::string Run(const std::string& code) { return RunLuaChunk(L, code, "=host"); }

private:
    lua_State* L;
};
