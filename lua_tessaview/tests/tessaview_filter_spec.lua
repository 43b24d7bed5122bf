-- DataFilter over fixture VCCs published through the store's SetData (the
-- test build of the module). The store is initialised against servers that
-- do not answer and with an interval of an hour, so its polling thread never
-- replaces the fixtures; times in the fixture lie far in the past.
local cjson = require "cjson"
local tv = require "tessaview_testhooks"
local hooks = tv.testhooks

local FIXTURE = "lua_tessaview/tests/fixtures/filter_vcc.json"

local function ids(page)
  local list = {}
  for i, agent in ipairs(page) do list[i] = agent.ID end
  return list
end

local function reversed(list)
  local out = {}
  for i = #list, 1, -1 do out[#out + 1] = list[i] end
  return out
end

describe("DataFilter over published fixtures", function()
  local df

  local refusedWarnings

  setup(function()
    hooks.CaptureLog()
    df = tv.DataFilter()
    -- The store refuses an Elasticsearch port out of range: Lua sees nothing.
    df:Initialize{cluster = "c1", fetchInterval = 3600000,
                  redis = {host = "127.0.0.1", port = 1, pwd = "pw-never-logged"},
                  elasticSearch = {{host = "127.0.0.1", port = -1, userId = "u", userPwd = "es-never-logged"}},
                  cassandra = {{host = "127.0.0.1", port = 1}},
                  timeServers = {{IP = "127.0.0.1", port = 1}}}
    refusedWarnings = hooks.LogLines("WARNING")
    df:Initialize{cluster = "c1", fetchInterval = 3600000,
                  redis = {host = "127.0.0.1", port = 1, pwd = "pw-never-logged"},
                  elasticSearch = {{host = "127.0.0.1", port = 1, userId = "u", userPwd = "p"}},
                  cassandra = {{host = "127.0.0.1", port = 1}},
                  timeServers = {{IP = "127.0.0.1", port = 1}}}
    hooks.PublishFixtures(FIXTURE)
  end)

  -- The page of one campaign row of "sales".
  local function page(row, top)
    local request = {VCC = "v1", rowsPerPage = 10, campaignFilters = {sales = row}}
    for key, value in pairs(top or {}) do request[key] = value end
    local results = df:FilterView(request)
    return results.sales
  end

  it("answers vcc not found for a VCC that is not published", function()
    for _, method in ipairs({"SearchAgents", "SummaryAgents", "SummaryAgentsHistory", "GetAgent",
                             "SearchCampaigns", "SummaryCampaigns", "GetCampaign",
                             "GetAnalyticsCampaignIndicators",
                             "GetAnalyticsCampaignRealtimeAgentIndicators",
                             "GetAnalyticsVccRealtimeAgentIndicators"}) do
      -- a name that differs after a zero byte is not the VCC it starts with
      for _, vcc in ipairs({"nope", "v1\0", "v1\0x", "V1\0"}) do
        local request = '{"vcc":' .. cjson.encode(vcc) .. ',"campaignId":"sales","columns":[]}'
        local reply = cjson.decode(df[method](df, request))
        assert.same({result = "EXCEPTION", reason = "vcc not found"}, reply)
      end
    end
    for _, vcc in ipairs({"nope", "v1\0", "v1\0x", "V1\0"}) do
      assert.equal(0, select("#", df:FilterView{VCC = vcc, rowsPerPage = 1}))
      assert.equal(0, select("#", df:GetAgentsCountByState{VCC = vcc, rowsPerPage = 1}))
    end
  end)

  it("finds no campaign scope for a name that differs after a zero byte", function()
    local results = df:FilterView{VCC = "v1", rowsPerPage = 10, campaignFilters = {
      sales = {page = 1}, ["sales\0"] = {page = 1}, ["SALES\0x"] = {page = 1}, ["support\0"] = {page = 1},
    }}
    local keys = {}
    for key in pairs(results) do keys[#keys + 1] = key end
    assert.same({"sales"}, keys)
  end)

  it("hands JSON requests to the agent and campaign views", function()
    local reply = cjson.decode(df:SearchAgents('{"vcc":"V1","filterData":{"limit":2}}'))
    assert.equal("OK", reply.result)
    assert.equal(5, reply.total_unfiltered_rows)
    assert.equal(2, #reply.rows)
    reply = cjson.decode(df:SearchCampaigns('{"vcc":"v1","filterData":{}}'))
    assert.equal("OK", reply.result)
    assert.equal(2, reply.total_rows)
    reply = cjson.decode(df:SummaryAgents('{"vcc":"v1","filterData":{}}'))
    assert.same({LoggedUsers = 4, TotalUsers = 5}, reply.summary)
  end)

  it("logs each request whole at Profile level, per-cent signs included", function()
    df:SearchAgents('{"vcc":"100%s%d %%"}')
    local lines = hooks.LogLines("PROFILE")
    local last = lines[#lines]
    assert.truthy(last:find('SearchAgents ends for {"vcc":"100%s%d %%"} - time: ', 1, true), last)
    assert.truthy(last:match(" %- time: %d+ ms$"), last)
  end)

  it("logs a refused Initialize as a warning, never with the passwords", function()
    assert.equal(1, #refusedWarnings)
    assert.truthy(refusedWarnings[1]:find("CDataFilter::Initialize - Shared data not initialized: ", 1, true),
                  refusedWarnings[1])
    for _, level in ipairs({"DEBUG", "INFO", "WARNING", "ERROR", "PROFILE"}) do
      for _, line in ipairs(hooks.LogLines(level)) do
        assert.falsy(line:find("never-logged", 1, true), line)
      end
    end
  end)

  it("filters the agents of a row", function()
    local cases = {
      {{page = 1}, nil, {"ann", "bob", "carl", "joanne"}},
      {{page = 1}, {showOfflineAgents = true}, {"ann", "bob", "carl", "dana", "ghost", "joanne"}},
      {{page = 1, agent = "ann"}, nil, {"ann", "joanne"}},
      {{page = 1, state = "ANY_BREAK"}, nil, {"bob"}},
      {{page = 1, state = "Lunch"}, nil, {"bob"}},
      {{page = 1, state = "IDLE"}, nil, {"carl", "joanne"}},
      {{page = 1, workgroup = "wg2"}, nil, {"carl", "joanne"}},
      {{page = 1, workgroup = {"wg1", "wg2"}}, nil, {"ann", "bob", "carl", "joanne"}},
      {{page = 1, interactionsStateFilter = "Wrapup"}, nil, {"ann"}},
      {{page = 1, interactionsStateFilter = "Wrapup", interactionsStateTimeFilter = 60}, nil, {"ann"}},
      {{page = 1, agentStateTimeFilter = 60}, nil, {"ann", "bob", "carl", "joanne"}},
      {{page = "1", order = "statetime"}, nil, {"ann", "bob", "carl", "joanne"}},
    }
    for i, case in ipairs(cases) do
      assert.same(case[3], ids(page(case[1], case[2]).agents), "case " .. i)
    end
  end)

  it("sorts by every order name, descending as the exact reverse", function()
    local cases = {
      ID = {"ann", "bob", "carl", "joanne"},
      Name = {"carl", "ann", "bob", "joanne"},
      StateTime = {"joanne", "bob", "carl", "ann"},
      StateAndName = {"ann", "carl", "joanne", "bob"},
    }
    for order, ascending in pairs(cases) do
      assert.same(ascending, ids(page({page = 1, order = order}).agents), order)
      assert.same(reversed(ascending), ids(page({page = 1, order = order, orderDesc = true}).agents), order)
    end
    local function states(agents)
      local list = {}
      for i, agent in ipairs(agents) do list[i] = agent.ID == "carl" and "joanne" or agent.ID end
      return list
    end
    -- carl and joanne share the state IDLE: only their place is fixed.
    assert.same({"ann", "joanne", "joanne", "bob"}, states(page({page = 1, order = "State"}).agents))
    assert.same({"bob", "joanne", "joanne", "ann"},
                states(page({page = 1, order = "State", orderDesc = true}).agents))
    for _, order in ipairs({"InteractionsStateTime", "InteractionsAssignedTime"}) do
      local up = ids(page({page = 1, order = order}).agents)
      assert.equal("ann", up[#up], order)
      assert.equal("ann", ids(page({page = 1, order = order, orderDesc = true}).agents)[1], order)
    end
  end)

  it("pages, clamping past the end", function()
    local function pageOf(number) return page({page = number}, {rowsPerPage = 3}) end
    assert.same({"ann", "bob", "carl"}, ids(pageOf(1).agents))
    assert.same({"joanne"}, ids(pageOf(2).agents))
    assert.same({"joanne"}, ids(pageOf(9).agents))
    assert.same({"ann", "bob", "carl", "joanne"}, ids(pageOf(-1).agents))
    assert.equal(4, pageOf(2).agentsInQuery)
    assert.is_nil(pageOf(0).agents)
    assert.is_nil(pageOf(0).agentsInQuery)
  end)

  it("builds the result of each scope", function()
    local results, seconds = df:FilterView{VCC = "V1", rowsPerPage = 10, campaignFilters = {
      SALES = {page = 1},
      support = {account = "mail", page = 1},
    }}
    assert.equal("number", type(seconds))
    assert.truthy(seconds >= 0)
    local sales = results.SALES
    assert.equal("Sales", sales.name)
    assert.same({ATTENDING = 1, IDLE = 2, ["NOT AVAILABLE"] = 1, OFFLINE = 2}, sales.filteredAgentsPerState)
    local times = sales.maxStateTimes
    assert.equal(times.ANY_BREAK, times.Lunch)
    assert.is_nil(times["NOT AVAILABLE"])
    assert.near(times.Lunch + 50, times.IDLE, 0.01)       -- carl changed at 1050, bob at 1100
    assert.near(times.ATTENDING - 40, times.IDLE, 0.01)   -- ann changed at 1010
    assert.truthy(sales.liveOccupation > 0 and sales.liveOccupation < 1)
    assert.equal(sales.liveOccupation, sales.filteredLiveOccupation)
    assert.is_nil(sales.maxInteractionTimes)
    -- Elasticsearch does not answer: the store gives nothing, the table is empty.
    local withTimes = df:FilterView{VCC = "v1", rowsPerPage = 1, interactionTimes = true,
                                    campaignFilters = {sales = {}}}
    assert.same({}, withTimes.sales.maxInteractionTimes)
    assert.same({"ann"}, ids(results.mail.agents))
    assert.same({["ATTENDING CROSS CAMPAIGN"] = 1}, results.mail.filteredAgentsPerState)
  end)

  it("counts agents by state over accounts and attention levels", function()
    local results, seconds = df:GetAgentsCountByState{VCC = "v1", rowsPerPage = 10, campaignFilters = {
      sales = {accounts = {web = {attentionLevels = {"std"}}},
               attentionlevels = {vip = {accounts = {"phone"}}}},
    }}
    assert.equal("number", type(seconds))
    assert.same({"agentsPerState", "filteredAgentsPerState"}, (function()
      local keys = {}
      for key in pairs(results.sales) do keys[#keys + 1] = key end
      table.sort(keys)
      return keys
    end)())
    assert.same({ATTENDING = 1, IDLE = 2, ["NOT AVAILABLE"] = 1, OFFLINE = 2},
                results.sales.filteredAgentsPerState)
    assert.same({["ATTENDING CROSS CAMPAIGN"] = 1, IDLE = 1, ["NOT AVAILABLE"] = 1},
                results.std.filteredAgentsPerState)
    assert.same({BUSY = 1, IDLE = 1}, results.vip.filteredAgentsPerState)
    assert.same({BUSY = 1, IDLE = 1}, results.phone.filteredAgentsPerState)
    assert.same({["ATTENDING CROSS CAMPAIGN"] = 1, IDLE = 2, ["NOT AVAILABLE"] = 1, OFFLINE = 2},
                results.web.filteredAgentsPerState)
  end)

  it("raises on faulty filter tables and goes on serving", function()
    local cases = {
      {{VCC = "v1", rowsPerPage = 1}, "'campaignFilters' must be a 'table' and not a 'nil'"},
      {{VCC = "v1", rowsPerPage = 1, campaignFilters = {[{}] = {}}}, "string expected, got table"},
      {{VCC = "v1", rowsPerPage = 1, campaignFilters = {sales = {page = "two"}}}, "number expected, got string"},
      {{VCC = "v1", rowsPerPage = 1, campaignFilters = {sales = 5}}, "attempt to index a number value"},
    }
    for _, case in ipairs(cases) do
      for _, method in ipairs({"FilterView", "GetAgentsCountByState"}) do
        local ok, message = pcall(df[method], df, case[1])
        assert.is_false(ok)
        assert.truthy(message:find(case[2], 1, true), message)
      end
    end
    assert.same({"ann", "bob", "carl", "joanne"}, ids(page({page = 1}).agents))
  end)
end)
