-- Drives the SMPP message-centre test peer (tests/smpp/peer.js) for the
-- shortwire specs.
local cjson = require "cjson"
local PeerProcess = require "peer_process"

local Peer = setmetatable({}, { __index = PeerProcess })
Peer.__index = Peer

function Peer.start()
  return setmetatable(PeerProcess.start("SMPP_TESTPEER"), Peer)
end

function Peer:binds() return cjson.decode(self:command("binds")) end
function Peer:submits() return cjson.decode(self:command("submits")) end
function Peer:nacks() return cjson.decode(self:command("nacks")) end
function Peer:sessions() return tonumber(self:command("sessions")) end

-- A deliver_sm of the given bytes; the command_status the client answered.
function Peer:deliver(from, to, bytes, coding)
  local hex = bytes:gsub(".", function(c) return ("%02x"):format(c:byte()) end)
  local answer = self:command(("deliver %s %s %s %d"):format(from, to, hex, coding or 0))
  return tonumber(answer:match("^status (%d+)$")) or answer
end

function Peer.hex(bytes)
  return (bytes:gsub(".", function(c) return ("%02x"):format(c:byte()) end))
end

-- Polls fn until it returns true or about two seconds passed.
function Peer.eventually(fn)
  local deadline = PeerProcess.now() + 2
  repeat
    if fn() then return true end
    os.execute("sleep 0.02")
  until PeerProcess.now() > deadline
  return fn()
end

return Peer
