#pragma once
// Test and benchmark support: one Lua state of a host process, with the
// standard libraries and the built modules on package.cpath (LUA_MODULE_DIR,
// else the lua/ directory beside the program's own directory, as in
// build/<kind>/bench/), so that a module's shared library loads as in a host.

#include "lgTestChunk.h"

#include <lua.hpp>

#include <unistd.h>

#include <cstdlib>
#include <string>

class LuaHostState {
public:
    LuaHostState() : L(luaL_newstate())
    {
        luaL_openlibs(L);
        Run("package.cpath = '" + ModuleDir() + "/?.so;' .. package.cpath");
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

    lua_State* State() const { return L; }

    static std::string ModuleDir()
    {
        if (const char* dir = std::getenv("LUA_MODULE_DIR"))
            return dir;
        char path[4096];
        const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
        const std::string exe(path, size > 0 ? static_cast<size_t>(size) : 0);
        return exe.substr(0, exe.rfind('/')) + "/../lua";
    }

private:
    lua_State* L;
};
