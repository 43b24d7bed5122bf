// DataFilter:SearchAgents of the module, called through a real Lua state over
// a VCC published in the store, side by side with two ways a user could
// answer the same question without the module: SQLite in memory with the
// indexes the queries want, and plain Lua over agents decoded by lua-cjson.
// Each engine is one Lua function taking the request JSON text and returning
// the reply JSON text; every engine's reply is checked against the module's.
//
// Synthetic VCCs of 1,000, 10,000 and 50,000 agents: every agent has all four
// name parts, one of 10 workgroups, the interaction permission on 1 to 3 of
// 20 campaigns, and 60 % of them are logged in since a whole second.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <sqlite3.h>

#include "builders.h"
#include "shared_data.h"
#include "support/BenchHost.h"

using namespace NTessaview;
using namespace NTessaviewTest;

namespace {

// Reference time in whole seconds. MakeAgents counts login times back from it and Load passes it
// to the Lua engine as its now, so the log-time keys there do not move with the clock.
const double kNow = 1772700000.0;

// Common source for the three engines: PublishVcc, LoadSqlite and AgentsAsJson each turn the same
// list into their own form, which is what lets CheckSameReply demand equal replies.
struct PlainAgent {
  std::string id, name, lastName, firstSurname, lastSurname, fullName, workgroup;
  // Holds no duplicates and at least one entry; PublishVcc reads element 0 without a check, and
  // the primary key of the perms table needs the pairs to be unique.
  std::vector<std::string> campaigns;  // "c3@v1"
  int64_t login = 0;                   // 0: not logged in
};

// Deterministic: the seed is fixed and the draws happen in a fixed order, so the same count gives
// the same agents, and a smaller set is the beginning of a larger one. Adding or moving a draw
// changes the data after it.
std::vector<PlainAgent> MakeAgents(int count) {
  static const char* const names[] = {"Ann", "Bob", "Carla", "Dmitri", "Eva", "Farid", "Gina",
                                      "Hanna", "Ivo", "Jana", "Kofi", "Lena", "Marco", "Nadia"};
  static const char* const surnames[] = {"Lee", "Stone", "Garcia", "Brannon", "Okafor", "Novak",
                                         "Silva", "Tanaka", "Young", "Ivanova", "Khan", "Moreau"};
  std::vector<PlainAgent> agents;
  uint32_t seed = 12345;
  auto next = [&seed]() {
    // Linear congruential step; unsigned arithmetic wraps modulo 2^32 by definition. The shift
    // below drops the low 8 bits, which repeat with short periods in such a generator and would
    // show up in the small remainders taken from it.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int i = 0; i < count; ++i) {
    PlainAgent agent;
    char id[32];
    // Zero padding gives ids of equal width, so text order equals numeric order: 42 becomes
    // agent000042 and sorts before agent000100. The engines break ties by id, so this decides the
    // order of agents with equal keys.
    std::snprintf(id, sizeof id, "agent%06d", i);
    agent.id = id;
    // The divisors 14 and 12 are the lengths of the two arrays and must change along with them.
    agent.name = names[next() % 14];
    agent.lastName = surnames[next() % 12];
    agent.firstSurname = surnames[next() % 12];
    agent.lastSurname = surnames[next() % 12];
    agent.fullName = agent.name + " " + agent.lastName + " " + agent.firstSurname;
    agent.workgroup = "wg" + std::to_string(next() % 10);
    const int campaigns = 1 + next() % 3;
    for (int c = 0; c < campaigns; ++c) {
      const std::string key = "c" + std::to_string(next() % 20) + "@v1";
      // A repeated draw is dropped, so an agent can end up with fewer campaigns than it drew: c3,
      // c3, c7 leaves two entries. The first draw is kept whatever it is, so the list is not
      // empty.
      if (std::find(agent.campaigns.begin(), agent.campaigns.end(), key) == agent.campaigns.end())
        agent.campaigns.push_back(key);
    }
    // Remainders 0 to 5 of 10 give the 60 %. The login lies between 1 and 28,800 seconds before
    // kNow, so it cannot collide with the 0 that stands for not logged in. Agents who are not
    // logged in skip the second draw.
    if (next() % 10 < 6) agent.login = static_cast<int64_t>(kNow) - 1 - next() % 28800;
    agents.push_back(agent);
  }
  return agents;
}

// ---- the module: DataFilter:SearchAgents over a published VCC --------------

extern "C" int luaopen_tessaview(lua_State* L);

// The filter is a local captured by view_search, so the one initialized object serves every later
// call made in this Lua state.
const char* const kModuleSearch = R"lua(
local tessaview = require "tessaview"
local filter = tessaview.DataFilter()
-- Servers that never answer and an interval of an hour: the polling thread
-- never replaces the published benchmark VCC.
filter:Initialize({cluster = "bench", fetchInterval = 3600000,
                   redis = {host = "127.0.0.1", port = 1, pwd = ""},
                   elasticSearch = {}, cassandra = {}, timeServers = {}})
function view_search(text) return filter:SearchAgents(text) end
)lua";

// Publishes the agents as the VCC "v1" of the store.
void PublishVcc(const std::vector<PlainAgent>& plain) {
  // The name v1 has to agree with the suffix of the campaign keys from MakeAgents and with the vcc
  // field written by Request.
  auto vcc = std::make_shared<CVCCData>("v1");
  CampaignMap& campaigns = vcc->GetCampaigns();
  // Creates c0 to c19, the full range MakeAgents draws from, before the agents, because
  // JoinCampaign below is handed this map.
  for (int c = 0; c < 20; ++c) {
    const std::string id = "c" + std::to_string(c);
    campaigns[id] = Campaign(id).AlwaysValid().Account("a1", "CALL");
  }
  for (const PlainAgent& p : plain) {
    AgentBuilder builder(p.id);
    builder.Name(p.fullName)
        .NamePart("Name", p.name)
        .NamePart("LastName", p.lastName)
        .NamePart("FirstSurname", p.firstSurname)
        .NamePart("LastSurname", p.lastSurname)
        .State("ACTIVE")
        .Workgroup(p.workgroup);
    for (const std::string& campaign : p.campaigns) builder.Perm(campaign, "interaction");
    CAgent agent = builder.Build();
    // Logged-out agents skip both calls. For the others, the join and the last login carry the
    // same second, and the campaign joined is the first one the agent has permission on.
    if (p.login != 0) {
      CAgentTestAccess::JoinCampaign(agent, GetValueWithoutVcc(p.campaigns[0]), "v1", campaigns,
                                     static_cast<double>(p.login));
      agent.SetLastLoginTimestamp(static_cast<double>(p.login));
    }
    // The agent is moved into the map, so it must not be used after this line.
    vcc->GetAgents()[p.id] = std::move(agent);
  }
  caseless_map<vccdata_ptr> data;
  data["v1"] = vcc;
  CSharedData::Instance()->SetData(data);
}

// ---- SQLite in memory ----------------------------------------------------------

sqlite3* g_db = nullptr;

void Exec(const std::string& sql) {
  // SQLite allocates the error text and the caller must free it, so it is copied into a
  // std::string before sqlite3_free and the throw.
  char* error = nullptr;
  if (sqlite3_exec(g_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

void LoadSqlite(const std::vector<PlainAgent>& plain) {
  // Closing an in-memory database discards its contents, so each load starts from empty tables.
  if (g_db) sqlite3_close(g_db);
  sqlite3_open(":memory:", &g_db);
  // The column order is fixed by the INSERT in this function, which names no columns: parameters 1
  // to 8 are the texts and 9 is the login.
  Exec("CREATE TABLE agents (id TEXT PRIMARY KEY, name TEXT, lastname TEXT, firstsurname TEXT,"
       " lastsurname TEXT, fullname TEXT, shortname TEXT, workgroup TEXT, login INTEGER)");
  // Without a rowid the table is stored in primary key order, so the agents of one campaign lie
  // next to each other and the subquery on campaign reads a single range.
  Exec("CREATE TABLE perms (campaign TEXT, agent TEXT, PRIMARY KEY (campaign, agent))"
       " WITHOUT ROWID");
  // One transaction around all the inserts spares a commit for each row.
  Exec("BEGIN");
  sqlite3_stmt* insertAgent = nullptr;
  sqlite3_stmt* insertPerm = nullptr;
  sqlite3_prepare_v2(g_db, "INSERT INTO agents VALUES (?,?,?,?,?,?,?,?,?)", -1, &insertAgent,
                     nullptr);
  sqlite3_prepare_v2(g_db, "INSERT INTO perms VALUES (?,?)", -1, &insertPerm, nullptr);
  for (const PlainAgent& p : plain) {
    // The leading space matches the key that lua_search builds, for example " Ann Garcia"; both
    // must form the name alike for the sort orders to agree.
    const std::string shortName = " " + p.name + " " + p.firstSurname;
    const std::string* texts[] = {&p.id,           &p.name,     &p.lastName, &p.firstSurname,
                                  &p.lastSurname,  &p.fullName, &shortName,  &p.workgroup};
    // SQLite numbers parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it copy the text
    // during the call.
    for (int i = 0; i < 8; ++i)
      sqlite3_bind_text(insertAgent, i + 1, texts[i]->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insertAgent, 9, p.login);
    sqlite3_step(insertAgent);
    // A statement must be reset before it is bound and stepped again. Reset keeps the old
    // bindings, which does no harm here since every parameter is bound anew for each row.
    sqlite3_reset(insertAgent);
    for (const std::string& campaign : p.campaigns) {
      sqlite3_bind_text(insertPerm, 1, campaign.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insertPerm, 2, p.id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insertPerm);
      sqlite3_reset(insertPerm);
    }
  }
  sqlite3_finalize(insertAgent);
  sqlite3_finalize(insertPerm);
  Exec("COMMIT");
  // The orders the screens ask for, ties broken by the upper-cased id.
  Exec("CREATE INDEX by_short_name ON agents (upper(shortname), upper(id))");
  // Descending login puts the latest login first and the logged-out agents, stored as 0, at the
  // end.
  Exec("CREATE INDEX by_log_time ON agents (login DESC, upper(id))");
  Exec("CREATE INDEX by_workgroup ON agents (workgroup)");
  // Collects the statistics the query planner uses to choose between indexes, so it has to come
  // after both the rows and the indexes.
  Exec("ANALYZE");
}

std::string Text(sqlite3_stmt* statement, int column) {
  // The pointer is null for an SQL NULL and is valid just until the statement moves on, so the
  // text is copied out here and a NULL becomes an empty string.
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// Answers the benchmark's request shapes: an empty query, "SomeName", or
// "CampaignId" with a "UserGroup" "equal" list; sorted by ShortName or
// LogTime; one page of the default columns.
int SqliteSearch(lua_State* L) {
  // Raises a Lua error if the argument is neither a string nor a number. It runs before the C++
  // objects below are built, because such an error may jump past destructors.
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  std::string replyText;
  {
    const JSONObject request = JSONObject::StaticParse(std::string(text, length));
    const JSONObject& filterData = request["filterData"];
    const JSONObject& query = filterData["query"];
    // The constant 1 is true for every row, so an empty query needs no separate SQL.
    std::string where = "1";
    // Element i is bound to parameter ?(i+1), so values must be pushed in the order in which the
    // SQL text numbers them.
    std::vector<std::string> binds;
    if (query.Exists("SomeName")) {
      // LIKE ignores ASCII case, so ann finds Ann as well as Hanna and Brannon. The pattern is
      // bound once as ?1 and used for all six columns.
      const std::string pattern = "%" + query["SomeName"].toString() + "%";
      where = "(id LIKE ?1 OR name LIKE ?1 OR lastname LIKE ?1 OR firstsurname LIKE ?1"
              " OR lastsurname LIKE ?1 OR fullname LIKE ?1)";
      binds.push_back(pattern);
    } else if (query.Exists("CampaignId")) {
      where = "id IN (SELECT agent FROM perms WHERE campaign = ?1)";
      // Rebuilds the stored form of the key: CampaignId c3 and vcc v1 give c3@v1.
      binds.push_back(query["CampaignId"].toString() + "@" + request["vcc"].toString());
      std::string groups;
      for (const JSONObject& group : query["UserGroup"]["value"].toArray()) {
        binds.push_back(group.toString());
        // The number is the size of binds after the push. With the campaign as ?1, the groups wg1
        // and wg2 give the text "?2, ?3".
        groups += (groups.empty() ? "?" : ", ?") + std::to_string(binds.size());
      }
      where += " AND workgroup IN (" + groups + ")";
    }
    // These expressions repeat those of the indexes made in LoadSqlite; an index on an expression
    // helps a query that uses the same expression. Any column other than LogTime falls back to the
    // short name.
    const std::string order = filterData["sortBy"][0]["column"].toString() == "LogTime"
                                  ? "login DESC, upper(id)"
                                  : "upper(shortname), upper(id)";
    const int64_t limit = filterData["limit"].toInt64();
    const int64_t page = filterData["numberPage"].toInt64();
    // Pages count from 1, so page 3 with a limit of 20 skips 40 rows. The limit and offset are
    // integers by now and are written into the text without parameters.
    const std::string select = "SELECT id, name, firstsurname, workgroup FROM agents WHERE " +
                               where + " ORDER BY " + order + " LIMIT " + std::to_string(limit) +
                               " OFFSET " + std::to_string((page - 1) * limit);
    // Prepares the SQL, binds the current values, hands each row to the callback and finalizes the
    // statement. The values are bound without a copy, so binds must stay unchanged until run
    // returns.
    auto run = [&binds](const std::string& sql, const std::function<void(sqlite3_stmt*)>& row) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(g_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(g_db));
      for (size_t i = 0; i < binds.size() && sql.find('?') != std::string::npos; ++i)
        sqlite3_bind_text(statement, static_cast<int>(i + 1), binds[i].c_str(), -1,
                          SQLITE_STATIC);
      while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
      sqlite3_finalize(statement);
    };
    JSONObject reply = JSONObject::MakeObject();
    JSONObject rows = JSONObject::MakeArray();
    std::string last;
    run(select, [&](sqlite3_stmt* s) {
      JSONObject row = JSONObject::MakeObject();
      row["Id"] = Text(s, 0);
      row["Name"] = Text(s, 1);
      row["FirstSurname"] = Text(s, 2);
      row["UserGroup"] = Text(s, 3);
      // Overwritten on each row, so it ends as the id of the last row of the page, or stays empty
      // when the page has no rows.
      last = Text(s, 0);
      rows.Append(std::move(row));
    });
    int64_t total = 0, unfiltered = 0;
    // Counts with the same condition and the same binds as the page, but without a limit, so total
    // covers all the pages.
    run("SELECT count(*) FROM agents WHERE " + where,
        [&](sqlite3_stmt* s) { total = sqlite3_column_int64(s, 0); });
    // The plain count below has no parameters, so the values are set aside for that one statement
    // and put back afterwards.
    const std::vector<std::string> saved = binds;
    binds.clear();
    run("SELECT count(*) FROM agents",
        [&](sqlite3_stmt* s) { unfiltered = sqlite3_column_int64(s, 0); });
    binds = saved;
    reply["result"] = "OK";
    reply["rows"] = rows;
    reply["total_rows"] = total;
    reply["total_unfiltered_rows"] = unfiltered;
    reply["last"] = last;
    replyText = reply.Stringify();
  }
  // The inner block has ended, so the parsed request, the rows and the binds are already destroyed
  // when Lua copies the reply.
  lua_pushlstring(L, replyText.data(), replyText.size());
  return 1;
}

// ---- plain Lua over lua-cjson ------------------------------------------------

const char* const kLuaSearch = R"lua(
local cjson = require "cjson"
local upper, find, floor = string.upper, string.find, math.floor
local now = ...
local agents

function lua_load(text) agents = cjson.decode(text) end

local function contains(value, wanted) return find(upper(value), wanted, 1, true) ~= nil end

function lua_search(text)
  local request = cjson.decode(text)
  local filterData = request.filterData
  local query = filterData.query or {}
  local selected = {}
  if query.SomeName then
    local wanted = upper(query.SomeName)
    for _, a in ipairs(agents) do
      if contains(a.id, wanted) or contains(a.name, wanted) or contains(a.lastName, wanted)
          or contains(a.firstSurname, wanted) or contains(a.lastSurname, wanted)
          or contains(a.fullName, wanted) then
        selected[#selected + 1] = a
      end
    end
  elseif query.CampaignId then
    local campaign = query.CampaignId .. "@" .. request.vcc
    local groups = {}
    for _, g in ipairs(query.UserGroup.value) do groups[g] = true end
    for _, a in ipairs(agents) do
      if groups[a.workgroup] then
        for _, c in ipairs(a.campaigns) do
          if c == campaign then selected[#selected + 1] = a break end
        end
      end
    end
  else
    for i, a in ipairs(agents) do selected[i] = a end
  end

  local byLogTime = filterData.sortBy[1].column == "LogTime"
  local keys, ids = {}, {}
  for _, a in ipairs(selected) do
    if byLogTime then
      keys[a] = floor(now) - a.login
    else
      keys[a] = upper(" " .. a.name .. " " .. a.firstSurname)
    end
    ids[a] = upper(a.id)
  end
  table.sort(selected, function(x, y)
    local kx, ky = keys[x], keys[y]
    if kx ~= ky then return kx < ky end
    return ids[x] < ids[y]
  end)

  local limit, page = filterData.limit, filterData.numberPage
  local rows, last = {}, ""
  for i = (page - 1) * limit + 1, math.min(#selected, page * limit) do
    local a = selected[i]
    rows[#rows + 1] = {Id = a.id, Name = a.name, FirstSurname = a.firstSurname,
                       UserGroup = a.workgroup}
    last = a.id
  end
  return cjson.encode({result = "OK", rows = rows, total_rows = #selected,
                       total_unfiltered_rows = #agents, last = last})
end
)lua";

// The member names are those kLuaSearch reads, such as lastName and firstSurname, so a change has
// to be made in both places. A login of 0 is written too, because the script subtracts it.
std::string AgentsAsJson(const std::vector<PlainAgent>& plain) {
  JSONObject list = JSONObject::MakeArray();
  for (const PlainAgent& p : plain) {
    JSONObject agent = JSONObject::MakeObject();
    agent["id"] = p.id;
    agent["name"] = p.name;
    agent["lastName"] = p.lastName;
    agent["firstSurname"] = p.firstSurname;
    agent["lastSurname"] = p.lastSurname;
    agent["fullName"] = p.fullName;
    agent["workgroup"] = p.workgroup;
    agent["login"] = p.login;
    JSONObject campaigns = JSONObject::MakeArray();
    for (const std::string& c : p.campaigns) campaigns.Append(JSONObject(c));
    agent["campaigns"] = campaigns;
    list.Append(std::move(agent));
  }
  return list.Stringify();
}

// ---- the runs ---------------------------------------------------------------

// Never closed at exit: that would run the module's finalizers during static destruction.
CBenchHost* g_host = nullptr;
// Agent count that all three engines currently hold, 0 before the first load. It is set as the
// last step of Load, so a load that throws is not taken for a finished one.
int g_loadedSize = 0;

// Brings all engines to the same data set. The benchmark library may call one benchmark several
// times while it settles the iteration count; the early return makes the repeated calls cheap.
void Load(int size) {
  if (g_loadedSize == size) return;
  const std::vector<PlainAgent> plain = MakeAgents(size);
  LoadSqlite(plain);
  delete g_host;
  g_host = new CBenchHost("tessaview", luaopen_tessaview);
  g_host->Run(kModuleSearch);
  PublishVcc(plain);
  lua_State* L = g_host->State();
  lua_register(L, "sqlite_search", SqliteSearch);
  // Loading leaves the script on the stack as a function. The number pushed next arrives in it as
  // its "..." value, and running it defines lua_load and lua_search.
  if (luaL_loadstring(L, kLuaSearch) != 0) throw std::runtime_error(lua_tostring(L, -1));
  lua_pushnumber(L, kNow);
  if (lua_pcall(L, 1, 0, 0) != 0) throw std::runtime_error(lua_tostring(L, -1));
  // The agents are decoded once here, outside the timed loop, so lua_search is measured over ready
  // tables.
  lua_getglobal(L, "lua_load");
  const std::string json = AgentsAsJson(plain);
  lua_pushlstring(L, json.data(), json.size());
  if (lua_pcall(L, 1, 0, 0) != 0) throw std::runtime_error(lua_tostring(L, -1));
  g_loadedSize = size;
}

std::string Call(const char* function, const std::string& request) {
  lua_State* L = g_host->State();
  lua_getglobal(L, function);
  lua_pushlstring(L, request.data(), request.size());
  if (lua_pcall(L, 1, 1, 0) != 0) {
    // The message is copied before the pop, since Lua may collect the string once it is off the
    // stack. Both paths leave the stack as they found it, which long timed loops depend on.
    const std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    throw std::runtime_error(message);
  }
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  std::string reply(text, length);
  lua_pop(L, 1);
  return reply;
}

enum Shape { EMPTY, SOME_NAME, CAMPAIGN_GROUPS };
// Used as the index into kFunctions, so the two must keep the same order. Shape indexes the query
// texts in Request in the same way.
enum Engine { VIEW, SQLITE, LUA };
const char* const kFunctions[] = {"view_search", "sqlite_search", "lua_search"};

std::string Request(Shape shape, const char* sortColumn, int64_t page) {
  static const char* const queries[] = {
      "{}", "{\"SomeName\": \"ann\"}",
      "{\"CampaignId\": \"c3\","
      " \"UserGroup\": {\"criteria\": \"equal\", \"value\": [\"wg1\", \"wg2\"]}}"};
  // Builds the JSON by joining text without escaping, which suits the fixed column names and
  // queries used here. The limit of 20 also appears in the last-page calculation of
  // BM_SearchAgents.
  return std::string("{\"vcc\": \"v1\", \"filterData\": {\"query\": ") + queries[shape] +
         ", \"sortBy\": [{\"column\": \"" + sortColumn + "\", \"desc\": false}], \"limit\": 20," +
         " \"numberPage\": " + std::to_string(page) + "}}";
}

// The same page from every engine, so the figures compare like with like.
void CheckSameReply(const std::string& request) {
  const JSONObject view = JSONObject::StaticParse(Call("view_search", request));
  for (const char* other : {"sqlite_search", "lua_search"}) {
    JSONObject reply = JSONObject::StaticParse(Call(other, request));
    // cjson encodes an empty Lua table as an object, not an array, so an empty page is replaced
    // with an empty array before the comparison.
    if (reply["rows"].Size() == 0) reply["rows"] = JSONObject::MakeArray();
    // Compares the whole reply, including the order of the rows, both totals and the last id.
    if (reply != view)
      throw std::runtime_error(std::string(other) + " differs from the view for " + request);
  }
}

// Loading, finding the page and checking the replies come before the loop and are not timed. What
// is timed is one full call: parsing the request, searching, and building and copying the reply.
void BM_SearchAgents(benchmark::State& state, Engine engine, Shape shape, const char* sortColumn,
                     bool lastPage) {
  Load(static_cast<int>(state.range(0)));
  int64_t page = 1;
  if (lastPage) {
    const JSONObject first =
        JSONObject::StaticParse(Call("view_search", Request(shape, sortColumn, 1)));
    // Rounds up to whole pages of 20: 41 matches give (41 + 19) / 20 = 3. With no matches the
    // division gives 0, and max raises it to page 1.
    page = std::max<int64_t>(1, (first["total_rows"].toInt64() + 19) / 20);
  }
  const std::string request = Request(shape, sortColumn, page);
  CheckSameReply(request);
  for (auto _ : state) benchmark::DoNotOptimize(Call(kFunctions[engine], request));
}

// Registers one case three times, once for each engine, and each at three sizes. Load holds one
// size at a time, so going from one size to the next rebuilds all the engines.
#define AGENT_SEARCH(name, shape, column, last)                                              \
  BENCHMARK_CAPTURE(BM_SearchAgents, name##_tessaview, VIEW, shape, column, last)               \
      ->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);                    \
  BENCHMARK_CAPTURE(BM_SearchAgents, name##_sqlite, SQLITE, shape, column, last)           \
      ->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);                    \
  BENCHMARK_CAPTURE(BM_SearchAgents, name##_lua, LUA, shape, column, last)                 \
      ->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)

AGENT_SEARCH(all_by_short_name_first_page, EMPTY, "ShortName", false);
AGENT_SEARCH(all_by_short_name_last_page, EMPTY, "ShortName", true);
AGENT_SEARCH(all_by_log_time_first_page, EMPTY, "LogTime", false);
AGENT_SEARCH(all_by_log_time_last_page, EMPTY, "LogTime", true);
// The lower-case ann has to be found in any case and inside longer words, which no index made in
// LoadSqlite can answer directly.
AGENT_SEARCH(some_name_ann_first_page, SOME_NAME, "ShortName", false);
AGENT_SEARCH(campaign_and_groups_first_page, CAMPAIGN_GROUPS, "ShortName", false);

}  // namespace

BENCHMARK_MAIN();
