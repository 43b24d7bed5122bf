-- Drives the service test peer (servicecall_testpeer), a node of any
-- service cluster, for the specs of the service-client bindings.
local cjson = require "cjson"
local PeerProcess = require "peer_process"

local Peer = setmetatable({}, { __index = PeerProcess })
Peer.__index = Peer

function Peer.start(clusterID)
  return setmetatable(PeerProcess.start("SERVICECALL_TESTPEER", clusterID), Peer)
end

-- The reply as a table (sent as JSON) or as a text sent as it stands.
function Peer:reply(command, reply)
  if type(reply) == "table" then reply = cjson.encode(reply) end
  self:order("reply " .. command .. " " .. reply)
end

-- As reply, sent `milliseconds` after each request.
function Peer:delay(command, milliseconds, reply)
  if type(reply) == "table" then reply = cjson.encode(reply) end
  self:order(("delay %s %d %s"):format(command, milliseconds, reply))
end

function Peer:error(command, result, reason) self:order(("error %s %s %s"):format(command, result, reason)) end
function Peer:garbage(command) self:order("garbage " .. command) end
function Peer:silence(command) self:order("silence " .. command) end
function Peer:default(command) self:order("default " .. command) end

-- Every request of the command so far: {command, origin, arguments} each.
function Peer:received(command) return cjson.decode(self:command("received " .. command)) end

function Peer:last(command)
  local all = self:received(command)
  return all[#all], #all
end

return Peer
