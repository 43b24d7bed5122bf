// Two Lua states load mibwalk at once and use the MIB tree side by side: the
// process initialises net-snmp once and every MIB call goes through its lock.
#include <gtest/gtest.h>
#include <lgTestChunk.h>
#include <lua.hpp>

#include <string>
#include <thread>
#include <vector>

extern "C" int luaopen_mibwalk(lua_State* L);

namespace {

const char* kChunk = R"(
  local mibwalk = require "mibwalk"
  local s = mibwalk.CSNMPSessionBridge()
  s:AddMIBDirectory(dir)
  s:AddMIBModule("LUAMIBSCOPE-TEST-MIB")
  for _ = 1, 40 do
    local children = s:GetOIDChildren("LUAMIBSCOPE-TEST-MIB::testEntry")
    assert(children.n == 3 and children[2] == "LUAMIBSCOPE-TEST-MIB::testName", tostring(children[2]))
    assert(s:IsTrapOID("LUAMIBSCOPE-TEST-MIB::testNotification"))
    assert(not s:IsTrapOID("LUAMIBSCOPE-TEST-MIB::intValue"))
    assert(s:GetRootFromMIB(dir .. "/LUAMIBSCOPE-TEST-MIB.txt") == "LUAMIBSCOPE-TEST-MIB::tOrg")
    assert(s:GetAllMIBs()["LUAMIBSCOPE-TEST-MIB"])
  end
  return "done"
)";

std::string RunInNewState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_mibwalk);
  lua_setfield(L, -2, "mibwalk");
  lua_pop(L, 2);
  lua_pushstring(L, SNMP_TEST_DIR);
  lua_setglobal(L, "dir");
  const std::string result = RunLuaChunk(L, kChunk, "=chunk");
  lua_close(L);
  return result;
}

TEST(MibwalkThreads, TwoStatesLoadAndWalkTheMibTreeTogether) {
  std::vector<std::string> results(2);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&result] { result = RunInNewState(); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ("done", result);
}

}  // namespace
