-- The polled configuration control over file sources in a private directory.
local feed = require "settingsfeed.Core"
local files = require "config_helpers"

local CONFIG = [[{"obj":{"a":1,"n":null,"s":"x\u0000y","childs":5,"inner":{"b":[1]},
  "big":11111111191111111111},
  "arr":[10,{"k":true},30],"empty":{},"none":[]}]]

local function count(lines, pattern)
  local n = 0
  for _, line in ipairs(lines) do
    if line:find(pattern) then n = n + 1 end
  end
  return n
end

-- A client over a fresh file holding text, and its first reported difference.
local function newClient(type, text, instance)
  local dir = files.tempdir()
  files.write(dir, "node.json", text or CONFIG)
  local client = feed.Client(type, dir, "node.json", "file", "10.0.0.1", 65537, instance)
  local diff = files.waitFor(function()
    local changed, view = client:ConfigurationHasChanged()
    return changed and view
  end)
  assert(diff, "no configuration reported")
  return client, diff, dir
end

describe("settingsfeed JsonWrapper", function()
  teardown(files.cleanup)
  local _, diff = newClient("views")

  it("answers each key as the view's kind allows", function()
    for _, case in ipairs({
      { diff.obj, "a", 1 },
      { diff.obj, "n", nil },
      { diff.obj, "s", "x\0y" },
      { diff.obj, "childs", 5 },
      { diff.obj, "big", 11111111191111111111 }, -- above the largest signed 64-bit integer
      { diff.arr, 1, 10 },
      { diff.arr, 3, 30 },
    }) do
      local ok, got = pcall(function() return case[1][case[2]] end)
      assert.is_true(ok, tostring(got))
      assert.are.equal(case[3], got)
    end
    -- Keys that fail, with a pattern of the message.
    for _, case in ipairs({
      { diff.obj, "missing", "__index: the value 'missing' does not exist" },
      { diff.obj, 1, "Arrays must be indexed with integers only" },
      { diff.obj, true, "string expected, got boolean" },
      { diff.arr, 0, "__index: the value '0' does not exist" },
      { diff.arr, 4, "__index: the value '4' does not exist" },
      { diff.arr, -1, "__index: the value '%-1' does not exist" },
      { diff.arr, 0 / 0, "__index: the value '%-?nan' does not exist" },
      { diff.arr, 1e300, "__index: the value '1e%+300' does not exist" },
      { diff.arr, "x", "__index: the value 'x' does not exist" },
      { diff.arr, true, "__index: the value 'true' does not exist" },
    }) do
      local ok, err = pcall(function() return case[1][case[2]] end)
      assert.is_false(ok, tostring(case[2]))
      assert.truthy(err:find(case[3]), err)
    end
  end)

  it("reads a real key by its integer part and gives nested values as new views", function()
    assert.is_true(diff.arr[2.7].k)
    assert.are_not.equal(diff.obj, diff.obj)
    assert.are.equal("function", type(diff.arr.childs))
  end)

  it("gives the diff states of the view and of its members", function()
    assert.are.equal("updated", diff:DiffState())
    assert.are.equal("added", diff:DiffState("obj"))
    assert.is_nil(diff:DiffState("nothing"))
    assert.are.equal("updated", diff:DiffState(1))
  end)

  it("walks objects and arrays, nested and empty", function()
    local seen = {}
    for name, value, state in diff:childs() do
      seen[#seen + 1] = name .. "=" .. tostring(value.childs ~= nil) .. ":" .. state
    end
    table.sort(seen)
    assert.are.same({ "arr=true:added", "empty=true:added", "none=true:added", "obj=true:added" }, seen)
    local step, walk = diff.obj.inner:childs()
    local name, value, state = step(walk)
    assert.are.same({ "b", "added" }, { name, state })
    assert.are.equal(1, value[1])
    local items = {}
    for i, value, state in diff.arr:childs() do items[i] = { value, state } end
    assert.are.equal(10, items[1][1])
    assert.are.equal(true, items[2][1].k)
    assert.are.equal("added", items[3][2])
    for _, view in ipairs({ diff.empty, diff.none }) do
      local step, walk = view:childs()
      assert.is_nil(step(walk))
    end
  end)

  it("keeps a walk going after its view is gone, and refuses another walk's state", function()
    local step, walk = diff.obj.inner:childs()
    collectgarbage()
    collectgarbage()
    local name, value = step(walk)
    assert.are.equal("b", name)
    assert.are.equal(1, value[1])
    assert.is_nil(step(walk))
    local _, arrayWalk = diff.arr:childs()
    assert.has_error(function() step(arrayWalk) end)
    assert.has_error(function() step(io.stdout) end)
    assert.has_error(function() step(nil) end)
  end)
end)

describe("settingsfeed Client", function()
  teardown(files.cleanup)
  it("checks its arguments in order", function()
    for _, case in ipairs({
      { { "t", "/tmp", "n", "ftp", "ip", 1 }, "Must be either 'file' or 'http'" },
      { { {}, "/tmp", "n", "file", "ip", 1 }, "string expected, got table" },
      { { "t", "/tmp", "n", "file", "ip", "port" }, "number expected, got string" },
      { { "t", "/tmp", {}, "file", "ip", 1 }, "string expected, got table" },
      { { "t", "host", "port", "http", "ip", 1 }, "number expected, got string" },
    }) do
      local ok, err = pcall(feed.Client, unpack(case[1]))
      assert.is_false(ok)
      assert.truthy(err:find(case[2], 1, true), err)
    end
  end)

  it("shares one control per node: one announcement, late dependencies ignored", function()
    local c1, _, dir = newClient("shared", nil, "i1")
    local other = files.tempdir()
    local c2 = feed.Client("shared", other, "unused.json", "file", "10.9.9.9", 9, "i1")
    c1:AddServiceDependency("db")
    c2:TriggerNodeReady()
    c1:TriggerNodeReady()
    c1:AddServiceDependency("late")
    c2:TriggerNodeDown()
    c2:AddServiceDependency("again")
    c1:TriggerNodeReady()
    c1:TriggerNodeDown()
    local path = dir .. "/node.json.announcements"
    local lines = files.waitFor(function()
      local l = files.lines(path)
      return count(l, '"node_down"') == 2 and l
    end)
    assert.truthy(lines, "announcements missing")
    assert.are.equal(2, count(lines, '"node_ready"'))
    assert.are.equal(4, count(lines, '"port":1,'))
    assert.are.equal(1, count(lines, '"name":"db"'))
    assert.are.equal(0, count(lines, '"late"'))
    assert.are.equal(1, count(lines, '"name":"again"'))
    assert.are.equal(0, #files.lines(other .. "/unused.json.announcements"))
  end)

  it("keeps type and instance name apart", function()
    local a, _, dirA = newClient("a", nil, "bc")
    local b, _, dirB = newClient("ab", nil, "c")
    a:TriggerNodeReady()
    b:TriggerNodeReady()
    for _, dir in ipairs({ dirA, dirB }) do
      assert.truthy(files.waitFor(function()
        return count(files.lines(dir .. "/node.json.announcements"), '"node_ready"') == 1
      end), dir)
    end
  end)

  it("reports a change once to each object sharing the control", function()
    local c1, _, dir = newClient("changes", '{"v":1,"w":0}')
    local c2 = feed.Client("changes", "/nonexistent", "x", "file", "ip", 1)
    local first, view = c2:ConfigurationHasChanged()
    assert.is_true(first)
    assert.are.equal("added", view:DiffState("v"))
    assert.are.same({ false }, { c1:ConfigurationHasChanged() })
    assert.are.same({ false }, { c2:ConfigurationHasChanged() })
    files.write(dir, "node.json", '{"v":2,"w":0}')
    local diff = files.waitFor(function()
      local changed, d = c1:ConfigurationHasChanged()
      return changed and d
    end)
    assert.truthy(diff, "change not reported")
    assert.are.equal(2, diff.v)
    assert.are.equal("updated", diff:DiffState("v"))
    assert.are.equal("none", diff:DiffState("w"))
    assert.are.same({ false }, { c1:ConfigurationHasChanged() })
    local changed, d2 = c2:ConfigurationHasChanged()
    assert.is_true(changed)
    assert.are.equal("updated", d2:DiffState("v"))
    assert.are.same({ false }, { c2:ConfigurationHasChanged() })
  end)

  it("refuses ports that have no low 16 bits, never taking port 0", function()
    assert.has_error(function() feed.Client("ports", "/nonexistent", "x", "file", "ip", math.huge) end,
      "bad argument #6 to 'Client' (number from -9223372036854775808 to 9223372036854775807 expected, got inf)")
    assert.has_error(function() feed.Client("ports", "127.0.0.1", 1e300, "http", "ip", 1) end,
      "bad argument #3 to 'Client' (number from -9223372036854775808 to 9223372036854775807 expected, got 1e+300)")
  end)
end)
