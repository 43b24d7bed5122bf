-- Drives the HTTP test peer (http_testpeer), a recording HTTP server, for
-- the specs of the HTTP bindings.
local cjson = require "cjson"
local PeerProcess = require "peer_process"

local Peer = setmetatable({}, { __index = PeerProcess })
Peer.__index = Peer

function Peer.start() return setmetatable(PeerProcess.start("HTTP_TESTPEER"), Peer) end

function Peer:url(path) return ("http://127.0.0.1:%d%s"):format(self.port, path) end

-- The last request: {method, target, headers (lower-case names), body}.
function Peer:last() return cjson.decode(self:command("last")) end
function Peer:count() return tonumber(self:command("count")) end

return Peer
