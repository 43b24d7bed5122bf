-- tarvo end to end: the module runs in child Lua hosts, since response bodies
-- go to the standard output stream, which carries busted's own output here.
local PeerProcess = require "peer_process"
local lua = assert(os.getenv("BUSTED_LUA"), "BUSTED_LUA is not set: run the specs through ctest")
local moduleDir = os.getenv("LUA_MODULE_DIR")

local function tempname()
  local name = os.tmpname()
  os.remove(name)
  return name
end

-- The HTTP peer (tarvo_testpeer --help), holding each request `holdMs`.
local function startPeer(holdMs)
  return PeerProcess.start("TARVO_TESTPEER", tostring(holdMs))
end

-- Given to each child host: waits until the task `id` has left, which it
-- does once its last run has ended (its id is taken until then). Up to two
-- minutes from the start by the clock, however few looks a loaded machine
-- fits into them: a run the peer holds is released within the spec's own
-- minute of waiting.
local awaitEnd = [[
local function now()
  local file = io.open("/proc/uptime")
  local seconds = tonumber(file:read("*l"):match("^(%S+)"))
  file:close()
  return seconds
end
local function awaitEnd(tarvo, id)
  local deadline = now() + 120
  repeat
    if pcall(tarvo.AddTask, {url = "http://127.0.0.1:1/", method = "GET", id = id,
                             due_in = 3600, times = 1}) then
      tarvo.CancelTask(id)
      return
    end
    os.execute("sleep 0.05")
  until now() > deadline
  error("task " .. id .. " did not end")
end
]]

-- Runs `script` in a child host that has the module on its path; gives a
-- function that waits for the child and returns its standard output.
local function startHost(script)
  local file = tempname()
  local handle = assert(io.open(file, "w"))
  handle:write(("package.cpath = %q .. '/?.so;' .. package.cpath\n"):format(moduleDir), awaitEnd, script)
  handle:close()
  local child = io.popen(("%q %q"):format(lua, file))
  return function()
    local output = child:read("*a")
    child:close()
    os.remove(file)
    return output
  end
end

describe("tarvo", function()
  it("runs a counted task in a child host and prints the response body", function()
    local peer = startPeer(0)
    local host = startHost(([[
      local tarvo = require "tarvo.Core"
      tarvo.AddTask({url = "http://127.0.0.1:%d/twice", method = "GET", id = "t",
                     due_in = 0, times = 2})
      awaitEnd(tarvo, "t")
      io.write("|done")
    ]]):format(peer.port))
    assert.are.equal("okok|done", host())
    assert.are.equal("GET /twice,GET /twice", peer:command("requests"))
    peer:stop()
  end)

  it("lets one of two hosts make the request when both are due under one lock", function()
    local redisPort = assert(tonumber(os.getenv("TEST_REDIS_PORT")), "TEST_REDIS_PORT is not set")
    local peer = startPeer(3600 * 1000)  -- holds the request, and so the lock, until released
    local ended = tempname()
    local script = ([[
      local tarvo = require "tarvo.Core"
      tarvo.AddTask({url = "http://127.0.0.1:%d/locked", method = "GET", id = "locked",
                     due_in = 0, times = 1,
                     redis_data = {host = "127.0.0.1", port = %d, lock_name = "shared-%d",
                                   lock_timeout = 30, pwd = ""}})
      awaitEnd(tarvo, "locked")
      io.write("|done")
      local file = io.open(%q, "a")
      file:write("ended\n")
      file:close()
    ]]):format(peer.port, redisPort, os.time(), ended)
    local first, second = startHost(script), startHost(script)
    assert.are.equal("ok", peer:command("wait 1"))
    -- The other host found the lock taken and its one run is used up.
    local function endedHosts()
      local file = io.open(ended)
      if not file then return 0 end
      local count = select(2, file:read("*a"):gsub("\n", ""))
      file:close()
      return count
    end
    assert.is_true(PeerProcess.eventually(function() return endedHosts() == 1 end, 60))
    assert.are.equal("ok", peer:command("release"))
    local outputs = { first(), second() }
    table.sort(outputs)
    assert.are.same({ "ok|done", "|done" }, { outputs[1], outputs[2] })
    assert.are.equal("GET /locked", peer:command("requests"))
    peer:stop()
    os.remove(ended)
  end)
end)
