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

  -- Each child, its stall limit in seconds, its memory bound in KiB, how it
  -- ends and what it writes. No peer ever opens the FIFO for writing, so
  -- opening it blocks for good. `busy`: the seconds it works before it stands
  -- still, which a "time" must follow by the whole limit. `started`: it writes
  -- the pid of a process it started, which must end with it. `lua`: another
  -- interpreter than the one the specs run under.
  local CASES = {
    -- Has used no processor tick by the guard's first looks, as a child that
    -- a loaded machine has not scheduled yet.
    { what = "sleeps before it works", script = [[
        os.execute("sleep 0.3")
        local sum = 0
        for i = 1, 1e5 do sum = sum + i end
        io.write(sum)]], limit = 30, ended = "exit 0", written = "5000050000" },
    -- Each line wakes the child for a few microseconds: far less than a tick
    -- of processor time over the whole run, which lasts twice the limit.
    { what = "waits longer than the limit on a peer that answers now and then", script = [[
        local peer = io.popen("for i in $(seq 40); do echo $i; sleep 0.1; done")
        local lines = 0
        for _ in peer:lines() do lines = lines + 1 end
        peer:close()
        io.write(lines)]], limit = 2, ended = "exit 0", written = "40" },
    { what = "grows past the bound and then blocks", script = [[
        local held = {}
        for i = 1, 256 do held[i] = ("x"):rep(2 ^ 20 - 64) .. i end
        io.open(FIFO)]], limit = 30, bound = 64 * 1024, ended = "memory", written = "" },
    { what = "blocks for good", script = "io.open(FIFO)", limit = 1, ended = "time", written = "" },
    -- Each thread ends as soon as it starts (pthread_exit is its start
    -- routine), so the files of the threads the guard lists are mostly gone
    -- by the time it reads them. The child then stands still for a minute
    -- and would end by itself, long after the guard should have ended it.
    { what = "starts and ends threads, then stands still", lua = assert(os.getenv("LUAJIT"), "LUAJIT is not set"),
      script = [[
        local ffi = require "ffi"
        ffi.cdef [=[
          int pthread_create(unsigned long *thread, const void *attr, void *(*start)(void *), void *arg);
          int pthread_join(unsigned long thread, void **value);
          void pthread_exit(void *value);
        ]=]
        local function now()
          local uptime = assert(io.open("/proc/uptime"))
          local seconds = tonumber(uptime:read("*l"):match("^%S+"))
          uptime:close()
          return seconds
        end
        local start = ffi.cast("void *(*)(void *)", ffi.C.pthread_exit)
        local thread = ffi.new("unsigned long[1]")
        local deadline = now() + 4
        while now() < deadline do
          assert(ffi.C.pthread_create(thread, nil, start, nil) == 0)
          assert(ffi.C.pthread_join(thread[0], nil) == 0)
        end
        os.execute("sleep 60")]], limit = 2, busy = 4, ended = "time", written = "" },
    -- Each of these waits for the first line of the process it starts, which
    -- a loaded machine may be slow to start: the limit allows for that. The
    -- process is kept referred to: collecting its pipe would wait for its end.
    { what = "starts a process and then blocks", script = [[
        local started = io.popen("echo $$; exec sleep 600")
        io.write(started:read("*l"))
        io.stdout:flush()
        io.open(FIFO)]], limit = 5, ended = "time", started = true },
    { what = "starts a process and then grows past the bound", script = [[
        local started = io.popen("echo $$; exec sleep 600")
        io.write(started:read("*l"))
        io.stdout:flush()
        local held = {}
        for i = 1, 256 do held[i] = ("x"):rep(2 ^ 20 - 64) .. i end
        io.open(FIFO)]], limit = 30, bound = 64 * 1024, ended = "memory", started = true },
    -- The process leaves the child's group, not its session.
    { what = "starts a process that makes a group of its own, and then blocks", script = [[
        local started = io.popen([=[exec perl -e 'setpgrp; $| = 1; print "$$\n"; sleep']=])
        io.write(started:read("*l"))
        io.stdout:flush()
        io.open(FIFO)]], limit = 5, ended = "time", started = true },
  }

  it("ends a child that stands still for its whole limit or grows past its bound, and only such a child, with what it started", function()
    for _, case in ipairs(CASES) do
      local script = ("local FIFO = %q\n"):format(fifo) .. case.script
      local began = PeerProcess.now()
      local out, how, err = ChildHost.guarded(case.lua or lua, script, case.limit, case.bound)
      local took = PeerProcess.now() - began
      local written = case.written
      if case.started then written = out:match("^%d+$") and out end
      assert.are.same({ case.ended, written }, { how, out }, case.what .. ": " .. err)
      if how == "time" then
        assert.is_true(took >= (case.busy or 0) + case.limit, case.what .. ": ended after " .. took .. " s")
      end
      if case.started then
        local gone = PeerProcess.eventually(function() return not PeerProcess.running(out) end)
        if not gone then os.execute("kill -9 " .. out) end
        assert.is_true(gone, case.what .. ": process " .. out .. " still runs")
      end
    end
  end)
end)
