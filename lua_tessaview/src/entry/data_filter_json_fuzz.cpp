// Any request text through the ten JSON methods of DataFilter, over two
// published fixture VCCs ("v1" with agents and their events, "v2" with live
// campaign figures). Every reply must be a JSON object whose "result" is a
// text; a method may raise a Lua error only for a text that does not parse.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <lua.hpp>

#include "JSONObject.h"
#include "Quillet.h"
#include "filter_fixture.h"
#include "shared_data.h"

extern "C" int luaopen_tessaview(lua_State* L);

namespace {

const char* const kMethods[] = {"SearchAgents",
                                "SummaryAgents",
                                "SummaryAgentsHistory",
                                "GetAgent",
                                "SearchCampaigns",
                                "SummaryCampaigns",
                                "GetCampaign",
                                "GetAnalyticsCampaignIndicators",
                                "GetAnalyticsCampaignRealtimeAgentIndicators",
                                "GetAnalyticsVccRealtimeAgentIndicators"};

lua_State* s_state = nullptr;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void RunOrDie(lua_State* L, const char* chunk) {
  if (luaL_dostring(L, chunk) != 0) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    std::abort();
  }
}

// The store polls nothing reachable (no Cassandra, a Redis port that refuses)
// once an hour, so the published fixtures stay as they are.
void PublishFixtures() {
  NTessaview::caseless_map<NTessaview::vccdata_ptr> data;
  data["v1"] = NTessaviewTest::LoadFilterFixture(TESSAVIEW_FILTER_FIXTURES "/filter_vcc.json");
  JSONObject campaigns = JSONObject::StaticParse(ReadFile(TESSAVIEW_FILTER_FIXTURES "/campaign_vcc.json"));
  campaigns["vcc"] = "v2";
  data["v2"] = NTessaviewTest::ParseFilterFixture(campaigns.Stringify());
  NTessaview::CSharedData::Instance()->SetData(data);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every line is formatted and none is written.
  Quillet::SetDefaults(Quillet::LEVEL_ALL, 0, 0);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, luaopen_tessaview);
  lua_pushstring(L, "tessaview");
  if (lua_pcall(L, 1, 1, 0) != 0) std::abort();
  lua_setglobal(L, "tessaview");
  RunOrDie(L, R"(
    filter = tessaview.DataFilter()
    filter:Initialize({cluster = "fuzz", fetchInterval = 3600000,
                       redis = {host = "127.0.0.1", port = 1, pwd = ""},
                       elasticSearch = {}, cassandra = {}, timeServers = {}}))");
  PublishFixtures();
  s_state = L;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = s_state;
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool parses = true;
  try {
    JSONObject::StaticParse(text);
  } catch (const JSONObject::ParseError&) {
    parses = false;
  }
  for (const char* method : kMethods) {
    lua_getglobal(L, "filter");
    lua_getfield(L, -1, method);
    lua_insert(L, -2);
    lua_pushlstring(L, text.data(), text.size());
    if (lua_pcall(L, 2, 1, 0) != 0) {
      if (parses) {
        std::fprintf(stderr, "%s raised for a parsed request: %s\n", method, lua_tostring(L, -1));
        std::abort();
      }
      lua_pop(L, 1);
      continue;
    }
    size_t length = 0;
    const char* reply = lua_tolstring(L, -1, &length);
    bool answered = false;
    try {
      const JSONObject answer = JSONObject::StaticParse(reply ? reply : "", length);
      answered = answer.GetType() == JSONObject::JST_OBJ && answer["result"].GetType() == JSONObject::JST_STRING;
    } catch (const JSONObject::ParseError&) {
    }
    if (!answered) {
      std::fprintf(stderr, "%s answered no result object: %.*s\n", method, static_cast<int>(length), reply);
      std::abort();
    }
    lua_pop(L, 1);
  }
  // What this input left to the collector goes now, so that the fuzzer's
  // leak check sees no allocation outlive the input.
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
