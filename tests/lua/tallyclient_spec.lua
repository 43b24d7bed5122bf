-- tallyclient against the in-memory Cassandra server holding a reporter
-- fixture and a cluster time server ten years ahead.
local Cassandra = require "cassandra_peer"
local class_methods = require "class_methods"
local LinePeer = require "line_peer"
local cjson = require "cjson"
local ChildHost = require "child_host"

local TEN_YEARS_MS = 10 * 365 * 24 * 3600 * 1000

local FIXTURE = { keyspaces = { { name = "Reporter", strategy_class = "SimpleStrategy",
  strategy_options = { replication_factor = "1" },
  column_families = {
    { name = "DetailUniqueIds", comparator_type = "UTF8Type", default_validation_class = "UTF8Type",
      rows = { { key = "north:calls", columns = {
        ["id-1"] = "2026-12-01 10:00:00", ["id-2"] = "2026-12-02 10:00:00",
        ["id-3"] = "2026-12-03 10:00:00", ["id-4"] = "2026-12-04 10:00:00" } } } },
    { name = "DetailIndicators", comparator_type = "UTF8Type", default_validation_class = "UTF8Type",
      rows = { { key = "id-1", columns = { agent = "ann", duration = "31" } },
               { key = "id-2", columns = { agent = "bob", duration = "7", note = "a\0b" } } } },
  } } } }

local cassandra, timeserver, tallyclient, tally

setup(function()
  cassandra = Cassandra.start(FIXTURE)
  timeserver = LinePeer.start(assert(os.getenv("TIMESERVER"), "TIMESERVER is not set") .. " reports " .. TEN_YEARS_MS)
  tallyclient = require "tallyclient"
  tally = tallyclient.Tallyclient("reports", "spec")
end)

teardown(function()
  timeserver:stop()
  cassandra:stop()
end)

describe("the Tallyclient class", function()
  it("has exactly its 7 methods", function()
    local names = class_methods(tallyclient.Tallyclient)
    assert.are.same({ "ConfigureCassandra", "ConfigureTimeClient", "EndDetailUniqueIdsCache",
      "ExistsDetailUniqueIdsCache", "FetchDetailIndicators", "FetchDetailUniqueIdsCache",
      "StartDetailUniqueIdsCache" }, names)
  end)

  it("gives FAIL before it is configured", function()
    assert.are.same({ result = "FAIL", reason = "StartDetailUniqueIdsCache: no time servers configured" },
      tally:StartDetailUniqueIdsCache('{"cacheId": "c", "vcc": "north", "report": "calls"}'))
    assert.are.same({ result = "FAIL", reason = "FetchDetailIndicators: no Cassandra nodes configured" },
      tally:FetchDetailIndicators('{"ids": ["id-1"]}'))
  end)
end)

describe("configured", function()
  setup(function()
    tally:ConfigureCassandra({ { host = "127.0.0.1", port = cassandra.port } })
    tally:ConfigureTimeClient({ { host = "127.0.0.1", port = timeserver.port } })
  end)

  it("runs the cache cycle, each method on its own member, stamped with the cluster time", function()
    assert.are.same({ result = "OK", cacheId = "c1", exists = false }, tally:ExistsDetailUniqueIdsCache('{"cacheId": "c1"}'))
    -- At once: the first read of the cluster time waits for the time server's answer.
    local started = tally:StartDetailUniqueIdsCache('{"cacheId": "c1", "vcc": "north", "report": "calls",'
      .. ' "from": "2026-12-02 00:00:00", "to": "2026-12-03 23:59:59"}')
    assert.are.equal("OK", started.result)
    assert.are.equal(2, started.count)
    assert.matches("^%d%d%d%d%-%d%d%-%d%d %d%d:%d%d:%d%d%.%d%d%d$", started.startedAt)
    assert.is_true(tonumber(started.startedAt:sub(1, 4)) >= tonumber(os.date("!%Y")) + 9, started.startedAt)

    assert.are.same({ result = "OK", cacheId = "c1", exists = true }, tally:ExistsDetailUniqueIdsCache('{"cacheId": "c1"}'))
    assert.are.same({ result = "OK", cacheId = "c1", ids = { "id-2", "id-3" }, total = 2, startedAt = started.startedAt },
      tally:FetchDetailUniqueIdsCache('{"cacheId": "c1"}'))
    assert.are.same({ "id-3" }, tally:FetchDetailUniqueIdsCache('{"cacheId": "c1", "offset": 1, "limit": 5}').ids)
    assert.are.same({ result = "OK", indicators = {
        ["id-1"] = { agent = "ann", duration = "31" }, ["id-2"] = { agent = "bob", duration = "7", note = "a\0b" } } },
      tally:FetchDetailIndicators('{"ids": ["id-1", "id-2", "id-9"]}'))
    assert.are.same({ result = "OK", cacheId = "c1", removed = true }, tally:EndDetailUniqueIdsCache('{"cacheId": "c1"}'))
    assert.are.same({ result = "OK", cacheId = "c1", removed = false }, tally:EndDetailUniqueIdsCache('{"cacheId": "c1"}'))
    assert.are.same({ result = "FAIL", reason = "FetchDetailUniqueIdsCache: no cache 'c1'" },
      tally:FetchDetailUniqueIdsCache('{"cacheId": "c1"}'))
  end)

  it("gives FAIL for a text that is no JSON and for a bad request, in every JSON method", function()
    for _, name in ipairs({ "StartDetailUniqueIdsCache", "EndDetailUniqueIdsCache", "FetchDetailUniqueIdsCache",
                            "ExistsDetailUniqueIdsCache", "FetchDetailIndicators" }) do
      local reply = tally[name](tally, '{"cacheId": ')
      assert.are.equal("FAIL", reply.result, name)
      assert.matches("JSON parse error at offset 12", reply.reason, 1, true)
      reply = tally[name](tally, '{"cacheId": 5, "ids": "id-1"}')
      assert.are.equal("FAIL", reply.result, name)
      assert.are.equal(name, reply.reason:match("^(%w+):"), name)
    end
  end)

  it("raises for a bad configuration and for arguments that are not texts", function()
    local cases = {
      { function() tally:ConfigureCassandra({ { host = "127.0.0.1" } }) end, 'ConfigureCassandra: a node needs a "host" text and a "port" number' },
      { function() tally:ConfigureTimeClient({ { host = "127.0.0.1", port = 70000 } }) end, 'ConfigureTimeClient: a node needs a "host" text and a "port" number' },
      { function() tally:ConfigureTimeClient("127.0.0.1") end, "bad argument #1 to 'ConfigureTimeClient' (table expected, got string)" },
      { function() local r = tally:FetchDetailIndicators() return r end, "bad argument #1 to 'FetchDetailIndicators' (string expected, got no value)" },
      { function() local r = tally:ExistsDetailUniqueIdsCache({}) return r end, "bad argument #1 to 'ExistsDetailUniqueIdsCache' (string expected, got table)" },
    }
    for _, case in ipairs(cases) do
      local ok, message = pcall(case[1])
      assert.is_false(ok)
      assert.is_truthy(message:find(case[2], 1, true), message)
    end
    -- The refused settings left the working ones.
    assert.are.equal("OK", tally:FetchDetailIndicators('{"ids": ["id-1"]}').result)
  end)
end)

-- Thrift reports every failed connect on its own; a child host shows that
-- the report goes to the module's log, not the host's standard error.
describe("a Cassandra node that refuses connections", function()
  it("fails the call without a line on standard error", function()
    local lua = assert(os.getenv("BUSTED_LUA"), "BUSTED_LUA is not set: run the specs through ctest")
    local out, status, err = ChildHost.run(lua, [[
      local tally = require("tallyclient").Tallyclient("reports", "spec")
      tally:ConfigureCassandra({ { host = "127.0.0.1", port = 1 } })
      io.write(tally:FetchDetailIndicators('{"ids": ["id-1"]}').result)
    ]])
    assert.are.equal(0, status, err)
    assert.are.equal("FAIL", out)
    assert.is_nil(err:find("TSocket", 1, true), err)
  end)
end)
