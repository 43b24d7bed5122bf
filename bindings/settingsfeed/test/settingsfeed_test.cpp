/*
 * Tests the age limit of a reported change directly, and the module's life across Lua states
 * through the built library. The second test needs LUA_MODULE_DIR set to the library's directory.
 * It judges the control by the announcements file that appears beside the configuration file.
 */
#include "LuaConfiguration.h"

#include "lgTestChunk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using SettingsFeed::CLuaConfiguration;

TEST(SettingsFeedTest, WholeConfigurationIsComparedAfreshFrom601Seconds) {
  EXPECT_FALSE(CLuaConfiguration::WholeConfigurationDue(0s));
  // The case just below the limit, where the milliseconds must not round up.
  EXPECT_FALSE(CLuaConfiguration::WholeConfigurationDue(600s + 999ms));
  EXPECT_TRUE(CLuaConfiguration::WholeConfigurationDue(601s));
}

// The caller owns the state and closes it. Replacing cpath leaves the module directory as the one
// place for C libraries.
lua_State* NewState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  const std::string path = std::string(std::getenv("LUA_MODULE_DIR")) + "/?.so";
  lua_getglobal(L, "package");
  lua_pushstring(L, path.c_str());
  lua_setfield(L, -2, "cpath");
  lua_pop(L, 1);
  return L;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The module's load count: only the last Lua state to close announces the
// node down, and a later Client makes a new control.
TEST(SettingsFeedTest, LastUnloadAnnouncesEveryNodeDown) {
  char pattern[] = "/tmp/settingsfeed.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  std::ofstream(dir + "/node.json") << "{}";
  const std::string make = "feed = require 'settingsfeed.Core'\n"
                           "client = feed.Client('unload', '" + dir +
                           "', 'node.json', 'file', '10.0.0.1', 80)\n";
  lua_State* first = NewState();
  lua_State* second = NewState();
  ASSERT_EQ("", RunLuaChunk(first, make + "client:TriggerNodeReady()", "=first"));
  // Same type and no instance name, so this client shares the first one's control. It announces
  // nothing itself.
  ASSERT_EQ("", RunLuaChunk(second, make, "=second"));
  lua_close(first);
  // Leaves time for a wrongly sent announcement to arrive; without the wait its absence would
  // prove little.
  std::this_thread::sleep_for(100ms);
  const std::string announcements = dir + "/node.json.announcements";
  EXPECT_EQ(std::string::npos, ReadAll(announcements).find("node_down"));
  lua_close(second);  // the control's last owner: what it queued is sent by now
  EXPECT_NE(std::string::npos, ReadAll(announcements).find("node_down"));

  lua_State* again = NewState();
  EXPECT_EQ("", RunLuaChunk(again, make + "client:TriggerNodeReady()", "=again"));
  lua_close(again);
  std::string all = ReadAll(announcements);
  size_t readies = 0;
  for (size_t at = all.find("node_ready"); at != std::string::npos; at = all.find("node_ready", at + 1))
    ++readies;
  // One from the first state and one from the state opened after the unload.
  EXPECT_EQ(2u, readies);
  std::remove(announcements.c_str());
  std::remove((dir + "/node.json").c_str());
  // rmdir removes only an empty directory, so both files go first.
  rmdir(dir.c_str());
}

}  // namespace
