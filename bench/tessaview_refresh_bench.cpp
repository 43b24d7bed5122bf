// What supervisors' screens see while the store publishes: a stand-in for the
// polling thread changes 1 % of the agents of two VCCs and publishes every
// second, while eight threads, each with a Lua state of its own that loaded
// the module, refresh once a second: SearchAgents (every agent by ShortName;
// one campaign and two workgroups by LogTime), GetAgentsCountByState (one
// campaign, 10 accounts x 5 attention levels) and FilterView (20 campaigns,
// 50 rows each). Each request kind reports p50, p99 and max of every call and
// of the first call after each publication; the publication reports the
// changes' cost and the store's SetData.
//
// Side by side, SQLite in memory holds the same agents with the indexes the
// queries want, applies the same changes each cycle in one transaction and
// answers the same questions (the counts per scope with one GROUP BY each).
//
// The VCC "v1" has the agents asked (all logged in, one of 20 campaigns each,
// on all 10 accounts x 5 levels there, one of four workgroups); "v2" has a
// fifth of that, changed alike. TESSAVIEW_REFRESH_SECONDS sets the run's
// length (60 by default).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <sqlite3.h>

#include "filter_fixture.h"
#include "support/FilterAccounts.h"
#include "shared_data.h"
#include "support/BenchHost.h"

using namespace NTessaview;

// Runs two benchmarks over generated agents and prints their latency figures. Both draw from fixed
// seeds: the fixture text and the SQLite table take their names from one number sequence, and the
// cycle changes depend on nothing but the agent count and the cycle number, so runs can be
// repeated. On the module side the calling thread edits its map and publishes it while the
// supervisor threads time their requests, and two sets of atomic counters decide which call was
// the first after a publication. On the SQLite side one thread applies the changes and then asks
// each question in turn, without sleeping. Samples are kept in memory and reduced to percentiles
// once a run is over.
extern "C" int luaopen_tessaview(lua_State* L);

namespace {

typedef std::chrono::steady_clock Clock;

// The Lua script below repeats these sizes as literals (0 to 9 accounts, l0 to l4, 0 to 19
// campaigns), and the fixture lists l0 to l4 by hand, so a change here has to be made there too.
const int kCampaigns = 20, kAccounts = 10, kLevels = 5, kThreads = 8;
// The draws use the literal sizes 14 for this table and 12 for the surnames. Shortening a table
// without its modulus would read past its end.
const char* const kNames[] = {"Ann", "Bob", "Carla", "Dmitri", "Eva", "Farid", "Gina",
                              "Hanna", "Ivo", "Jana", "Kofi", "Lena", "Marco", "Nadia"};
const char* const kSurnames[] = {"Lee", "Stone", "Garcia", "Brannon", "Okafor", "Novak",
                                 "Silva", "Tanaka", "Young", "Ivanova", "Khan", "Moreau"};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Text that is not a number makes atoi return 0, which is raised to 1, so a run has at least one
// cycle.
int Seconds() {
  const char* text = std::getenv("TESSAVIEW_REFRESH_SECONDS");
  return text ? std::max(1, std::atoi(text)) : 60;
}

// Padding to six digits keeps text order equal to numeric order up to agent999999. The fixture,
// the changes and SQLite all find an agent by this id.
std::string AgentId(int i) {
  char id[32];
  std::snprintf(id, sizeof id, "agent%06d", i);
  return id;
}

// The filter-fixture JSON of a VCC of `count` agents.
std::string Fixture(const std::string& vcc, int count) {
  const std::string accounts = FilterAccountsJson(kAccounts, kLevels);
  std::string agents;
  std::vector<std::string> listed(kCampaigns);
  // The same seed and step as in the SQLite constructor. Each agent takes five draws on both
  // sides, which keeps the two sequences in step from one agent to the next.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    // Unsigned overflow wraps, which is the generator's modulus of 2^32. The low eight bits repeat
    // after short periods, so they are shifted away.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int i = 0; i < count; ++i) {
    const std::string id = AgentId(i);
    const std::string campaign = "c" + std::to_string(i % kCampaigns);
    // Gathers each campaign's member ids while the agents are written. Agents 0 and 20 both go to
    // c0, giving "agent000000","agent000020"; the comma is added only when the list already has an
    // entry.
    listed[i % kCampaigns] += (listed[i % kCampaigns].empty() ? "\"" : ",\"") + id + "\"";
    const std::string name = kNames[next() % 14], last = kSurnames[next() % 12],
                      first = kSurnames[next() % 12];
    // Logins fall between 1000 and 1899, before the first cycle's change time of 3001.
    const double t = 1000 + next() % 900;
    agents += (i ? "," : "") + std::string("\"") + id + "\": {\"name\": \"" + name + " " + last +
              " " + first + "\", \"nameParts\": {\"Name\": \"" + name + "\", \"LastName\": \"" +
              last + "\", \"FirstSurname\": \"" + first + "\", \"LastSurname\": \"" +
              kSurnames[next() % 12] + "\"}, \"state\": \"ACTIVE\", \"workgroup\": \"wg" +
              std::to_string(i % 4) + "\", \"permissions\": {\"" + campaign + "@" + vcc +
              "\": {\"interaction\": true}}, \"attentionLevels\": {\"" + campaign +
              "\": [\"l0\",\"l1\",\"l2\",\"l3\",\"l4\"]}, \"events\": [{\"event\": "
              "\"AgentLogin\", \"timestamp\": " + std::to_string(t) +
              ", \"initialState\": \"ACTIVE\", \"vcc\": \"" + vcc + "\", \"campaigns\": {\"" +
              campaign + "\": {\"interactions\": {}, \"interactionList\": {}}}}]}";
  }
  // Written after the agents because the member lists are complete only then.
  std::string campaigns;
  for (int c = 0; c < kCampaigns; ++c)
    campaigns += (c ? "," : "") + std::string("\"c") + std::to_string(c) +
                 "\": {\"alwaysValid\": true, \"capacities\": {\"CALL\": 1}, \"accounts\": {" +
                 accounts + "}, \"agents\": [" + listed[c] + "]}";
  return "{\"vcc\": \"" + vcc + "\", \"channelLimits\": [{\"type\": \"CALL\", \"vcc\": \"" + vcc +
         "\", \"campaign\": \"\", \"member\": \"\", \"limit\": 1}], \"campaigns\": {" +
         campaigns + "}, \"agents\": {" + agents + "}}";
}

// One cycle's changes: 1 % of the agents change state and login time.
struct Change {
  // Index from 0, turned into an id with AgentId.
  int agent;
  std::string state;
  // The moment of the state change, and the login time that replaces the agent's old one.
  double time, login;
};

// Depends only on its arguments, so the module and SQLite get identical changes for the same agent
// count and cycle. 10,000 agents give 100 changes, and fewer than 100 agents still give one. An
// agent can be drawn twice in a cycle; the changes are then applied in list order.
std::vector<Change> CycleChanges(int agents, int cycle) {
  std::vector<Change> changes;
  uint32_t seed = 777u + static_cast<uint32_t>(cycle) * 7919u;
  const double time = 3000 + cycle;
  for (int n = 0; n < std::max(1, agents / 100); ++n) {
    seed = seed * 1664525u + 1013904223u;
    const int agent = static_cast<int>((seed >> 8) % static_cast<uint32_t>(agents));
    // Two of the three remainders give NOT AVAILABLE. The login is 1 to 2000 before the change: in
    // cycle 1, with time 3001, it lies between 1001 and 3000.
    changes.push_back(Change{agent, (seed >> 4) % 3 ? "NOT AVAILABLE" : "ACTIVE", time,
                             time - 1 - static_cast<double>((seed >> 12) % 2000)});
  }
  return changes;
}

// Edits the caller's own map. Queries are meant to see the result only after the next SetData.
void ApplyChanges(CVCCData& vcc, const std::vector<Change>& changes, int agents) {
  for (const Change& change : changes) {
    if (change.agent >= agents) continue;
    CAgent& agent = vcc.GetAgents().Edit(AgentId(change.agent));
    // The state change goes in as an event. The event carries no login time, so that is set on the
    // record separately.
    JSONObject event = JSONObject::MakeObject();
    event["event"] = "ChangeAgentState";
    event["timestamp"] = change.time;
    event["state"] = change.state;
    agent.AddEvent(event, vcc.GetCampaigns(), 0);
    agent.SetLastLoginTimestamp(change.login);
  }
}

// ---- figures -------------------------------------------------------------------

enum Kind { SEARCH_SHORT_NAME, SEARCH_CAMPAIGN_LOG_TIME, COUNT_10X5, FILTER_VIEW_20, KINDS };
// In the order of Kind, as are the Lua requests, which are fetched at kind + 1. A new kind needs
// an entry in both and a case in CSqlite::Ask.
const char* const kKindNames[] = {"search_short_name", "search_campaign_log_time",
                                  "count_by_state_10x5", "filter_view_20x50"};

// One per request kind, shared by all supervisor threads. The lock guards the adds; the vectors
// are read without it once the threads are joined.
struct Samples {
  std::mutex mutex;
  // A first call is stored in both lists, so "all" includes it.
  std::vector<double> all, first;
  void Add(double ms, bool isFirst) {
    std::lock_guard<std::mutex> lock(mutex);
    all.push_back(ms);
    if (isFirst) first.push_back(ms);
  }
};

// Takes a copy because it sorts. No values give 0, so a kind without first calls still reports.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // With 480 values p50 is index 240 and p99 index 475. For p = 1.0 the product is 480, one past
  // the end, and the clamp turns it into the maximum.
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  return values[at];
}

void Report(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
  state.counters[name + "_p50_ms"] = Percentile(values, 0.50);
  state.counters[name + "_p99_ms"] = Percentile(values, 0.99);
  state.counters[name + "_max_ms"] = Percentile(values, 1.0);
  std::fprintf(stderr, "  %-44s n=%5zu p50 %9.3f  p99 %9.3f  max %9.3f ms\n", name.c_str(),
               values.size(), Percentile(values, 0.50), Percentile(values, 0.99),
               Percentile(values, 1.0));
}

// ---- the module ------------------------------------------------------------------

const char* const kSupervisor = R"lua(
local tessaview = require "tessaview"
local filter = tessaview.DataFilter()
filter:Initialize({cluster = "bench", fetchInterval = 3600000,
                   redis = {host = "127.0.0.1", port = 1, pwd = ""},
                   elasticSearch = {}, cassandra = {}, timeServers = {}})
local vcc = ...
local shortName = '{"vcc": "' .. vcc .. '", "filterData": {"sortBy": [{"column": "ShortName"}],'
  .. ' "limit": 20, "numberPage": 1}}'
local byCampaign = '{"vcc": "' .. vcc .. '", "filterData": {"query": {"CampaignId": "c3",'
  .. ' "UserGroup": {"criteria": "equal", "value": ["wg1", "wg2"]}},'
  .. ' "sortBy": [{"column": "LogTime"}], "limit": 20, "numberPage": 1}}'
local accounts = {}
for a = 0, 9 do accounts["a" .. a] = {attentionLevels = {"l0", "l1", "l2", "l3", "l4"}} end
local count = {VCC = vcc, rowsPerPage = 50, campaignFilters = {c0 = {accounts = accounts}}}
local view = {VCC = vcc, rowsPerPage = 50, campaignFilters = {}}
for c = 0, 19 do view.campaignFilters["c" .. c] = {page = 1, order = "StateTime"} end
requests = {
  function() assert(filter:SearchAgents(shortName)) end,
  function() assert(filter:SearchAgents(byCampaign)) end,
  function() assert(filter:GetAgentsCountByState(count)) end,
  function() assert(filter:FilterView(view)) end,
}
)lua";

struct ModuleRun {
  // Indexed by Kind.
  Samples kinds[KINDS];
  // One entry per cycle, written only by the publishing thread, so no lock is needed.
  std::vector<double> changeCost, publicationCost;
};

// The order matters: Lua states first, then a published snapshot, one warming call of each kind,
// and only then the threads. They hold references to locals here and to "run", so they are joined
// before the function returns.
void RunModule(int agents, ModuleRun& run) {
  const int seconds = Seconds();
  // The module first: it makes the logger that the fixture's records log to.
  std::vector<std::unique_ptr<CBenchHost>> hosts;
  // A Lua state may not be used by two threads at once, so each supervisor gets its own, fully set
  // up before its thread starts.
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back(new CBenchHost("tessaview", luaopen_tessaview));
    lua_State* L = hosts.back()->State();
    // Loading only compiles the script. The call below runs it with "v1" as its argument, and it
    // leaves the global "requests" behind.
    if (luaL_loadstring(L, kSupervisor) != 0) throw std::runtime_error(lua_tostring(L, -1));
    lua_pushstring(L, "v1");
    if (lua_pcall(L, 1, 0, 0) != 0) throw std::runtime_error(lua_tostring(L, -1));
  }
  // Kept for the whole run: each cycle edits these same objects and publishes the map again.
  caseless_map<vccdata_ptr> polling;
  polling["v1"] = NTessaviewTest::ParseFilterFixture(Fixture("v1", agents));
  polling["v2"] = NTessaviewTest::ParseFilterFixture(Fixture("v2", agents / 5));
  CSharedData::Instance()->SetData(polling);
  // Nothing of the first snapshot counts: the indexes are made once here.
  for (int kind = 0; kind < KINDS; ++kind) {
    // No supervisor thread exists yet, so borrowing the first state is allowed.
    lua_State* L = hosts[0]->State();
    lua_getglobal(L, "requests");
    lua_rawgeti(L, -1, kind + 1);
    if (lua_pcall(L, 0, 0, 0) != 0) throw std::runtime_error(lua_tostring(L, -1));
    // The call consumed the function; this removes the "requests" table, leaving the stack as it
    // was.
    lua_pop(L, 1);
  }

  // Number of publications made since the threads' common start; the snapshot published above is
  // number 0.
  std::atomic<int> publication{0};
  // For each kind, the latest publication whose first call has been taken. Starting at 0 means
  // calls on the initial snapshot never count as first.
  std::atomic<int> claimed[KINDS];
  for (auto& c : claimed) c = 0;
  std::atomic<bool> stop{false};
  const Clock::time_point start = Clock::now();

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The index t is captured by value because the loop goes on changing it.
      lua_State* L = hosts[t]->State();
      // Each supervisor refreshes at its own point of the second.
      Clock::time_point next = start + std::chrono::milliseconds(125 * t + 60);
      while (!stop) {
        // Wake times are absolute, so a slow round does not shift the later ones. After an overrun
        // the sleep returns at once and the thread catches up.
        std::this_thread::sleep_until(next);
        next += std::chrono::seconds(1);
        for (int kind = 0; kind < KINDS && !stop; ++kind) {
          // Read before the request, so a publication that finishes during the call is left for a
          // later call to claim.
          const int seen = publication;
          lua_getglobal(L, "requests");
          lua_rawgeti(L, -1, kind + 1);
          // The table lookup is done by now; only the request itself is timed.
          const Clock::time_point before = Clock::now();
          if (lua_pcall(L, 0, 0, 0) != 0) {
            std::fprintf(stderr, "request failed: %s\n", lua_tostring(L, -1));
            std::abort();
          }
          // Taken before the samples' lock, so waiting for other threads is not counted.
          const double ms = Ms(Clock::now() - before);
          lua_pop(L, 1);
          int last = claimed[kind];
          // One thread per kind wins a publication. If two threads have seen 7 while 6 is claimed,
          // the first exchange stores 7 and the other fails. A thread that still holds 6 after 7
          // was claimed does not try. The strong form cannot fail spuriously, which would lose a
          // first call.
          const bool first = last < seen && claimed[kind].compare_exchange_strong(last, seen);
          run.kinds[kind].Add(ms, first);
        }
      }
    });

  for (int cycle = 1; cycle <= seconds; ++cycle) {
    // Publications are due on the whole second and the supervisors 60 to 935 ms after it, so the
    // rounds spread over the gap between two publications.
    std::this_thread::sleep_until(start + std::chrono::seconds(cycle));
    const Clock::time_point before = Clock::now();
    ApplyChanges(*polling["v1"], CycleChanges(agents, cycle), agents);
    ApplyChanges(*polling["v2"], CycleChanges(agents / 5, cycle), agents / 5);
    // One reading ends the first cost and starts the second. The change cost includes generating
    // the changes, as the SQLite figure does.
    const Clock::time_point changed = Clock::now();
    CSharedData::Instance()->SetData(polling);
    run.changeCost.push_back(Ms(changed - before));
    run.publicationCost.push_back(Ms(Clock::now() - changed));
    // Raised only after SetData has returned, so a thread that reads the new number makes its
    // request with that snapshot already in place.
    ++publication;
  }
  // Checked before each request: a sleeping thread wakes, finds it set and ends without adding a
  // sample.
  stop = true;
  for (std::thread& thread : threads) thread.join();
  // Never closed: that would run the module's finalizers during static destruction.
  for (auto& host : hosts) host.release();
}

// ---- SQLite in memory ------------------------------------------------------------

class CSqlite {
public:
  // Fills the table first, then builds the indexes and their statistics, and prepares the measured
  // statements last, when the schema no longer changes.
  explicit CSqlite(int agents) {
    sqlite3_open(":memory:", &m_db);
    Exec("CREATE TABLE agents (id TEXT PRIMARY KEY, name TEXT, firstsurname TEXT,"
         " shortname TEXT, workgroup TEXT, campaign TEXT, state TEXT, statechange REAL,"
         " login INTEGER)");
    // One transaction for all rows; otherwise every insert would be a transaction of its own.
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO agents VALUES (?,?,?,?,?,?,?,?,?)");
    uint32_t seed = 12345;
    auto next = [&seed]() {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    for (int i = 0; i < agents; ++i) {
      const std::string name = kNames[next() % 14];
      // Discards the draw that the fixture uses for the last name, so the next one gives the same
      // first surname as there.
      next();
      const std::string first = kSurnames[next() % 12];
      next();
      const double t = 1000 + next() % 900;
      // In the order of the first seven columns, bound as parameters 1 to 7; the two times follow
      // as 8 and 9.
      const std::string texts[] = {AgentId(i),
                                   name,
                                   first,
                                   " " + name + " " + first,
                                   "wg" + std::to_string(i % 4),
                                   "c" + std::to_string(i % kCampaigns),
                                   "ACTIVE"};
      // SQLITE_TRANSIENT makes SQLite copy each text, since the array is gone after this round.
      for (int c = 0; c < 7; ++c)
        sqlite3_bind_text(insert, c + 1, texts[c].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 8, t);
      sqlite3_bind_int64(insert, 9, static_cast<int64_t>(t));
      sqlite3_step(insert);
      // Needed before the statement can be bound and run again.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    // An index on an expression serves only queries that use the same expression. The short name
    // query orders by exactly these two, so it can read 20 rows in index order without sorting the
    // table.
    Exec("CREATE INDEX by_short_name ON agents (upper(shortname), upper(id))");
    Exec("CREATE INDEX by_campaign_log_time ON agents (campaign, workgroup, login DESC, upper(id))");
    // Holds every column the count query reads, so the counts can come from the index alone.
    Exec("CREATE INDEX by_campaign_state ON agents (campaign, workgroup, state)");
    // Within one campaign the entries are already in the page query's order, so its LIMIT can stop
    // after 50.
    Exec("CREATE INDEX by_campaign_state_time ON agents (campaign, statechange, upper(id))");
    Exec("ANALYZE");
    // The parameter numbers are the positions Apply binds.
    m_update = Prepare("UPDATE agents SET state = ?1, statechange = ?2, login = ?3 WHERE id = ?4");
    m_shortName = Prepare(
        "SELECT id, name, firstsurname, workgroup FROM agents"
        " ORDER BY upper(shortname), upper(id) LIMIT 20");
    m_byCampaign = Prepare(
        "SELECT id, name, firstsurname, workgroup FROM agents WHERE campaign = 'c3'"
        " AND workgroup IN ('wg1', 'wg2') ORDER BY login DESC, upper(id) LIMIT 20");
    m_count = Prepare(
        "SELECT workgroup, state, count(*) FROM agents WHERE campaign = ?1"
        " GROUP BY workgroup, state");
    m_page = Prepare(
        "SELECT id, name, state, statechange FROM agents WHERE campaign = ?1"
        " ORDER BY statechange, upper(id) LIMIT 50");
  }
  ~CSqlite() {
    // Statements go first: sqlite3_close refuses to close a connection that still has some.
    for (sqlite3_stmt* s : {m_update, m_shortName, m_byCampaign, m_count, m_page})
      sqlite3_finalize(s);
    sqlite3_close(m_db);
  }

  // The whole cycle becomes visible with the COMMIT, so its time stands against the module's
  // changes and publication together.
  void Apply(const std::vector<Change>& changes) {
    Exec("BEGIN");
    for (const Change& change : changes) {
      const std::string id = AgentId(change.agent);
      sqlite3_bind_text(m_update, 1, change.state.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(m_update, 2, change.time);
      sqlite3_bind_int64(m_update, 3, static_cast<int64_t>(change.login));
      sqlite3_bind_text(m_update, 4, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(m_update);
      sqlite3_reset(m_update);
    }
    Exec("COMMIT");
  }

  // Rows are read and dropped; only the time matters. The counts take 51 runs (1 + 10 x 5), and
  // the filter view takes 40, a count and a page for each of 20 campaigns.
  void Ask(int kind) {
    switch (kind) {
      case SEARCH_SHORT_NAME: Rows(m_shortName, nullptr); break;
      case SEARCH_CAMPAIGN_LOG_TIME: Rows(m_byCampaign, nullptr); break;
      case COUNT_10X5:
        // One per scope, as the module answers: the campaign and its 50 levels.
        for (int scope = 0; scope < 1 + kAccounts * kLevels; ++scope) Rows(m_count, "c0");
        break;
      default:
        for (int c = 0; c < kCampaigns; ++c) {
          const std::string campaign = "c" + std::to_string(c);
          Rows(m_count, campaign.c_str());
          Rows(m_page, campaign.c_str());
        }
    }
  }

private:
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      // Copied before the free below, which releases SQLite's text.
      const std::string message = error ? error : "sqlite error";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  // The caller owns the statement and has to finalize it before the connection closes.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(m_db));
    return statement;
  }
  // Pass null for a statement without parameters. The statement is stepped to its end, so the time
  // covers fetching all its rows.
  void Rows(sqlite3_stmt* statement, const char* campaign) {
    if (campaign) sqlite3_bind_text(statement, 1, campaign, -1, SQLITE_TRANSIENT);
    int64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) sum += sqlite3_column_bytes(statement, 0);
    // Without the reset the next bind on this statement would be refused.
    sqlite3_reset(statement);
    // Keeps the sum, and with it the column reads, from being optimized away.
    benchmark::DoNotOptimize(sum);
  }

  sqlite3* m_db = nullptr;
  sqlite3_stmt *m_update, *m_shortName, *m_byCampaign, *m_count, *m_page;
};

// One iteration is a complete run, setup included, so the benchmark's own time says little; the
// results are the counters.
void BM_ModuleRefresh(benchmark::State& state) {
  const int agents = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ModuleRun run;
    RunModule(agents, run);
    std::fprintf(stderr, "tessaview, %d agents, %d s:\n", agents, Seconds());
    for (int kind = 0; kind < KINDS; ++kind) {
      // The supervisor threads were joined inside RunModule, so the samples no longer change.
      Report(state, kKindNames[kind], run.kinds[kind].all);
      Report(state, std::string(kKindNames[kind]) + "_first", run.kinds[kind].first);
    }
    Report(state, "changes", run.changeCost);
    Report(state, "publication", run.publicationCost);
  }
}
// Wall time is used because the calling thread mostly sleeps while others work.
BENCHMARK(BM_ModuleRefresh)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime();

// Calls follow one another on a single thread, so these latencies include no waiting for other
// readers or a writer. Sixty cycles give 480 samples per kind, 60 of them first calls.
void BM_SqliteRefresh(benchmark::State& state) {
  const int agents = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CSqlite db(agents);
    std::vector<double> apply, all[KINDS], first[KINDS];
    for (int cycle = 1; cycle <= Seconds(); ++cycle) {
      const Clock::time_point before = Clock::now();
      db.Apply(CycleChanges(agents, cycle));
      apply.push_back(Ms(Clock::now() - before));
      for (int kind = 0; kind < KINDS; ++kind)
        for (int call = 0; call < kThreads; ++call) {
          const Clock::time_point asked = Clock::now();
          db.Ask(kind);
          const double ms = Ms(Clock::now() - asked);
          all[kind].push_back(ms);
          // The first of the eight calls is the one that meets the freshly changed rows for this
          // kind.
          if (call == 0) first[kind].push_back(ms);
        }
    }
    std::fprintf(stderr, "sqlite, %d agents, %d cycles:\n", agents, Seconds());
    for (int kind = 0; kind < KINDS; ++kind) {
      Report(state, kKindNames[kind], all[kind]);
      Report(state, std::string(kKindNames[kind]) + "_first", first[kind]);
    }
    Report(state, "changes", apply);
  }
}
BENCHMARK(BM_SqliteRefresh)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
