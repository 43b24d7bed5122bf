-- Drives a test peer process that prints "port <n>" when it is ready and then
-- answers each command line written to its standard input with one line.
-- The peer's stdin comes from a FIFO that this side writes to.
local LinePeer = {}
LinePeer.__index = LinePeer

-- Starts the command with its stdin on the FIFO, reading nothing yet.
function LinePeer.open(command)
  local fifo = os.tmpname()
  os.remove(fifo)
  assert(os.execute("mkfifo " .. fifo) == 0, "mkfifo failed")
  local out = assert(io.popen(command .. " < " .. fifo, "r"))
  local control = assert(io.open(fifo, "w"))
  return setmetatable({ out = out, control = control, fifo = fifo }, LinePeer)
end

function LinePeer.start(command)
  local peer = LinePeer.open(command)
  peer.port = tonumber((peer.out:read("*l") or ""):match("^port (%d+)$"))
  assert(peer.port, "the peer did not report its port: " .. command)
  return peer
end

function LinePeer:command(text)
  self.control:write(text, "\n")
  self.control:flush()
  return self.out:read("*l")
end

-- Ends the peer's stdin and waits for it to exit.
function LinePeer:close()
  self.control:close()
  self.out:close()
  os.remove(self.fifo)
end

function LinePeer:stop()
  self.control:write("quit\n")
  self:close()
end

return LinePeer
