-- The agent requests of "DataFilter" end to end: a fixture VCC of twelve
-- agents published through the test build's hooks, queried as JSON texts.
local cjson = require "cjson"
local FilterView = require "filter_view"

local FIXTURE = "lua_tessaview/src/testing/fixtures/agents_vcc.json"

local call, filter
local ids = FilterView.ids

local function search(filterData)
  return call("SearchAgents", {vcc = "v1", filterData = filterData})
end

-- The number literal of `key` as written in the reply text.
local function literal(text, key)
  return text:match('"' .. key .. '":(%-?[%d%.eE+]+)')
end

local function is_integer_literal(text, key)
  local number = literal(text, key)
  return number ~= nil and number:match("^%-?%d+$") ~= nil
end

local ALL = {"carl", "ann", "bob1", "BOBA", "Bob_1", "dana", "eve", "frank", "gina", "hal",
             "ivy", "jo"}

setup(function() call, filter = FilterView.open("agentview", FIXTURE) end)

describe("SearchAgents", function()
  it("pages every agent by short name, ties by upper-cased id", function()
    local reply, text = search({})
    assert.are.same("OK", reply.result)
    assert.are.same(ALL, ids(reply))
    assert.are.same("jo", reply.last)
    assert.are.same(12, reply.total_rows)
    assert.are.same(12, reply.total_unfiltered_rows)
    assert.is_true(is_integer_literal(text, "total_rows"))
    assert.is_true(is_integer_literal(text, "total_unfiltered_rows"))
    assert.are.same({Id = "ann", Name = "Ann", FirstSurname = "Lee", UserGroup = "wg1"},
                    reply.rows[2])
    -- an agent without name parts
    assert.are.same({Id = "carl", Name = "", FirstSurname = "", UserGroup = "wg3"}, reply.rows[1])
  end)

  it("selects by the query grammar", function()
    local cases = {
      {{query = {SomeName = "ann"}}, {"ann", "dana", "gina"}},
      {{query = {CampaignId = "sales", UserGroup = {criteria = "equal", value = {"wg1"}}}},
       {"ann", "bob1", "dana"}},
      {{query = {CampaignId = "sales", IsAgent = true}}, {"ann", "bob1", "eve", "gina", "ivy", "jo"}},
      {{query = {IsAgent = "true"}}, {"Bob_1", "dana", "frank"}},
      {{query = {ExcludedUserId = "ANN", IsOnline = true}, operator = "and"},
       {"bob1", "BOBA", "eve", "gina", "ivy"}},
      {{query = {Name = "bob", FirstSurname = "lee"}}, {"ann", "bob1", "BOBA", "Bob_1", "hal"}},
      {{query = {Name = "bob", FirstSurname = "lee"}, operator = "and"}, {}},
      {{query = {Skills = {criteria = "equal", value = {"es"}}}}, {"ann", "ivy"}},
      {{query = {SkillsCount = {criteria = "not_equal", value = 0}, UserGroup = "wg3"}},
       {"carl", "gina", "jo"}},
    }
    for _, case in ipairs(cases) do
      local reply = search(case[1])
      assert.are.same(case[2], ids(reply), cjson.encode(case[1]))
      assert.are.same(#case[2], reply.total_rows)
    end
  end)

  it("sorts by several fields", function()
    local reply = search({limit = 0, sortBy = {{column = "IsLoggedIn", desc = true}, {column = "Id"}}})
    assert.are.same({"ann", "bob1", "BOBA", "carl", "eve", "gina", "ivy", "Bob_1", "dana", "frank",
                     "hal", "jo"}, ids(reply))
  end)

  it("pages with 64-bit values and the last cursor", function()
    local cases = {
      {'{"limit": 5, "numberPage": 2}', {"dana", "eve", "frank", "gina", "hal"}, "hal"},
      {'{"limit": 2, "last": "BOBA"}', {"Bob_1", "dana"}, "dana"},
      {'{"last": "nobody"}', {}, ""},
      {'{"limit": 4294967297, "numberPage": 2}', {}, ""},
      {'{"limit": 9223372036854775807}', ALL, "jo"},
      {'{"limit": 3, "numberPage": 1e300}', {}, ""},
    }
    for _, case in ipairs(cases) do
      local text = filter:SearchAgents('{"vcc": "v1", "filterData": ' .. case[1] .. '}')
      local reply = cjson.decode(text)
      assert.are.same("OK", reply.result, text)
      assert.are.same(case[2], ids(reply), case[1])
      assert.are.same(case[3], reply.last, case[1])
    end
  end)

  it("answers EXCEPTION for a filter number that is no decimal integer", function()
    local reply = search({query = {SkillsCount = "two"}})
    assert.are.same("EXCEPTION", reply.result)
    assert.is_truthy(reply.reason:find("lexical", 1, true))
  end)

  it("writes integer columns as integers", function()
    local reply, text = search({query = {Id = "ann"}, criteria = "equal",
                                columns = {"Id", "LogTime", "SkillsCount", "IsOnline", "Skills",
                                           "MonitoringStatus", "Status"}})
    local row = reply.rows[1]
    assert.is_true(is_integer_literal(text, "LogTime"))
    assert.is_true(is_integer_literal(text, "SkillsCount"))
    assert.are.same(2, row.SkillsCount)
    assert.is_true(row.IsOnline)
    assert.is_false(row.MonitoringStatus)
    assert.are.same("1", row.Status)
    assert.are.same({{name = "en", value = 1}, {name = "es", value = 2}}, row.Skills)
    -- never logged in: the whole current time
    assert.is_true(math.abs(row.LogTime - os.time()) < 120)
  end)
end)

describe("GetAgent", function()
  local columns = {"Id", "IsAgent", "IsSupervisor", "CampaignStatus", "LoggedStatus"}

  it("finds the agent with or without @vcc, in any case", function()
    for _, id in ipairs({"eve", "EVE@v1", "Eve@other"}) do
      local reply = call("GetAgent", {vcc = "v1", agentId = id, columns = columns})
      assert.are.same("OK", reply.result, id)
      assert.are.same("eve", reply.data.Id)
      -- without a scope every campaign of the agent counts
      assert.is_true(reply.data.IsAgent)
      assert.is_true(reply.data.IsSupervisor)
      assert.are.same("ACTIVE", reply.data.LoggedStatus)
    end
  end)

  it("answers NOT_FOUND for an id the VCC does not hold", function()
    for _, id in ipairs({"nobody", "ghost", "Bob_1@x@v1", "eve\0", "eve\0x", "EVE\0@v1", "\0eve"}) do
      assert.are.same({result = "NOT_FOUND", reason = "agent not found"},
                      (call("GetAgent", {vcc = "v1", agentId = id, columns = columns})))
    end
  end)

  it("shows an offline agent as OFFLINE", function()
    local reply = call("GetAgent", {vcc = "v1", agentId = "Bob_1", columns = columns})
    assert.are.same("OFFLINE", reply.data.LoggedStatus)
    assert.are.same("OFFLINE", reply.data.CampaignStatus)
  end)
end)

describe("SummaryAgents", function()
  it("counts users and logged users by default", function()
    local reply, text = call("SummaryAgents", {vcc = "v1", filterData = {}})
    assert.are.same({result = "OK", summary = {TotalUsers = 12, LoggedUsers = 7}}, reply)
    assert.is_true(is_integer_literal(text, "TotalUsers"))
  end)

  it("counts agents within the campaign scope", function()
    local reply = call("SummaryAgents", {vcc = "v1", filterData = {
      query = {CampaignId = "support"},
      columns = {"TotalUsers", "LoggedUsers", "TotalAgents", "LoggedAgents", "SkillsCount"}}})
    assert.are.same({TotalUsers = 5, LoggedUsers = 4, TotalAgents = 4, LoggedAgents = 3,
                     SkillsCount = 1}, reply.summary)
    local _, text = call("SummaryAgents", {vcc = "v1", filterData = {columns = {"Name"}}})
    assert.is_truthy(text:find('"Name":null', 1, true))
  end)
end)

describe("SummaryAgentsHistory", function()
  -- The UTC days and hours of the store's clock, read around the call so
  -- that a call across an hour boundary is tried again.
  local function expected_slices(t)
    local days = {}
    for back = 6, 0, -1 do days[#days + 1] = os.date("!%Y-%m-%d", t - back * 86400) end
    local hours = {}
    local today = os.date("!%Y-%m-%d", t)
    for hour = 0, tonumber(os.date("!%H", t)) do
      hours[#hours + 1] = string.format("%s %02d:00", today, hour)
    end
    return days, hours
  end

  it("answers seven days and the hours of today", function()
    local reply, text, days, hours
    for _ = 1, 3 do
      local before = os.time()
      reply, text = call("SummaryAgentsHistory", {vcc = "v1", filterData = {}})
      local after = os.time()
      if os.date("!%H", before) == os.date("!%H", after) then
        days, hours = expected_slices(before)
        break
      end
    end
    assert.are.same("OK", reply.result)
    assert.are.same(7, #reply.byDay)
    for i, row in ipairs(reply.byDay) do
      assert.are.same({slice = days[i], LoggedUsers = 0}, row)
    end
    assert.are.same(#hours, #reply.byHour)
    for i, row in ipairs(reply.byHour) do
      assert.are.same({slice = hours[i], LoggedUsers = 0}, row)
    end
    assert.is_true(is_integer_literal(text, "LoggedUsers"))
  end)

  it("gives null for columns without a history", function()
    local _, text = call("SummaryAgentsHistory",
                         {vcc = "v1", filterData = {columns = {"TotalUsers"}}})
    assert.is_truthy(text:find('"TotalUsers":null', 1, true))
  end)
end)
