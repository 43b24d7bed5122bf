#pragma once
// Test support: a Lua state with the standard libraries and a "testmod" module
// table, and a runner that reports what a chunk returned or the error it raised.

#include "lgTestChunk.h"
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

    // Error positions read "chunk:<line>:".
    std::string Eval(const std::string& code) { return RunLuaChunk(L, code, "=chunk"); }

    void Collect() { lua_gc(L, LUA_GCCOLLECT, 0); }

    lua_State* L = nullptr;
};
