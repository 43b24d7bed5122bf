#pragma once
// Test support: runs a Lua chunk and reports what it returned or the error it raised.

#include <lua.hpp>

#include <string>

// Runs the chunk under pcall, named chunkName (so "=chunk" makes error positions
// read "chunk:<line>:"); gives its results joined by "," (tostring of each), or
// "error: <message>". The stack is left as it was found.
inline std::string RunLuaChunk(lua_State* L, const std::string& code, const char* chunkName)
{
    const int top = lua_gettop(L);
    if (luaL_loadbuffer(L, code.data(), code.size(), chunkName) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        std::string message = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, top);
        return message;
    }
    std::string results;
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        results += (i > top + 1 ? "," : "") + std::string(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return results;
}
