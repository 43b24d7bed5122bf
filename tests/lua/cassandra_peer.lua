-- Starts the in-memory Cassandra server (CASSANDRA_MEMSERVER, a process of its
-- own) on a port the system picks, loaded with a fixture given as a Lua table
-- (the format of platform/cassandra/memserver/Fixture.h), and stops it.
local cjson = require "cjson"
local PeerProcess = require "peer_process"

local Peer = {}
Peer.__index = Peer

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
  -- The default wait, long enough for a loaded machine: it ends as soon as
  -- the server reports its port, or has ended.
  local listening
  PeerProcess.eventually(function()
    listening = tonumber((read_all(outPath) or ""):match("^(%d+)\n"))
    return listening or not PeerProcess.running(pid)
  end)
  assert(listening, "the in-memory Cassandra server did not start: " .. (read_all(outPath) or ""))
  return setmetatable({ pid = pid, port = listening, files = { fixturePath, outPath } }, Peer)
end

-- Returns once the server has exited, so that its port is free again.
function Peer:stop()
  os.execute("kill " .. self.pid)
  assert(PeerProcess.eventually(function() return not PeerProcess.running(self.pid) end),
    "the in-memory Cassandra server did not exit")
  for _, path in ipairs(self.files) do os.remove(path) end
end

return Peer
