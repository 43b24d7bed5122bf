-- The guard of ChildHost.guarded, apart from any module: how each kind of
-- child ends, on a machine loaded or not.
local ChildHost = require "child_host"
local PeerProcess = require "peer_process"

local lua = assert(os.getenv("BUSTED_LUA"), "BUSTED_LUA is not set: run the specs through ctest")

describe("a guarded child host", function()
  local fifo = os.tmpname()
  setup(function()
    os.remove(fifo)
    assert(os.execute("mkfifo " .. fifo) == 0, "mkfifo failed")
  end)
  teardown(function() os.remove(fifo) end)

  -- The child, its stall limit in seconds, its memory bound in KiB, how it
  -- ends, what it writes. No peer ever opens the FIFO for writing, so opening
  -- it blocks for good.
  local CASES = {
    -- Has used no processor tick by the guard's first looks, as a child that
    -- a loaded machine has not scheduled yet.
    { "sleeps before it works", [[
        os.execute("sleep 0.3")
        local sum = 0
        for i = 1, 1e5 do sum = sum + i end
        io.write(sum)]], 30, nil, "exit 0", "5000050000" },
    -- Each line wakes the child for a few microseconds: far less than a tick
    -- of processor time over the whole run, which lasts twice the limit.
    { "waits longer than the limit on a peer that answers now and then", [[
        local peer = io.popen("for i in $(seq 40); do echo $i; sleep 0.1; done")
        local lines = 0
        for _ in peer:lines() do lines = lines + 1 end
        peer:close()
        io.write(lines)]], 2, nil, "exit 0", "40" },
    { "grows past the bound and then blocks", [[
        local held = {}
        for i = 1, 256 do held[i] = ("x"):rep(2 ^ 20 - 64) .. i end
        io.open(FIFO)]], 30, 64 * 1024, "memory", "" },
    { "blocks for good", "io.open(FIFO)", 1, nil, "time", "" },
  }

  it("ends a child that stands still for its whole limit or grows past its bound, and only such a child", function()
    for _, case in ipairs(CASES) do
      local what, script, limitSeconds, limitKiB, ended, written = case[1], case[2], case[3], case[4], case[5], case[6]
      script = ("local FIFO = %q\n"):format(fifo) .. script
      local started = PeerProcess.now()
      local out, how, err = ChildHost.guarded(lua, script, limitSeconds, limitKiB)
      local took = PeerProcess.now() - started
      assert.are.same({ ended, written }, { how, out }, what .. ": " .. err)
      if how == "time" then
        assert.is_true(took >= limitSeconds, what .. ": ended after " .. took .. " s")
      end
    end
  end)
end)
