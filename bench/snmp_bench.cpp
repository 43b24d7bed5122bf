// The SNMP modules beside net-snmp alone, against a private snmpd (AgentX
// master, platform/snmp/testing).
//  GET round trip: a manager session asks the master for one value that this
//  process serves as subagent: through mibpost's Lua reporter, the test host
//  pumping on a thread of its own (baseline: a C++ object of the agent point
//  that answers at once).
//  Walk: mibwalk's GetTree of a subtree of 100 entries from Lua (baseline:
//  net-snmp's own bulk walk, as snmpbulkwalk does it: GETBULK of 50 and each
//  variable printed with its name).
#include "SNMPPoint.h"
#include "SNMPSession.h"
#include "SnmpMaster.h"
#include "TestHost.h"
#include "lgTestChunk.h"
#include "support/BenchHost.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

extern "C" int luaopen_mibpost(lua_State* L);
extern "C" int luaopen_mibwalk(lua_State* L);

namespace {

const std::string kBase = ".1.3.6.1.4.1.99999";
const std::string kMibFile = SNMP_TEST_DIR "/LUAMIBSCOPE-TEST-MIB.txt";
constexpr int kEntries = 100;

std::string HundredEntries() {
  std::string lines;
  for (int row = 1; row <= kEntries; ++row)
    lines += "override " + kBase + ".2.1.2." + std::to_string(row) + " octet_str \"row" + std::to_string(row) + "\"\n";
  return lines;
}

class CAtOnce : public NSNMPPoint::ISNMPSimpleObject {
 public:
  NSNMPPoint::CSimpleList get() override {
    NSNMPPoint::CSimpleList list;
    list.Insert(0, "42");
    return list;
  }
};

// The master, a C++ object on intValue, a Lua reporter on counterValue (its
// state pumped by a thread of its own) and a mibwalk session in another state.
struct CWorld {
  CSnmpMaster master{HundredEntries()};
  NSNMPPoint::CSNMPPoint point;
  CBenchHost hostState{"mibpost", luaopen_mibpost};
  std::unique_ptr<Norvik::CTestHost> host;
  std::atomic<bool> pumping{true};
  std::thread pump;
  CBenchHost walkState{"mibwalk", luaopen_mibwalk};
  std::unique_ptr<NSNMP::CSNMPSession> manager;

  CWorld() {
    point.Init({kMibFile});
    point.RegisterSimpleObject("intValue", std::make_shared<CAtOnce>());
    point.Run();

    host.reset(new Norvik::CTestHost(hostState.State()));
    host->Install();
    hostState.Run("mibpost = require 'mibpost'; point = mibpost.SNMPPoint({'" + kMibFile +
                  "'}, {counterValue = function() return 42 end}, {})");
    pump = std::thread([this] {
      while (pumping) host->Pump(10);
    });

    walkState.Run("s = require('mibwalk').CSNMPSessionBridge('" + master.Peer() + "'); s:Open()");

    manager.reset(new NSNMP::CSNMPSession(master.Peer()));
    manager->Open();
    // Until the master routes both objects here.
    for (int i = 0; i < 200 && !(Get(".1.1.0") && Get(".1.4.0")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Get(".1.1.0") || !Get(".1.4.0")) throw std::runtime_error("the subagent's objects are not served");
  }

  bool Get(const std::string& instance) {
    auto value = manager->GetValue(NSNMP::CSNMPOid(kBase + instance), true);
    return value && value->ToInt64() == 42;
  }
};

CWorld& World() {
  static CWorld* s_world = new CWorld;  // to the end of the process, like the agent thread
  return *s_world;
}

void BM_GetCppObject(benchmark::State& state) {
  CWorld& world = World();
  for (auto _ : state)
    if (!world.Get(".1.1.0")) state.SkipWithError("no answer");
}
BENCHMARK(BM_GetCppObject)->UseRealTime();

void BM_GetLuaReporter(benchmark::State& state) {
  CWorld& world = World();
  for (auto _ : state)
    if (!world.Get(".1.4.0")) state.SkipWithError("no answer");
}
BENCHMARK(BM_GetLuaReporter)->UseRealTime();

void BM_WalkNetSnmp(benchmark::State& state) {
  CWorld& world = World();
  netsnmp_session settings;
  snmp_sess_init(&settings);
  const std::string peer = world.master.Peer();
  settings.peername = const_cast<char*>(peer.c_str());
  settings.version = SNMP_VERSION_2c;
  settings.community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
  settings.community_len = 6;
  void* session = snmp_sess_open(&settings);
  oid root[MAX_OID_LEN];
  size_t rootLength = MAX_OID_LEN;
  read_objid((kBase + ".2.1.2").c_str(), root, &rootLength);
  char line[512];
  for (auto _ : state) {
    oid name[MAX_OID_LEN];
    size_t nameLength = rootLength;
    memmove(name, root, rootLength * sizeof(oid));
    int entries = 0;
    for (bool more = true; more;) {
      netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GETBULK);
      request->non_repeaters = 0;
      request->max_repetitions = 50;
      snmp_add_null_var(request, name, nameLength);
      netsnmp_pdu* response = nullptr;
      more = snmp_sess_synch_response(session, request, &response) == STAT_SUCCESS && response &&
             response->errstat == SNMP_ERR_NOERROR;
      for (netsnmp_variable_list* v = more ? response->variables : nullptr; v; v = v->next_variable) {
        if (v->name_length < rootLength || memcmp(root, v->name, rootLength * sizeof(oid)) != 0 ||
            v->type == SNMP_ENDOFMIBVIEW) {
          more = false;
          break;
        }
        snprint_variable(line, sizeof line, v->name, v->name_length, v);
        benchmark::DoNotOptimize(line);
        ++entries;
        memmove(name, v->name, v->name_length * sizeof(oid));
        nameLength = v->name_length;
      }
      if (response) snmp_free_pdu(response);
    }
    if (entries != kEntries) state.SkipWithError("walk incomplete");
  }
  snmp_sess_close(session);
}
BENCHMARK(BM_WalkNetSnmp)->UseRealTime();

void BM_WalkMibwalkFromLua(benchmark::State& state) {
  lua_State* L = World().walkState.State();
  const std::string walk = "local n = 0; for _ in pairs(s:GetTree('" + kBase + ".2.1.2')) do n = n + 1 end; return n";
  for (auto _ : state)
    if (RunLuaChunk(L, walk, "=bench") != std::to_string(kEntries)) state.SkipWithError("walk incomplete");
}
BENCHMARK(BM_WalkMibwalkFromLua)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
