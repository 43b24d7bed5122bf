-- The clockwell module seen from Lua: time texts, time zones, argument
-- faults, and the cluster time of a time server process.
local LinePeer = require "line_peer"
local clockwell = require "clockwell"

local T = 1706745599.25 -- 2024-01-31 23:59:59.250 UTC
local TEXT = "2024-01-31 23:59:59.250"


describe("clockwell times", function()
  local clock = clockwell.Clockwell("spec-local")

  it("reads and writes time texts", function()
    assert.are.equal(TEXT, clock:GetHumanReadableTimeFromDouble(T))
    assert.are.equal(T, clock:GetTimeDoubleFromString(TEXT))
    assert.are.equal(T - 0.25, clock:GetTimeDoubleFromString("2024-01-31 23:59:59"))
    assert.matches("^%d+%-%d%d%-%d%d %d%d:%d%d:%d%d%.%d%d%d$", clock:GetHumanReadableTime())
    assert.is_true(math.abs(clock:GetTime() - os.time()) < 1.5)
  end)

  it("moves times to zones, keeping the milliseconds", function()
    local zones = {
      { { offset = -3, minutes = 30, dst = false }, -12600 },
      { { offset = 5, minutes = 30, dst = true }, 23400 },
      { { offset = 2 }, 7200 },
      { { offset = 0, minutes = -45 }, -2700 },
      { { offset = -1, dst = true }, 0 },
      { {}, 0 },
      -- unreadable zones leave the time unchanged
      { { offset = "three" }, 0 },
      { { offset = 1, dst = "yes" }, 0 },
      { { offset = { 1 } }, 0 },
    }
    for _, case in ipairs(zones) do
      local zone, shift = case[1], case[2]
      assert.are.equal(T + shift, clock:GetTimeToDifferentTimeZoneFromDouble(T, zone))
      assert.are.equal(T + shift, clock:GetTimeToDifferentTimeZoneFromString(TEXT, zone))
    end
  end)

  it("gives 0 in a zone and an empty text for times without a date", function()
    for _, t in ipairs({ 1 / 0, -1 / 0, 0 / 0, 1e300 }) do
      assert.are.equal(0, clock:GetTimeToDifferentTimeZoneFromDouble(t, { offset = 2 }))
      assert.are.equal("", clock:GetHumanReadableTimeFromDouble(t))
    end
  end)

  it("raises on a text that is not a time, in both text methods", function()
    local _, plain = pcall(clock.GetTimeDoubleFromString, clock, "yesterday")
    local _, zoned = pcall(clock.GetTimeToDifferentTimeZoneFromString, clock, "yesterday", { offset = 1 })
    assert.matches("not a time: 'yesterday' (expected YYYY-MM-DD hh:mm:ss[.fff])", plain, 1, true)
    assert.are.equal(plain, zoned)
  end)

  it("keeps every millisecond through a text round trip and a zone move", function()
    local lost = {}
    for ms = 0, 999 do
      local text = ("2024-05-17 10:20:30.%03d"):format(ms)
      local t = clock:GetTimeDoubleFromString(text)
      local moved = clock:GetTimeToDifferentTimeZoneFromString(text, { offset = 0 })
      if clock:GetHumanReadableTimeFromDouble(t) ~= text or clock:GetHumanReadableTimeFromDouble(moved) ~= text then
        lost[#lost + 1] = text
      end
    end
    assert.are.same({}, lost)
  end)

  it("turns wrong arguments into argument errors", function()
    local cases = {
      { function() clock:GetHumanReadableTimeFromDouble("x") end,
        "bad argument #1 to 'GetHumanReadableTimeFromDouble' (number expected, got string)" },
      { function() clock:GetTimeToDifferentTimeZoneFromDouble(T, 3) end,
        "bad argument #2 to 'GetTimeToDifferentTimeZoneFromDouble' (table expected, got number)" },
      { function() clock:GetTimeToDifferentTimeZoneFromString(TEXT) end,
        "bad argument #2 to 'GetTimeToDifferentTimeZoneFromString' (table expected, got no value)" },
      { function() clock:AddKnownServer("127.0.0.1") end,
        "bad argument #2 to 'AddKnownServer' (number expected, got no value)" },
      -- never cut to port 123
      { function() clock:AddKnownServer("127.0.0.1", 2 ^ 32 + 123) end,
        "bad argument #2 to 'AddKnownServer' (number from -2147483648 to 2147483647 expected, got 4294967419)" },
      { function() clock.GetTime({}) end, "Clockwell expected, got table" },
    }
    for _, case in ipairs(cases) do
      local ok, err = pcall(case[1])
      assert.is_false(ok)
      assert.matches(case[2], err, 1, true)
    end
    local ok, err = pcall(clockwell.Clockwell)
    assert.is_false(ok)
    assert.matches("string expected, got no value", err, 1, true)
  end)
end)

describe("clockwell cluster time", function()
  local server
  setup(function()
    server = LinePeer.start(assert(os.getenv("TIMESERVER"), "TIMESERVER is not set") .. " spec-cluster 3600000")
  end)
  teardown(function() server:stop() end)

  it("follows a time server an hour ahead, for every object of the cluster", function()
    local first = clockwell.Clockwell("spec-cluster")
    local second = clockwell.Clockwell("spec-cluster")
    first:AddKnownServer("127.0.0.1", server.port)
    -- At once: the first read waits for the round that asks the new server.
    assert.is_true(math.abs(second:GetTime() - os.time() - 3600) < 1.5)
    assert.is_true(math.abs(first:GetTime() - second:GetTime()) < 0.5)
    assert.is_true(math.abs(clockwell.Clockwell("spec-local"):GetTime() - os.time()) < 1.5)
  end)

  it("keeps cluster ids that differ after a zero byte apart", function()
    local named = clockwell.Clockwell("spec-cluster")
    named:AddKnownServer("127.0.0.1", server.port)
    assert.is_true(math.abs(named:GetTime() - os.time() - 3600) < 1.5)
    for _, id in ipairs({"spec-cluster\0", "spec-cluster\0x", "spec-cluster\0y"}) do
      assert.is_true(math.abs(clockwell.Clockwell(id):GetTime() - os.time()) < 1.5, (id:gsub("%z", "\\0")))
    end
  end)
end)
