-- tarvo end to end: the module runs in child Lua hosts, since response bodies
-- go to the standard output stream, which carries busted's own output here.
local peerProgram = assert(os.getenv("TARVO_TESTPEER"), "TARVO_TESTPEER is not set")
local lua = assert(os.getenv("TARVO_LUA"), "TARVO_LUA is not set")
local moduleDir = os.getenv("LUA_MODULE_DIR")

local function tempname()
  local name = os.tmpname()
  os.remove(name)
  return name
end

-- Starts the HTTP peer holding each request `holdMs`, serving for `seconds`;
-- gives its port and a function that waits for its end and returns the
-- requests it saw, one "<method> <path>" text each.
local function startPeer(holdMs, seconds)
  local log = tempname()
  local peer = io.popen(("%q %d %d %q"):format(peerProgram, holdMs, seconds, log))
  local port = assert(tonumber(peer:read("*l")), "the peer gave no port")
  return port, function()
    peer:read("*a")
    peer:close()
    local requests = {}
    local file = io.open(log)
    if file then
      for line in file:lines() do requests[#requests + 1] = line end
      file:close()
      os.remove(log)
    end
    return requests
  end
end

-- Runs `script` in a child host that has the module on its path; gives a
-- function that waits for the child and returns its standard output.
local function startHost(script)
  local file = tempname()
  local handle = assert(io.open(file, "w"))
  handle:write(("package.cpath = %q .. '/?.so;' .. package.cpath\n"):format(moduleDir), script)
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
    local port, peerDone = startPeer(0, 3)
    local host = startHost(([[
      local tarvo = require "tarvo.Core"
      tarvo.AddTask({url = "http://127.0.0.1:%d/twice", method = "GET", id = "t",
                     due_in = 0, times = 2})
      os.execute("sleep 1")
      io.write("|done")
    ]]):format(port))
    assert.are.equal("okok|done", host())
    assert.are.same({ "GET /twice", "GET /twice" }, peerDone())
  end)

  it("lets one of two hosts make the request when both are due under one lock", function()
    local redisPort = assert(tonumber(os.getenv("TEST_REDIS_PORT")), "TEST_REDIS_PORT is not set")
    local port, peerDone = startPeer(1500, 4)
    local script = ([[
      local tarvo = require "tarvo.Core"
      tarvo.AddTask({url = "http://127.0.0.1:%d/locked", method = "GET", id = "locked",
                     due_in = 1, times = 1,
                     redis_data = {host = "127.0.0.1", port = %d, lock_name = "shared-%d",
                                   lock_timeout = 30, pwd = ""}})
      os.execute("sleep 3")
      io.write("|done")
    ]]):format(port, redisPort, os.time())
    local first, second = startHost(script), startHost(script)
    local outputs = { first(), second() }
    table.sort(outputs)
    assert.are.same({ "ok|done", "|done" }, { outputs[1], outputs[2] })
    assert.are.same({ "GET /locked" }, peerDone())
  end)
end)
