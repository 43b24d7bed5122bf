-- Drives the chat server test peer (parlona_testpeer) for the parlona specs.
local cjson = require "cjson"
local PeerProcess = require "peer_process"

local Peer = setmetatable({}, { __index = PeerProcess })
Peer.__index = Peer

function Peer.start()
  return setmetatable(PeerProcess.start("PARLONA_TESTPEER"), Peer)
end

function Peer:event(name, token, sessionId, values)
  self:order(("event %s %s %s %s"):format(name, token, sessionId, cjson.encode(values)))
end

-- The whole response object, e.g. {result = false, reason = {...}}.
function Peer:reply(command, response)
  self:order("reply " .. command .. " " .. cjson.encode(response))
end

-- The default response to every request of that command, followed in the
-- same write by these messages; an event without a token gets the response's
-- result (a login's token) as its own.
function Peer:follow(command, messages)
  self:order("follow " .. command .. " " .. cjson.encode(messages))
end

function Peer:default(command) self:order("default " .. command) end

function Peer:received(command) return cjson.decode(self:command("received " .. command)) end

function Peer:last(command)
  local all = self:received(command)
  return all[#all], #all
end

return Peer
