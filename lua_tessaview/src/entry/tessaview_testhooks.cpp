// The test build of the module, "tessaview_testhooks": the whole module as
// luaopen_tessaview builds it, plus a table "testhooks" that lets specs
// publish fixture VCCs through the store's SetData, start an in-memory
// Cassandra Thrift server with the store's column families, and read the
// log lines of this module's logger. Never installed: specs only.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quillet.h"
#include "filter_fixture.h"
#include "lgGuard.h"
#include "lgTypeChecks.h"
#include "shared_data.h"
#include "store_testing.h"
#include "tessaview_entry.h"

namespace {

std::mutex s_captureMutex;
std::vector<Quillet::Record> s_captured;

// PublishFixtures(path, ...): one VCC per fixture file, published together.
int PublishFixtures(lua_State* L) {
  NTessaview::caseless_map<NTessaview::vccdata_ptr> data;
  for (int i = 1; i <= lua_gettop(L); ++i) {
    NTessaview::vccdata_ptr vcc = NTessaviewTest::LoadFilterFixture(LuaGate::checkstring(L, i));
    data[vcc->GetId()] = vcc;
  }
  NTessaview::CSharedData::Instance()->SetData(data);
  return 0;
}

// CaptureLog(): from now on every line is kept (any earlier ones are dropped).
int CaptureLog(lua_State* L) {
  {
    std::lock_guard<std::mutex> lock(s_captureMutex);
    s_captured.clear();
  }
  Quillet::SetCaptureHook([](const Quillet::Record& record) {
    std::lock_guard<std::mutex> lock(s_captureMutex);
    s_captured.push_back(record);
  });
  return 0;
}

// LogLines(level): the captured messages of "DEBUG", "INFO", "WARNING",
// "ERROR" or "PROFILE", in order.
int LogLines(lua_State* L) {
  static const char* const kLevels[] = {"DEBUG", "INFO", "WARNING", "ERROR", "PROFILE", nullptr};
  static const int kCodes[] = {Quillet::LEVEL_DEBUG, Quillet::LEVEL_INFO, Quillet::LEVEL_WARNING,
                               Quillet::LEVEL_ERROR, Quillet::LEVEL_PROFILE};
  const int level = kCodes[LuaGate::checkoption(L, 1, nullptr, kLevels)];
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(s_captureMutex);
    for (const Quillet::Record& record : s_captured)
      if (record.level == level) lines.push_back(record.message);
  }
  lua_createtable(L, static_cast<int>(lines.size()), 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    lua_pushlstring(L, lines[i].data(), lines[i].size());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

// StartCassandra(rowsJson): an in-memory Cassandra server on 127.0.0.1 for
// the rest of the process, holding every column family of the store and the
// rows given ({"Agent": {"Users": [{"key": .., "columns": {..}}]}}); returns
// its port.
int StartCassandra(lua_State* L) {
  static std::vector<std::unique_ptr<NTessaviewTest::StoreCassandra>> s_servers;
  s_servers.push_back(
      std::make_unique<NTessaviewTest::StoreCassandra>(LuaGate::checkstring(L, 1)));
  lua_pushinteger(L, s_servers.back()->Port());
  return 1;
}

int OpenTestModule(lua_State* L) {
  // Every level reaches the capture hook; nothing is written anywhere. Set
  // before the first load creates the module's logger.
  Quillet::SetDefaults(Quillet::LEVEL_ALL, 0, 0);
  TessaviewOpen(L);
  static const luaL_Reg kHooks[] = {{"PublishFixtures", LuaGate::Guarded<PublishFixtures>},
                                    {"CaptureLog", LuaGate::Guarded<CaptureLog>},
                                    {"LogLines", LuaGate::Guarded<LogLines>},
                                    {"StartCassandra", LuaGate::Guarded<StartCassandra>},
                                    {nullptr, nullptr}};
  lua_newtable(L);
  for (const luaL_Reg* hook = kHooks; hook->name; ++hook) {
    lua_pushcfunction(L, hook->func);
    lua_setfield(L, -2, hook->name);
  }
  lua_setfield(L, -2, "testhooks");
  return 1;
}

}  // namespace

LUAGATE_MODULE_ENTRY luaopen_tessaview_testhooks(lua_State* L) {
  return LuaGate::Guarded<OpenTestModule>(L);
}
