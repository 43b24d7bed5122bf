-- The service bindings right after a node becomes known: their first call
-- waits for the connection and gets the node's real answer, and a call that
-- can reach no node says so. The node is service_node.py, written from the
-- wire layout alone.
local cjson = require "cjson"
local LinePeer = require "line_peer"

local Node = {}
Node.__index = Node

function Node.start(clusterID)
  local exe = assert(os.getenv("SERVICE_NODE"), "SERVICE_NODE is not set: run the specs through ctest")
  return setmetatable({ peer = LinePeer.start(exe .. " " .. clusterID) }, Node)
end

function Node:port() return self.peer.port end
function Node:reply(command, reply) assert(self.peer:command("reply " .. command .. " " .. cjson.encode(reply)) == "ok") end
function Node:count(command) return tonumber(self.peer:command("count " .. (command or "*"))) end
function Node:deafPort() return tonumber(self.peer:command("deaf"):match("^port (%d+)$")) end
function Node:stop() self.peer:stop() end

local function voicesRequest(port)
  return ('{"type": "google", "serviceAddress": "127.0.0.1", "servicePort": %d, "voices": true}'):format(port)
end

-- Each binding's first call of the process, made at once after its node is
-- added (`connect`: class, its arguments, the address method); the lookups
-- among them give a default on failure, so only the right value shows that
-- they waited.
local FIRST_CALLS = {
  { module = "dialforth", cluster = "dialers", command = "GetCampaignProcessId",
    reply = { result = "OK", processId = "p-17" }, expected = "p-17",
    connect = { "Dialforth", { "dialers", "spec" }, "AddKnownOutboundEngine" },
    call = function(engine) return engine:GetCampaignProcessId("north", "sales@north") end },
  { module = "marketrelay", cluster = "brevant", command = "IsEnabled",
    reply = { result = "OK", value = true }, expected = true,
    connect = { "Marketrelay", { "brevant", "spec" }, "AddKnownBrevantProxy" },
    call = function(relay) return relay:IsEnabled("north") end },
  { module = "deskhand", cluster = "agents", command = "GetAllAgentsStatus",
    reply = { result = "OK", value = { { agent = "ann", VCC = "north", state = "IDLE" } } }, expected = "IDLE",
    connect = { "Deskhand", { "agents" }, "AddKnownAgentService" },
    call = function(desk) return desk:GetAllAgentsStatus()["ann@north"].state end },
  { module = "callrelay", cluster = "telephony", command = "MakeCall",
    reply = { result = "OK", callId = "c-1" }, expected = "c-1",
    connect = { "Callrelay", { "telephony", "spec" }, "AddKnownTelephonyProxy" },
    call = function(relay) return relay:MakeCall({ phone = "600000001" }).callId end },
  { module = "heraldry", cluster = "heralds", command = "SendAgentsNotification",
    reply = { result = "OK", notifiedAgents = { "ann" } }, expected = "ann",
    connect = { "Heraldry", { "heralds", "spec" }, "AddKnownNotificationsService" },
    call = function(herald)
      return herald:SendAgentsNotification('{"vcc": "north", "agents": ["ann"], "notification": {"text": "hi"}}')[1]
    end },
  { module = "pbxlink", cluster = "asterisks", command = "AmiSendConsoleCommand",
    reply = { result = "OK", output = "Asterisk 20.1" }, expected = "Asterisk 20.1",
    connect = { "Pbxlink", { "asterisks", "spec" }, "AddKnownTelephonyProxy" },
    call = function(link) return link:AmiSendConsoleCommand('{"command": "core show version"}').output end },
  { module = "botdesk", cluster = "bots", command = "OpenSession",
    reply = { result = "OK", sessionId = "s-1" }, expected = "s-1",
    connect = { "Botdesk", { "bots", "spec" }, "AddKnownVirtualAgents" },
    call = function(desk) return desk:OpenSession('{"agent": "helpbot"}').sessionId end },
  -- The speech library makes a client per node named in the request.
  { module = "voxlet", cluster = "speech", command = "GetVoices",
    reply = { result = "OK", value = { "alba" } }, expected = "alba",
    connect = { "Voxlet", {} },
    call = function(speech, port) return speech:GetResources(voicesRequest(port)).voices[1] end },
}

local function firstCall(case, port)
  local class, arguments, addKnown = unpack(case.connect)
  local object = require(case.module)[class](unpack(arguments))
  if addKnown then object[addKnown](object, "127.0.0.1", port) end
  return case.call(object, port)
end

describe("a binding's first call after its node is added", function()
  for _, case in ipairs(FIRST_CALLS) do
    it("gets the node's answer and sends once: " .. case.module .. " " .. case.command, function()
      local node = Node.start(case.cluster)
      node:reply(case.command, case.reply)
      local ok, value = pcall(firstCall, case, node:port())
      local sent, all = node:count(case.command), node:count()
      node:stop()
      assert.is_true(ok, tostring(value))
      assert.are.equal(case.expected, value)
      assert.are.equal(1, sent)
      assert.are.equal(1, all)
    end)
  end
end)

-- Each speech node is a new client of the library: a call that finds no node
-- to send to fails with its own text, at once unless a connection is still
-- being tried, and never reaches a node of another cluster.
describe("a call that reaches no node", function()
  local function seconds(fn)
    local start = require("peer_process").now()
    local value = fn()
    return value, require("peer_process").now() - start
  end

  it("says so, apart from a node that does not answer", function()
    local speech = require("voxlet").Voxlet()
    local elsewhere = Node.start("elsewhere")
    local dead = Node.start("speech")
    local deadPort = dead:port()
    dead:stop()
    -- At once: well inside the 5 s time-out; after it: late only as far as a
    -- loaded machine makes it.
    local cases = {
      { "a node of another cluster", elsewhere:port(), 0, 3 },
      { "nobody listening", deadPort, 0, 3 },
      { "a node that never accepts", elsewhere:deafPort(), 4.9, 15 },
    }
    for _, case in ipairs(cases) do
      local name, port, least, most = case[1], case[2], case[3], case[4]
      local reply, took = seconds(function() return speech:GetResources(voicesRequest(port)) end)
      assert.are.same({ result = "CLIENT_ERROR", reason = "GetVoices: no connected service" }, reply, name)
      assert.is_true(took >= least and took < most, name .. " took " .. took)
    end
    assert.are.equal(0, elsewhere:count())
    elsewhere:stop()
  end)
end)
