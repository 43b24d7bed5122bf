#pragma once
// Test support: one Lua state of a host process, with the standard libraries
// and the given modules (linked into the test program) in package.preload,
// so that `require` loads them as a host would load the shared libraries.
//
//   CPreloadHost host({{"Synchronize", luaopen_Synchronize}});
//   EXPECT_EQ("2,1", host.Run("local lock = require 'Synchronize'; return lock('x', function() return 2, 1 end)"));

#include "lgTestChunk.h"

#include <lua.hpp>

#include <initializer_list>
#include <string>
#include <utility>

class CPreloadHost {
public:
    explicit CPreloadHost(std::initializer_list<std::pair<const char*, lua_CFunction>> modules) : L(luaL_newstate())
    {
        luaL_openlibs(L);
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        for (const auto& module : modules) {
            lua_pushcfunction(L, module.second);
            lua_setfield(L, -2, module.first);
        }
        lua_pop(L, 2);
    }
    CPreloadHost(const char* module, lua_CFunction entry) : CPreloadHost({{module, entry}}) {}
    ~CPreloadHost() { Close(); }
    CPreloadHost(const CPreloadHost&) = delete;
    CPreloadHost& operator=(const CPreloadHost&) = delete;

    // The chunk's results joined by "," (tostring of each), or "error: <message>".
    std::string Run(const std::string& code) { return RunLuaChunk(L, code, "=host"); }

    void Close()
    {
        if (L)
            lua_close(L);
        L = nullptr;
    }

    lua_State* State() const { return L; }

private:
    lua_State* L;
};
