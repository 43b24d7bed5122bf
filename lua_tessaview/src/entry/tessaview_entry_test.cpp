// The module entry in two Lua states, and the JSON request frame before the
// store exists (this program never creates one).
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "logging.h"
#include "tessaview_entry.h"

// Opens the module in fresh Lua states and checks what a script sees of it, along with the load
// count and logger that the whole process shares. Load prepares a state, and RunChunk runs a piece
// of Lua in it and returns the outcome as text for the tests to compare. Each test closes the
// states it opened, because the count falls only when their sentinels are collected.
extern "C" int luaopen_tessaview(lua_State* L);

namespace {

using NTessaviewTest::LogCapture;

// Calls the entry with the module name as its one argument, as `require` does. The caller owns the
// state and must close it.
lua_State* Load() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, luaopen_tessaview);
  lua_pushstring(L, "tessaview");
  EXPECT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
  lua_setglobal(L, "tessaview");
  return L;
}

std::string RunChunk(lua_State* L, const std::string& chunk) {
  lua_settop(L, 0);
  // Lua errors come back as text with the prefix "error: ", so a test can tell a raised error from
  // a returned reply.
  if (luaL_dostring(L, chunk.c_str()) != 0) return std::string("error: ") + lua_tostring(L, -1);
  // lua_tostring gives null for booleans and tables as well as nil, which is why the chunks wrap
  // such values in tostring or type.
  const char* text = lua_tostring(L, -1);
  return text ? text : "nil";
}

TEST(TessaviewEntry, CountsLoadsAndKeepsOneLogger) {
  // The count belongs to the process, so the test compares against its starting value and not
  // against 0.
  const int before = TessaviewLoadCount();
  lua_State* first = Load();
  NLibQuillet2Cpp::CLogger* logger = g_logger.get();
  lua_State* second = Load();
  EXPECT_EQ(TessaviewLoadCount(), before + 2);
  EXPECT_EQ(g_logger.get(), logger);
  for (lua_State* L : {first, second}) {
    EXPECT_EQ(RunChunk(L, "return tostring(tessaview == lua_tessaview and "
                     "tessaview == package.loaded.lua_tessaview)"),
              "true");
    // The two type names are joined without a separator: "table" and "userdata".
    EXPECT_EQ(RunChunk(L, "return type(tessaview.DataFilter) .. type(tessaview.__dummy_userdata)"),
              "tableuserdata");
    EXPECT_EQ(RunChunk(L, "return tostring(tessaview.DataFilter()):match('^DataFilter %(')"),
              "DataFilter (");
    EXPECT_EQ(RunChunk(L, "return type(tessaview.DataFilter.new().GetAgentsCountByState)"), "function");
  }
  // Closing a state collects its sentinel, which lowers the count by one; the second state must
  // keep working.
  lua_close(first);
  EXPECT_EQ(TessaviewLoadCount(), before + 1);
  EXPECT_EQ(RunChunk(second, "return type(tessaview.DataFilter().SearchAgents)"), "function");
  lua_close(second);
  EXPECT_EQ(TessaviewLoadCount(), before);
  EXPECT_EQ(g_logger.get(), logger);
}

TEST(TessaviewEntry, JsonRequestsBeforeTheStore) {
  lua_State* L = Load();
  LogCapture log;
  for (const char* method :
       {"SearchAgents", "SummaryAgents", "SummaryAgentsHistory", "GetAgent", "SearchCampaigns",
        "SummaryCampaigns", "GetCampaign", "GetAnalyticsCampaignIndicators",
        "GetAnalyticsCampaignRealtimeAgentIndicators", "GetAnalyticsVccRealtimeAgentIndicators"}) {
    const std::string reply = RunChunk(L, std::string("return tessaview.DataFilter():") + method +
                                         R"(('{"vcc":"v1","columns":[]}'))");
    // The fault arrives as a JSON reply, so the chunk itself succeeds.
    EXPECT_NE(reply.find("\"result\":\"EXCEPTION\""), std::string::npos) << method << reply;
    EXPECT_NE(reply.find("\"reason\":\"Shared data singleton not initialized\""), std::string::npos)
        << method << reply;
  }
  // The request is logged as it came, per-cent signs and all.
  RunChunk(L, R"(return tessaview.DataFilter():SearchAgents('{"vcc":"100%s%d"}'))");
  const std::vector<std::string> lines = log.Lines(Quillet::LEVEL_PROFILE);
  ASSERT_FALSE(lines.empty());
  // Searching from position 0 makes this a prefix test, since the measured time that follows
  // varies.
  EXPECT_EQ(lines.back().rfind(R"(SearchAgents ends for {"vcc":"100%s%d"} - time: )", 0), 0u)
      << lines.back();

  // Parse faults and argument faults are Lua errors, not replies.
  EXPECT_EQ(RunChunk(L, "return tessaview.DataFilter():SearchAgents('{not json')").rfind("error: ", 0),
            0u);
  EXPECT_NE(RunChunk(L, "return tessaview.DataFilter():GetAgent()")
                .find("bad argument #1 to 'GetAgent' (string expected, got no value)"),
            std::string::npos);
  EXPECT_NE(RunChunk(L, "return tessaview.DataFilter():FilterView{VCC = 'v1', rowsPerPage = 1}")
                .find("Shared data singleton not initialized"),
            std::string::npos);
  lua_close(L);
}

}  // namespace
