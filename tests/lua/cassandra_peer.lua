-- Starts the in-memory Cassandra server (CASSANDRA_MEMSERVER, a process of its
-- own) on a port the system picks, loaded with a fixture given as a Lua table
-- (the format of platform/cassandra/memserver/Fixture.h), and stops it.
local cjson = require "cjson"

local Peer = {}
Peer.__index = Peer

local function sleep(seconds) os.execute("sleep " .. seconds) end

local function read_all(path)
  local f = io.open(path)
  if not f then return nil end
  local text = f:read("*a")
  f:close()
  return text
end

-- `port`: the port to listen on (a restart on the same port); nil lets the system pick.
function Peer.start(fixture, clusterName, port)
  local exe = assert(os.getenv("CASSANDRA_MEMSERVER"), "CASSANDRA_MEMSERVER is not set: run the specs through ctest")
  local fixturePath, outPath = os.tmpname(), os.tmpname()
  local f = assert(io.open(fixturePath, "w"))
  f:write(cjson.encode(fixture))
  f:close()
  local command = ("exec %s --port %d --cluster-name '%s' %s > %s 2>&1 & echo $!"):format(
    exe, port or 0, clusterName or "Test Cluster", fixturePath, outPath)
  local shell = assert(io.popen(command))
  local pid = tonumber(shell:read("*l"))
  shell:close()
  local listening
  for _ = 1, 1200 do -- up to a minute: a loaded machine starts it slowly
    listening = tonumber((read_all(outPath) or ""):match("^(%d+)\n"))
    if listening then break end
    sleep(0.05)
  end
  assert(listening, "the in-memory Cassandra server did not start: " .. (read_all(outPath) or ""))
  return setmetatable({ pid = pid, port = listening, files = { fixturePath, outPath } }, Peer)
end

-- Returns once the server has exited, so that its port is free again.
function Peer:stop()
  -- Gone, or a zombie nobody reaps: either way it no longer listens.
  os.execute(([[kill %d; for i in $(seq 200); do
    state=$(cut -d' ' -f3 /proc/%d/stat 2>/dev/null) || break; [ "$state" = Z ] && break; sleep 0.05; done]]):format(
    self.pid, self.pid))
  for _, path in ipairs(self.files) do os.remove(path) end
end

return Peer
