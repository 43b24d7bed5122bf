-- The road of a request end to end: Initialize starts the real store against
-- a redis-server (TEST_REDIS_PORT, or one started here) and the in-memory
-- Cassandra Thrift server; its polling thread loads the VCC "north" and
-- publishes it; then DataFilter queries read the published copy.
local cjson = require "cjson"
local tv = require "tessaview_testhooks"
local hooks = tv.testhooks

local function sleep(seconds) os.execute("sleep " .. seconds) end

-- One campaign with one account, one agent on it, as the store reads them.
local ROWS = {
  Agent = {
    Campaigns = {{key = "sales@north", columns = {AlwaysValid = "1"}}},
    CampaignAccounts = {{key = "sales@north", super_columns = {
      acc = {id = "phone", proxyType = "CALL", AttentionLevels = '{"vip": 1}'}}}},
    InteractionTypes = {{key = "CALL@system", columns = {attentionCapability = "1"}}},
    GroupPermission = {{key = "agent@system", columns = {interaction = '{"int_conversations_mng": true}'}}},
    Users = {{key = "ann@north", columns = {UserGroup = "agent", VccGroup = "system", WorkgroupId = "team1"}}},
    UserCampaigns = {{key = "ann@north", columns = {["sales@north"] = ""}}},
    AttentionLevelsByUser = {{key = "ann@north", columns = {vip = "sales@north"}}},
  },
  Provisioning = {RealTimeLapses = {{key = "15m", columns = {size = "15"}}}},
}

describe("DataFilter on the whole road", function()
  local df, redisPort, ownRedis

  setup(function()
    redisPort = tonumber(os.getenv("TEST_REDIS_PORT"))
    if not redisPort then
      redisPort = 20000 + (os.time() * 7 + math.random(1000)) % 20000
      ownRedis = os.tmpname()
      assert(os.execute(string.format(
        "redis-server --port %d --save '' --appendonly no --daemonize yes --pidfile %s.pid --logfile /dev/null",
        redisPort, ownRedis)) == 0)
    end
    local cassandraPort = hooks.StartCassandra(cjson.encode(ROWS))
    df = tv.DataFilter()
    df:Initialize{cluster = "test-cluster", fetchInterval = 50,
                  redis = {host = "127.0.0.1", port = redisPort, pwd = ""},
                  elasticSearch = {}, cassandra = {{host = "127.0.0.1", port = cassandraPort}},
                  timeServers = {}}
  end)

  teardown(function()
    if ownRedis then
      os.execute(string.format("redis-cli -p %d shutdown nosave >/dev/null 2>&1", redisPort))
      os.remove(ownRedis)
    end
  end)

  it("publishes the VCC and answers from the published copy", function()
    -- Ends with the first cycle that published; the bound is for a loaded machine.
    local results
    local deadline = os.time() + 60
    repeat
      results = df:GetAgentsCountByState{VCC = "north", rowsPerPage = 10,
                                         campaignFilters = {sales = {}}}
      if results and results.sales then break end
      sleep(0.05)
    until os.time() > deadline
    assert.is_table(results, "the store published nothing")
    assert.same({OFFLINE = 1}, results.sales.filteredAgentsPerState)

    local view, seconds = df:FilterView{VCC = "NORTH", rowsPerPage = 10, showOfflineAgents = true,
                                        campaignFilters = {SALES = {page = 1},
                                                           sales = {account = "phone", page = 1}}}
    assert.truthy(seconds >= 0)
    assert.equal("ann", view.SALES.agents[1].ID)
    assert.equal(1, view.SALES.agentsInQuery)
    assert.equal("ann", view.phone.agents[1].ID)

    local reply = cjson.decode(df:GetAnalyticsCampaignRealtimeAgentIndicators(
      '{"vcc":"north","campaignId":"SALES"}'))
    assert.equal("OK", reply.result)
    assert.is_table(reply.indicators)
    reply = cjson.decode(df:GetAnalyticsCampaignIndicators('{"vcc":"north","campaignId":"nope"}'))
    assert.same({result = "NOT_FOUND", reason = "campaign not found"}, reply)
    reply = cjson.decode(df:GetAnalyticsVccRealtimeAgentIndicators('{"vcc":"north"}'))
    assert.equal("OK", reply.result)
  end)
end)
