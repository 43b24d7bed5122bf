-- A test peer process found through an environment variable that ctest sets:
-- a line peer (see line_peer.lua) with a few conveniences. Peer drivers
-- (parlona_peer, service_peer, ...) build on it.
local LinePeer = require "line_peer"

local PeerProcess = setmetatable({}, { __index = LinePeer })
PeerProcess.__index = PeerProcess

-- `variable` names the environment variable that holds the peer's path.
function PeerProcess.start(variable, arguments)
  local exe = assert(os.getenv(variable), variable .. " is not set: run the specs through ctest")
  return setmetatable(LinePeer.start(exe .. " " .. (arguments or "")), PeerProcess)
end

-- A command that the peer answers with "ok".
function PeerProcess:order(text)
  local answer = self:command(text)
  assert(answer == "ok", answer)
end

-- Seconds since boot with centisecond resolution: a wall clock for short waits.
function PeerProcess.now()
  local f = assert(io.open("/proc/uptime"))
  local seconds = tonumber(f:read("*l"):match("^(%S+)"))
  f:close()
  return seconds
end

-- Whether process pid runs: gone, or a zombie nobody reaps, it no longer
-- listens or holds anything.
function PeerProcess.running(pid)
  local f = io.open("/proc/" .. pid .. "/stat")
  if not f then return false end
  local state = (f:read("*l") or ""):match(".*%) (%a)")
  f:close()
  return state ~= nil and state ~= "Z"
end

-- Polls fn until it gives a true value, and returns that value; or its last
-- answer once about `seconds` (default 60: a loaded machine is slow, and the
-- wait ends as soon as fn holds) passed by the clock. Between looks it calls
-- `between` (default: a 20 ms sleep), which may take any time.
function PeerProcess.eventually(fn, seconds, between)
  local deadline = PeerProcess.now() + (seconds or 60)
  repeat
    local value = fn()
    if value then return value end
    if between then between() else os.execute("sleep 0.02") end
  until PeerProcess.now() > deadline
  return fn()
end

-- Polls fn, which gives whether bulk work is done and a count that grows
-- while it goes on, until it is done; gives up only once the count has
-- stood still for `seconds` (default 20), however long a loaded machine
-- takes over the work. Gives whether it was done.
function PeerProcess.whileMoving(fn, seconds)
  local done, count = fn()
  local seen, deadline = count, PeerProcess.now() + (seconds or 20)
  while not done and PeerProcess.now() <= deadline do
    os.execute("sleep 0.02")
    done, count = fn()
    if count ~= seen then seen, deadline = count, PeerProcess.now() + (seconds or 20) end
  end
  return done
end

return PeerProcess
