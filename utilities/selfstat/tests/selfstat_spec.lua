-- selfstat against what /proc/self says of this very process.
local selfstat = require "selfstat"

local function readFile(path)
  local file = assert(io.open(path))
  local text = file:read("*a")
  file:close()
  return text
end

describe("selfstat", function()
  it("reports this process", function()
    assert.equal(tonumber(readFile("/proc/self/stat"):match("^(%d+)")), selfstat.ProcessId())
    assert.equal(tonumber(readFile("/proc/self/status"):match("Threads:%s*(%d+)")), selfstat.NumberOfThreads())
    assert.is_true(selfstat.MemoryUsage() > 0)
    assert.is_true(selfstat.HandleCount() >= 3)  -- at least the standard streams
    assert.is_true(selfstat.UptimeMilliseconds() >= 0)
    assert.equal(0, selfstat.GDIObjects())
    assert.equal("Not specified.", selfstat.VersionResource())
  end)

  it("counts a file opened meanwhile", function()
    local before = selfstat.HandleCount()
    local file = io.tmpfile()
    assert.equal(before + 1, selfstat.HandleCount())
    file:close()
  end)

  it("registers under the name it is given, as often as it is loaded", function()
    local path = os.getenv("LUA_MODULE_DIR") .. "/selfstat.so"
    local open = assert(package.loadlib(path, "luaopen_selfstat"))
    local first, second = open("statFirst"), open("statSecond")
    assert.are_not.equal(first, second)
    assert.equal(first, package.loaded.statFirst)
    assert.equal(second, _G.statSecond)
    assert.equal(first.ProcessId(), second.ProcessId())
    assert.equal("userdata", type(first.__dummy_userdata))
    assert.matches("bad argument #1 to '%?' %(string expected, got no value%)", select(2, pcall(open)))
    assert.matches("string expected, got table", select(2, pcall(open, {})))
  end)
end)
