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

function Peer.start(fixture, clusterName)
  local exe = assert(os.getenv("CASSANDRA_MEMSERVER"), "CASSANDRA_MEMSERVER is not set: run the specs through ctest")
  local fixturePath, outPath = os.tmpname(), os.tmpname()
  local f = assert(io.open(fixturePath, "w"))
  f:write(cjson.encode(fixture))
  f:close()
  local command = ("exec %s --cluster-name '%s' %s > %s 2>&1 & echo $!"):format(
    exe, clusterName or "Test Cluster", fixturePath, outPath)
  local shell = assert(io.popen(command))
  local pid = tonumber(shell:read("*l"))
  shell:close()
  local port
  for _ = 1, 400 do
    port = tonumber((read_all(outPath) or ""):match("^(%d+)\n"))
    if port then break end
    sleep(0.05)
  end
  assert(port, "the in-memory Cassandra server did not start: " .. (read_all(outPath) or ""))
  return setmetatable({ pid = pid, port = port, files = { fixturePath, outPath } }, Peer)
end

function Peer:stop()
  os.execute("kill " .. self.pid)
  for _, path in ipairs(self.files) do os.remove(path) end
end

return Peer
