-- Drives the router node test peer (irrouter_testpeer, a process of its own)
-- for the routeseat specs: its stdin comes from a FIFO that this side writes
-- commands to, and each command is answered by one line on its stdout.
local cjson = require "cjson"
local PeerProcess = require "peer_process"

local Peer = {}
Peer.__index = Peer

function Peer.start(clusterId)
  local exe = assert(os.getenv("IRROUTER_TESTPEER"), "IRROUTER_TESTPEER is not set: run the specs through ctest")
  local fifo = os.tmpname()
  os.remove(fifo)
  assert(os.execute("mkfifo " .. fifo) == 0, "mkfifo failed")
  local out = assert(io.popen(exe .. " " .. clusterId .. " < " .. fifo, "r"))
  local control = assert(io.open(fifo, "w"))
  local port = tonumber((out:read("*l") or ""):match("^port (%d+)$"))
  assert(port, "the peer did not report its port")
  return setmetatable({ out = out, control = control, fifo = fifo, port = port,
    address = "127.0.0.1:" .. port }, Peer)
end

function Peer:command(text)
  self.control:write(text, "\n")
  self.control:flush()
  return self.out:read("*l")
end

local function ok(answer) assert(answer == "ok", answer) end

-- A command name of "-" stands for requests without "command".
function Peer:reply(command, text) ok(self:command("reply " .. command .. " " .. text)) end
function Peer:replyWith(command, value) self:reply(command, cjson.encode(value)) end
function Peer:silence(command) ok(self:command("silence " .. command)) end
function Peer:default(command) ok(self:command("default " .. command)) end
function Peer:forget() ok(self:command("forget")) end

-- The requests of a command ("*": all), waiting up to 30 s for `count` of
-- them; each {command, text, timeout, sent}, `sent` being the decoded text
-- (nil when the text is not JSON).
function Peer:received(command, count)
  local requests = cjson.decode(self:command(("received %s %d"):format(command, count or 0)))
  for _, request in ipairs(requests) do
    local decoded, value = pcall(cjson.decode, request.text)
    request.sent = decoded and value or nil
  end
  return requests
end

function Peer:greetings(count) return cjson.decode(self:command(("greetings %d"):format(count or 0))) end

-- Proxy side: greets the proxy at `address` as router node "IR" (true once
-- connected), then sends it texts without waiting, to a proxy offering
-- `capability` (nil: any), with a time-out of `timeout` seconds (by default
-- 60: only a hang should fail a post that is answered); `answers` gives the
-- replies so far, waiting up to 30 s for `count` of them, each {success, response}.
function Peer:greet(address) return self:command("greet " .. address) == "ok" end
function Peer:post(text, timeout, capability)
  ok(self:command(("post %s %d %s"):format(capability or "-", timeout or 60, text)))
end
function Peer:answers(count) return cjson.decode(self:command(("answers %d"):format(count or 0))) end

function Peer:stop()
  self.control:write("quit\n")
  self.control:close()
  self.out:close()
  os.remove(self.fifo)
end

function Peer.sleep(seconds) os.execute("sleep " .. seconds) end

-- Sends probes through a routeseat link until it reaches a router of its
-- cluster: true then, false after a minute.
function Peer.connected(link)
  return PeerProcess.eventually(function() return link:SendCommand({ command = "Probe" }) ~= nil end, 60)
end

return Peer
