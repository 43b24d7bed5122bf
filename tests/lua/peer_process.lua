-- A test peer run as a process of its own: its stdin comes from a FIFO that
-- this side writes commands to, each answered by one line on its stdout. The
-- peer's first line is "port <n>". Peer drivers (parlona_peer, service_peer)
-- build on it.
local PeerProcess = {}
PeerProcess.__index = PeerProcess

-- `variable` names the environment variable that holds the peer's path.
function PeerProcess.start(variable, arguments)
  local exe = assert(os.getenv(variable), variable .. " is not set: run the specs through ctest")
  local fifo = os.tmpname()
  os.remove(fifo)
  assert(os.execute("mkfifo " .. fifo) == 0, "mkfifo failed")
  local out = assert(io.popen(exe .. " " .. (arguments or "") .. " < " .. fifo, "r"))
  local control = assert(io.open(fifo, "w"))
  local port = tonumber((out:read("*l") or ""):match("^port (%d+)$"))
  assert(port, "the peer did not report its port")
  return setmetatable({ out = out, control = control, fifo = fifo, port = port }, PeerProcess)
end

function PeerProcess:command(text)
  self.control:write(text, "\n")
  self.control:flush()
  return self.out:read("*l")
end

-- A command that the peer answers with "ok".
function PeerProcess:order(text)
  local answer = self:command(text)
  assert(answer == "ok", answer)
end

function PeerProcess:stop()
  self.control:write("quit\n")
  self.control:close()
  self.out:close()
  os.remove(self.fifo)
end

-- Seconds since boot with centisecond resolution: a wall clock for short waits.
function PeerProcess.now()
  local f = assert(io.open("/proc/uptime"))
  local seconds = tonumber(f:read("*l"):match("^(%S+)"))
  f:close()
  return seconds
end

return PeerProcess
