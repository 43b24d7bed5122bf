// GoogleTest fixture for modules that need the event-loop host: a Lua state
// with the standard libraries and a test host installed as `process`. Open
// the module under test with OpenModule, drive it with Eval, and run what its
// threads posted with Pump or PumpUntil.
//
//   class MyTest : public Norvik::NorvikHostTest {};
//   TEST_F(MyTest, Posts) {
//     ASSERT_EQ("", OpenModule("routewire.core", MyModuleEntry));
//     ...
//     EXPECT_TRUE(PumpUntil("return done == true"));
//   }
#pragma once

#include "TestHost.h"
#include "lgTestChunk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace Norvik {

class NorvikHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    host.reset(new CTestHost(L));
    host->Install();
  }
  void TearDown() override {
    host->Close();
    EXPECT_TRUE(host->TakeErrors().empty());
    lua_close(L);
    host.reset();
  }

  // Calls entry with `name` as require would, storing its result in
  // package.loaded[name]; "" or the error message.
  std::string OpenModule(const char* name, lua_CFunction entry) {
    lua_pushcfunction(L, entry);
    lua_pushstring(L, name);
    if (lua_pcall(L, 1, 1, 0) != 0) {
      std::string message = lua_tostring(L, -1);
      lua_pop(L, 1);
      return message;
    }
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, name);
    lua_pop(L, 3);
    return "";
  }

  // The chunk's results joined by ",", or "error: <message>".
  std::string Eval(const std::string& code) { return RunLuaChunk(L, code, "=chunk"); }

  // Pumps until the chunk returns true or waitMs passed (by default long
  // enough for a loaded machine: it ends as soon as the chunk holds).
  bool PumpUntil(const std::string& condition, int waitMs = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (Eval(condition) != "true") {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      host->Pump(10);
    }
    return true;
  }

  // The same for a chunk that many posts make true, however long they take
  // on a loaded machine: false only once waitMs passed with none run.
  bool PumpWhileRunning(const std::string& condition, int waitMs = 30000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (Eval(condition) != "true") {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (host->Pump(10) > 0) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    }
    return true;
  }

  lua_State* L = nullptr;
  std::unique_ptr<CTestHost> host;
};

}  // namespace Norvik
