-- journalcore.core from a script: the module table, and a child lua5.1 whose
-- console lines (the standard error stream) are read back.
local journal = require "journalcore.core"

describe("journalcore.core", function()
  it("is its own metatable and holds the constant tables", function()
    assert.equal(journal, getmetatable(journal))
    assert.equal(8, journal.dest.syslog)
    assert.equal(8, journal.dest["event viewer"])
    assert.equal(2, journal.options.timestamp)
    assert.is_nil(rawget(_G, "journalcore"))
    local log = journal.custom("spec", journal.level.error, journal.dest.console)
    assert.equal("Logger for 'spec' on (error) ==> (console)", tostring(log))
  end)

  it("writes console lines with the message as it is and decoded metadata", function()
    local script = table.concat({
      "package.cpath = os.getenv('LUA_MODULE_DIR') .. '/?.so;' .. package.cpath",
      "local journal = require 'journalcore.core'",
      "local log = journal.custom('child', 63, journal.dest.console, journal.options.prefix)",
      "journal.LogInfo(log, 'hello 100% %d')",
      "journal.LogWarningM(log, 'with metadata', 'a2V5PXZhbHVl  bm89Mg== *')",
      "journal.LogDebug(journal.custom('quiet', journal.level.error, journal.dest.console), 'not shown')",
    }, "\n")
    local path = os.tmpname()
    local file = assert(io.open(path, "w"))
    file:write(script)
    file:close()
    local interpreter = os.getenv("LUA51_INTERPRETER") or "lua5.1"
    local child = assert(io.popen(interpreter .. " " .. path .. " 2>&1 >/dev/null"))
    local lines = {}
    for line in child:lines() do lines[#lines + 1] = line end
    child:close()
    os.remove(path)
    assert.same({"INFO child: hello 100% %d", "WARNING child: with metadata | key=value no=2"}, lines)
  end)
end)
