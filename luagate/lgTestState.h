#pragma once
// Test support: a Lua state with the standard libraries and a "testmod" module
// table, and a runner that reports what a chunk returned or the error it raised.

#include "luagate.h"

#include <gtest/gtest.h>

#include <string>

class LuaStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaGate::InitializeBridge(L, "testmod", nullptr);
    }
    void TearDown() override { lua_close(L); }

    // Runs the chunk (named "chunk", so error positions read "chunk:<line>:") under
    // pcall; gives its results joined by "," (tostring of each), or "error: <message>".
    std::string Eval(const std::string& code)
    {
        const int top = lua_gettop(L);
        if (luaL_loadbuffer(L, code.data(), code.size(), "=chunk") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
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

    void Collect() { lua_gc(L, LUA_GCCOLLECT, 0); }

    lua_State* L = nullptr;
};
