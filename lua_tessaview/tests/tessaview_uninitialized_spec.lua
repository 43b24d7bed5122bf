-- The real module in a process where no Initialize ever succeeds: the module
-- table, configuration faults (none of them reaches the store) and requests
-- before the store exists.
local cjson = require "cjson"
local tessaview = require "tessaview"

local function config(overrides)
  local c = {
    cluster = "c1", fetchInterval = 1000,
    redis = {host = "127.0.0.1", port = 1, pwd = "x"},
    elasticSearch = {{host = "127.0.0.1", port = 1, userId = "u", userPwd = "p"}},
    cassandra = {{host = "127.0.0.1", port = 1}},
    timeServers = {{IP = "127.0.0.1", port = 1}},
  }
  for key, value in pairs(overrides) do
    if value == "nil" then c[key] = nil else c[key] = value end
  end
  return c
end

describe("tessaview before any Initialize", function()
  it("registers the module table, the class and the sentinel", function()
    assert.equal(tessaview, lua_tessaview)
    assert.equal(tessaview, package.loaded.lua_tessaview)
    assert.equal("table", type(tessaview.DataFilter))
    assert.equal("userdata", type(tessaview.__dummy_userdata))
    assert.truthy(tostring(tessaview.DataFilter()):match("^DataFilter %("))
    assert.truthy(tostring(tessaview.DataFilter.new()):match("^DataFilter %("))
    assert.has_error(function() return tessaview.DataFilter().nothing end,
                     "__index: the value 'nothing' does not exist")
  end)

  it("raises the field message for each bad configuration", function()
    local cases = {
      {{cluster = "nil"}, "'cluster' must be a 'string' and not a 'nil'"},
      {{fetchInterval = "1000"}, "'fetchInterval' must be a 'number' and not a 'string'"},
      {{fetchInterval = 0}, "'fetchInterval' must be a number of milliseconds from 1 to 86400000"},
      {{fetchInterval = -1}, "'fetchInterval' must be a number of milliseconds from 1 to 86400000"},
      {{fetchInterval = 0 / 0}, "'fetchInterval' must be a number of milliseconds from 1 to 86400000"},
      {{fetchInterval = 0.5}, "'fetchInterval' must be a number of milliseconds from 1 to 86400000"},
      {{fetchInterval = 1e10}, "'fetchInterval' must be a number of milliseconds from 1 to 86400000"},
      {{redis = "nil"}, "'redis' must be a 'table' and not a 'nil'"},
      {{redis = {host = "h", port = 1}}, "'pwd' must be a 'string' and not a 'nil'"},
      {{agentRedis = {host = "h", pwd = "p"}}, "'port' must be a 'number' and not a 'nil'"},
      {{elasticSearch = {{host = "e", port = 1, userId = "u"}}},
       "'userPwd' must be a 'string' and not a 'nil'"},
      {{cassandra = {{port = 1}}}, "'host' must be a 'string' and not a 'nil'"},
      {{timeServers = {{host = "t", port = 1}}}, "'IP' must be a 'string' and not a 'nil'"},
      {{outboundengineservice = {{host = "o"}}}, "'port' must be a 'number' and not a 'nil'"},
      {{timeServers = {5}}, "attempt to index a number value"},
    }
    local df = tessaview.DataFilter()
    for _, case in ipairs(cases) do
      local ok, message = pcall(df.Initialize, df, config(case[1]))
      assert.is_false(ok)
      assert.truthy(message:find(case[2], 1, true), message)
    end
    -- Field faults are raised at the caller's line, as luaL_error would.
    local _, message = pcall(function() df:Initialize(config({cluster = 5})) end)
    assert.truthy(message:match("tessaview_uninitialized_spec%.lua:%d+: 'cluster' must be"), message)
  end)

  it("raises an argument error when the configuration is not a table", function()
    local df = tessaview.DataFilter()
    local cases = {
      {function() df:Initialize(0) end, "#1 to 'Initialize' (table expected, got number)"},
      {function() df:Initialize("cluster") end, "#1 to 'Initialize' (table expected, got string)"},
      {function() df:Initialize(nil) end, "#1 to 'Initialize' (table expected, got nil)"},
      {function() df:Initialize() end, "#1 to 'Initialize' (table expected, got no value)"},
      -- the configuration is the last argument
      {function() df:Initialize(config({}), true) end, "#2 to 'Initialize' (table expected, got boolean)"},
    }
    for _, case in ipairs(cases) do
      local ok, message = pcall(case[1])
      assert.is_false(ok)
      assert.truthy(message:find("bad argument " .. case[2], 1, true), message)
    end
  end)

  it("answers every JSON method with the EXCEPTION reply", function()
    local df = tessaview.DataFilter()
    for _, method in ipairs({"SearchAgents", "SummaryAgents", "SummaryAgentsHistory", "GetAgent",
                             "SearchCampaigns", "SummaryCampaigns", "GetCampaign",
                             "GetAnalyticsCampaignIndicators",
                             "GetAnalyticsCampaignRealtimeAgentIndicators",
                             "GetAnalyticsVccRealtimeAgentIndicators"}) do
      local reply = cjson.decode(df[method](df, '{"vcc":"v1","campaignId":"c1","columns":[]}'))
      assert.same({result = "EXCEPTION", reason = "Shared data singleton not initialized"}, reply)
    end
  end)

  it("raises for requests it cannot read", function()
    local df = tessaview.DataFilter()
    assert.has_error(function() df:SearchAgents("{not json") end)
    assert.has_error(function() df:SearchAgents() end)
    local _, message = pcall(df.GetAgent, df, {})
    assert.truthy(message:find("string expected, got table", 1, true), message)
    local _, message = pcall(function() df:FilterView() end)
    assert.truthy(message:find("bad argument #1 to 'FilterView' (table expected, got no value)", 1, true), message)
    for _, method in ipairs({"FilterView", "GetAgentsCountByState"}) do
      local _, message = pcall(df[method], df, {VCC = "v1", rowsPerPage = 10, campaignFilters = {}})
      assert.truthy(message:find("Shared data singleton not initialized", 1, true), message)
      _, message = pcall(df[method], df, {rowsPerPage = 10})
      assert.truthy(message:find("'VCC' must be a 'string' and not a 'nil'", 1, true), message)
    end
  end)
end)
