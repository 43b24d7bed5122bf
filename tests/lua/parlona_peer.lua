-- Drives the chat server test peer (a process of its own) for the parlona
-- specs: its stdin comes from a FIFO that this side writes commands to, and
-- each command is answered by one line on its stdout.
local cjson = require "cjson"

local Peer = {}
Peer.__index = Peer

function Peer.start()
  local exe = assert(os.getenv("PARLONA_TESTPEER"), "PARLONA_TESTPEER is not set: run the specs through ctest")
  local fifo = os.tmpname()
  os.remove(fifo)
  assert(os.execute("mkfifo " .. fifo) == 0, "mkfifo failed")
  local out = assert(io.popen(exe .. " < " .. fifo, "r"))
  local control = assert(io.open(fifo, "w"))
  local port = tonumber((out:read("*l") or ""):match("^port (%d+)$"))
  assert(port, "the peer did not report its port")
  return setmetatable({ out = out, control = control, fifo = fifo, port = port }, Peer)
end

function Peer:command(text)
  self.control:write(text, "\n")
  self.control:flush()
  return self.out:read("*l")
end

function Peer:event(name, token, sessionId, values)
  local answer = self:command(("event %s %s %s %s"):format(name, token, sessionId, cjson.encode(values)))
  assert(answer == "ok", answer)
end

-- The whole response object, e.g. {result = false, reason = {...}}.
function Peer:reply(command, response)
  local answer = self:command("reply " .. command .. " " .. cjson.encode(response))
  assert(answer == "ok", answer)
end

function Peer:default(command) assert(self:command("default " .. command) == "ok") end

function Peer:received(command) return cjson.decode(self:command("received " .. command)) end

function Peer:last(command)
  local all = self:received(command)
  return all[#all], #all
end

function Peer:stop()
  self.control:write("quit\n")
  self.control:close()
  self.out:close()
  os.remove(self.fifo)
end

-- Seconds since boot with centisecond resolution: a wall clock for short waits.
function Peer.now()
  local f = assert(io.open("/proc/uptime"))
  local seconds = tonumber(f:read("*l"):match("^(%S+)"))
  f:close()
  return seconds
end

return Peer
