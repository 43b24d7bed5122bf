-- Drives the SMPP test peers for the shortwire specs: the message centre
-- (tests/smpp/peer.js, Peer.start) and the client sessions
-- (tests/smpp/clients.js, Peer.startClients).
local cjson = require "cjson"
local PeerProcess = require "peer_process"

local Peer = setmetatable({}, { __index = PeerProcess })
Peer.__index = Peer

function Peer.start()
  return setmetatable(PeerProcess.start("SMPP_TESTPEER"), Peer)
end

function Peer.startClients()
  return setmetatable(PeerProcess.start("SMPP_TESTCLIENTS"), Peer)
end

-- Client sessions: the status of session n's last request, once it came
-- (waiting up to `seconds`, by default as long as Peer.eventually does).
function Peer:result(n, seconds)
  local answer
  Peer.eventually(function()
    answer = self:command("result " .. n)
    return answer ~= "pending"
  end, seconds)
  return tonumber(answer:match("^status (%d+)$")) or answer
end

function Peer:received(n) return cjson.decode(self:command("received " .. n)) end

function Peer:binds() return cjson.decode(self:command("binds")) end
function Peer:submits() return cjson.decode(self:command("submits")) end
function Peer:nacks() return cjson.decode(self:command("nacks")) end
function Peer:sessions() return tonumber(self:command("sessions")) end

-- A deliver_sm of the given bytes; the command_status the client answered.
function Peer:deliver(from, to, bytes, coding)
  local answer = self:command(("deliver %s %s %s %d"):format(from, to, Peer.hex(bytes), coding or 0))
  return tonumber(answer:match("^status (%d+)$")) or answer
end

-- The next task of a poll-mode Server, waiting up to a minute (the wait ends
-- with the first task); tasks polled together are kept, per server, for the
-- next calls.
local pendingTasks = setmetatable({}, { __mode = "k" })
function Peer.nextTask(server)
  local pending = pendingTasks[server] or {}
  pendingTasks[server] = pending
  if #pending == 0 then
    for _, task in ipairs(server:PollTasks(60000)) do pending[#pending + 1] = task end
  end
  assert(#pending >= 1, "no task came")
  return table.remove(pending, 1)
end

function Peer.hex(bytes)
  return (bytes:gsub(".", function(c) return ("%02x"):format(c:byte()) end))
end

return Peer
