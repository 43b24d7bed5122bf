-- The event-driven configuration control under the test host, over file
-- sources in a private directory.
local host = require "norvikhost"
local files = require "config_helpers"
local pulse -- the module, once loaded

local function load(how)
  host.install(how)
  package.loaded["settingspulse.core"] = nil
  return pcall(require, "settingspulse.core")
end

-- Pumps the host until check() is true or about a minute passed by the clock
-- (a loaded machine is slow, and the wait ends as soon as check() holds): a
-- pump ends early once it has run what was posted, so a count of pumps is no
-- time.
local function pumpUntil(check)
  return files.waitFor(check, 60, function() host.pump(10) end) and true or false
end

-- A Client over a fresh file holding text, recording its events.
local function newClient(text)
  local dir = files.tempdir()
  if text then files.write(dir, "node.json", text) end
  local client = pulse.Client("file", dir, "node.json")
  local events = {}
  client.emit = function(self, name, ...)
    assert(rawequal(self, client) or self == client)
    events[#events + 1] = { name, ... }
  end
  return client, events, dir
end

describe("loading settingspulse.core", function()
  it("needs the host, of version 1", function()
    local ok, err = load({ norvik = false })
    assert.is_false(ok)
    assert.truthy(err:find("This module needs to be run by Norvik", 1, true))
    ok, err = load({ version = 2 })
    assert.is_false(ok)
    assert.truthy(err:find("Incompatible Norvik interface. This module requires version 1.", 1, true))
    ok, pulse = load({})
    assert.is_true(ok, pulse)
    assert.are.equal("function", type(pulse.CallbackHandler))
  end)
end)

describe("settingspulse Client", function()
  teardown(files.cleanup)

  it("checks its arguments", function()
    for _, case in ipairs({
      { { "ftp", "a", "b" }, "Must be either 'file' or 'http'" },
      { { {}, "a", "b" }, "string expected, got table" },
      { { "file", "a", {} }, "string expected, got table" },
      { { "http", "host", "port" }, "number expected, got string" },
    }) do
      local ok, err = pcall(pulse.Client, unpack(case[1]))
      assert.is_false(ok)
      assert.truthy(err:find(case[2], 1, true), err)
    end
  end)

  it("emits the initial configuration, each change and each error", function()
    local _, events, dir = newClient('{"a":1,"list":[1,2]}')
    assert.is_true(pumpUntil(function() return #events >= 1 end))
    local initial = events[1]
    assert.are.equal("initial_configuration", initial[1])
    assert.are.equal('{"a":1,"list":[1,2]}', initial[2])
    assert.are.equal(1, initial[3].a)
    assert.are.equal("none", initial[3]:DiffState())

    files.write(dir, "node.json", '{"a":2,"list":[1,2]}')
    assert.is_true(pumpUntil(function() return #events >= 2 end))
    local changed = events[2]
    assert.are.equal("configuration_changed", changed[1])
    assert.are.equal('{"a":2,"list":[1,2]}', changed[2])
    assert.are.equal("updated", changed[3]:DiffState("a"))
    assert.are.equal("none", changed[3]:DiffState("list"))

    files.write(dir, "node.json", "{")
    assert.is_true(pumpUntil(function() return #events >= 3 end))
    assert.are.equal("configuration_error", events[3][1])
    assert.are.equal("string", type(events[3][2]))
    assert.are.same({}, host.errors())
  end)

  it("indexes every view by name only", function()
    local _, events = newClient('{"arr":[5],"o":{"k":"v"}}')
    assert.is_true(pumpUntil(function() return #events >= 1 end))
    local view = events[1][3]
    assert.are.equal("v", view.o.k)
    for _, case in ipairs({
      { view.arr, 1, "__index: the value '1' does not exist" },
      { view.o, "missing", "__index: the value 'missing' does not exist" },
      { view.o, true, "string expected, got boolean" },
      { view.arr, true, "string expected, got boolean" },
    }) do
      local ok, err = pcall(function() return case[1][case[2]] end)
      assert.is_false(ok)
      assert.truthy(err:find(case[3], 1, true), err)
    end
    local count = 0
    for i, value in view.arr:childs() do count = count + i + value end
    assert.are.equal(6, count)
  end)

  it("gives two controls to two Clients over one source", function()
    local dir = files.tempdir()
    files.write(dir, "node.json", '{"x":1}')
    local seen = { 0, 0 }
    local clients = {}
    for i = 1, 2 do
      clients[i] = pulse.Client("file", dir, "node.json")
      clients[i].emit = function() seen[i] = seen[i] + 1 end
    end
    assert.is_true(pumpUntil(function() return seen[1] == 1 and seen[2] == 1 end))
  end)

  it("reports a missing emit to the host and goes on", function()
    local client, _, dir = newClient('{"v":1}')
    client.emit = nil
    local errors = {}
    assert.is_true(pumpUntil(function()
      for _, e in ipairs(host.errors()) do errors[#errors + 1] = e end
      return #errors >= 1
    end))
    assert.truthy(errors[1]:find("stack traceback", 1, true), errors[1])
    local events = {}
    client.emit = function(_, name) events[#events + 1] = name end
    files.write(dir, "node.json", '{"v":2}')
    assert.is_true(pumpUntil(function() return #events >= 1 end))
    assert.are.equal("configuration_changed", events[1])
  end)

  it("passes announcements on and refuses bad event JSON", function()
    local client, _, dir = newClient("{}")
    -- low 16 bits of what has none: never port 0
    assert.has_error(function() client:TriggerNodeReady("router", "10.0.0.1", 0 / 0) end,
      "bad argument #3 to 'TriggerNodeReady' (number from -9223372036854775808 to 9223372036854775807 expected, got nan)")
    client:TriggerNodeReady("router", "10.0.0.1", 65537)
    client:TriggerNodeReady("router", "10.0.0.1", 65537)
    client:AddServiceDependency("db")
    client:TriggerNodeEvent('{"load":3}')
    client:TriggerNodeDown()
    local ok, err = pcall(client.TriggerNodeEvent, client, "{bad")
    assert.is_false(ok)
    assert.are.equal("string", type(err))
    local path = dir .. "/node.json.announcements"
    assert.is_true(pumpUntil(function() return #files.lines(path) == 5 end))
    local lines = files.lines(path)
    assert.truthy(lines[1]:find('"event":"node_ready"', 1, true))
    assert.truthy(lines[2]:find('"port":1,', 1, true))
    assert.truthy(lines[4]:find('"data":{"load":3}', 1, true))
    assert.truthy(lines[5]:find('"node_down"', 1, true))
  end)

  it("drops events of a Client that Lua collected", function()
    local client = newClient('{"gone":true}')
    -- Its initial configuration is posted but not yet run when it goes.
    assert.truthy(files.waitFor(function() return host.pending() > 0 end))
    client = nil
    collectgarbage()
    collectgarbage()
    for _ = 1, 20 do host.pump(10) end
    assert.are.same({}, host.errors())
    assert.are.equal(0, host.pending())
  end)

  it("takes only callbacks it posted", function()
    local ok, err = pcall(pulse.CallbackHandler, 90, io.stdout)
    assert.is_false(ok)
    ok, err = pcall(pulse.CallbackHandler, "x", nil)
    assert.is_false(ok)
    assert.truthy(err:find("number expected", 1, true), err)
  end)
end)
