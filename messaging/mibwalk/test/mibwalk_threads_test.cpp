// Two Lua states load mibwalk at once and use the MIB tree side by side: the
// process initialises net-snmp once and every MIB call goes through its lock.
#include <gtest/gtest.h>
#include <lgPreloadHost.h>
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
  CPreloadHost host("mibwalk", luaopen_mibwalk);
  lua_pushstring(host.State(), SNMP_TEST_DIR);
  lua_setglobal(host.State(), "dir");
  return host.Run(kChunk);
}

TEST(MibwalkThreads, TwoStatesLoadAndWalkTheMibTreeTogether) {
  std::vector<std::string> results(2);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&result] { result = RunInNewState(); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ("done", result);
}

}  // namespace
