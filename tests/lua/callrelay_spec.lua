-- callrelay against the service test peer playing a telephony proxy node.
local Peer = require "service_peer"
local class_methods = require "class_methods"
local cjson = require "cjson"

local METHODS = {
  "SetClientAddress", "AddKnownTelephonyProxy", "ConfigureCassandra", "ConfigureTimeClient",
  "ValidatePhone", "DialingNumber", "GetOutboundInfo", "MakeCallToPackages", "MakeCall",
  "ResetFailsMonitor", "ReleaseNodeResources", "CheckNodeResourcesReleased",
}
local TABLE_REQUESTS = { "ValidatePhone", "DialingNumber", "GetOutboundInfo", "MakeCallToPackages", "MakeCall", "ResetFailsMonitor" }
local TEXT_REQUESTS = { "ReleaseNodeResources", "CheckNodeResourcesReleased" }

local peer, callrelay, relay

setup(function()
  peer = Peer.start("telephony")
  callrelay = require "callrelay"
  relay = callrelay.Callrelay("telephony", "spec")
  relay:AddKnownTelephonyProxy("127.0.0.1", peer.port)  -- a number: passed as its text
  Peer.eventually(function() return relay:ValidatePhone({}).result == "OK" end, 60)
end)

teardown(function() peer:stop() end)

describe("the Callrelay class", function()
  it("has exactly the 12 methods", function()
    local names = class_methods(callrelay.Callrelay)
    local expected = { unpack(METHODS) }
    table.sort(expected)
    assert.are.same(expected, names)
  end)

  it("shares one client among its objects, whatever later ones are given", function()
    local other = callrelay.Callrelay("elsewhere", "other origin")
    assert.are.equal("OK", other:DialingNumber({ phone = "600" }).result)
    assert.are.equal("spec", (peer:last("DialingNumber")).origin)
  end)
end)

describe("the call methods", function()
  it("send their Lua table as the command of their name and give the reply as a table", function()
    for i, name in ipairs(TABLE_REQUESTS) do
      local request = { phone = "+34 600 000 00" .. i, n = i, ratio = 2.5, list = { 1, "two" }, nested = { flag = true } }
      local reply = { result = "OK", answer = { name = name, rows = { { id = i } } } }
      peer:reply(name, reply)
      assert.are.same(reply, relay[name](relay, request), name)
      assert.are.same({ command = name, origin = "spec", arguments = request }, peer:last(name), name)
      peer:default(name)
    end
  end)

  it("give FAIL when the proxy garbles, answers no object or refuses a call", function()
    local cases = {
      { "garbage", "FAIL", "MakeCall: the reply is no JSON: " },
      { "reply", "FAIL", "MakeCall: the reply is no JSON object", "[1, 2]" },
      { "error", "BUSY", "trunk full" },
    }
    for _, case in ipairs(cases) do
      local verb, result, reason, text = case[1], case[2], case[3], case[4]
      if verb == "reply" then peer:reply("MakeCall", text)
      elseif verb == "error" then peer:error("MakeCall", result, reason)
      else peer:garbage("MakeCall") end
      local reply = relay:MakeCall({ phone = "600" })
      assert.are.equal(result, reply.result, verb)
      assert.are.equal(reason, reply.reason:sub(1, #reason), verb)
    end
    peer:default("MakeCall")
  end)

  it("place calls with this node's address unless the request names one", function()
    relay:SetClientAddress("10.0.0.7")
    relay:MakeCall({ phone = "600" })
    assert.are.same({ phone = "600", clientAddress = "10.0.0.7" }, (peer:last("MakeCall")).arguments)
    relay:MakeCallToPackages({ packages = { "p1" }, clientAddress = "10.9.9.9" })
    assert.are.same({ packages = { "p1" }, clientAddress = "10.9.9.9" }, (peer:last("MakeCallToPackages")).arguments)
    relay:ValidatePhone({ phone = "600" })
    assert.are.same({ phone = "600" }, (peer:last("ValidatePhone")).arguments)
  end)

  it("raise a Lua error for a table they cannot convert and never ask the proxy", function()
    local before = #peer:received("ValidatePhone")
    local cyclic = { phone = "600" }
    cyclic.self = cyclic
    local ok, message = pcall(relay.ValidatePhone, relay, cyclic)
    assert.is_false(ok)
    assert.matches("the table contains itself", message, 1, true)
    local failing = setmetatable({}, { __index = function() error("no such field") end })
    ok, message = pcall(relay.ValidatePhone, relay, failing)
    assert.is_false(ok)
    assert.matches("no such field", message)
    assert.are.equal(before, #peer:received("ValidatePhone"))
  end)
end)

describe("the node methods", function()
  it("send their JSON text and give the reply as a table", function()
    for _, name in ipairs(TEXT_REQUESTS) do
      peer:reply(name, { result = "OK", released = true })
      assert.are.same({ result = "OK", released = true }, relay[name](relay, '{"node": "n1"}'), name)
      assert.are.same({ node = "n1" }, (peer:last(name)).arguments, name)
      peer:default(name)
    end
  end)

  it("give CLIENT_ERROR when the proxy stays silent", function()
    peer:silence("ReleaseNodeResources")
    assert.are.same({ result = "CLIENT_ERROR", reason = "ReleaseNodeResources: no reply from the service" },
      relay:ReleaseNodeResources('{"node": "n1"}'))
    peer:default("ReleaseNodeResources")
  end)
end)

describe("settings", function()
  it("take lists of nodes and raise the client's refusal", function()
    relay:ConfigureTimeClient({ { host = "t1", port = 9001 }, { host = "t2", port = 9002 }, { host = "t3", port = 9003 } })
    relay:ConfigureCassandra({})
    local ok, message = pcall(relay.ConfigureCassandra, relay, { { host = "10.0.0.5" } })
    assert.is_false(ok)
    assert.matches('ConfigureCassandra: a node needs a "host" text and a "port" number', message, 1, true)
  end)

  it("raise the client's refusal of an address", function()
    local cases = {
      { function() relay:AddKnownTelephonyProxy("127.0.0.1", "sip") end, "AddKnownTelephonyProxy: invalid address '127.0.0.1:sip'" },
      { function() relay:SetClientAddress("") end, "SetClientAddress: the address is empty" },
    }
    for _, case in ipairs(cases) do
      local ok, message = pcall(case[1])
      assert.is_false(ok)
      assert.are.equal(case[2], message)
    end
  end)
end)

describe("bad input", function()
  it("raises Lua's argument errors and the parser's message before the proxy is asked", function()
    local before = #peer:received("MakeCall") + #peer:received("CheckNodeResourcesReleased")
    local cases = {
      { function() local r = relay:MakeCall() return r end, "bad argument #1 to 'MakeCall' (table expected, got no value)" },
      { function() local r = relay:MakeCall('{"phone": "600"}') return r end, "bad argument #1 to 'MakeCall' (table expected, got string)" },
      { function() local r = relay:CheckNodeResourcesReleased({}) return r end, "bad argument #1 to 'CheckNodeResourcesReleased' (string expected, got table)" },
      { function() local r = relay:CheckNodeResourcesReleased('{"node": ') return r end, "JSON parse error at offset 9" },
      { function() relay:ConfigureTimeClient("t1:9001") end, "bad argument #1 to 'ConfigureTimeClient' (table expected, got string)" },
      { function() relay:AddKnownTelephonyProxy("127.0.0.1") end, "bad argument #2 to 'AddKnownTelephonyProxy' (string expected, got no value)" },
      { function() relay:SetClientAddress() end, "bad argument #1 to 'SetClientAddress' (string expected, got no value)" },
      { function() local r = relay.MakeCall(nil, {}) return r end, "Callrelay expected, got nil" },
      { function() local r = callrelay.Callrelay("telephony") return r end, "bad argument #2 to 'Callrelay' (string expected, got no value)" },
    }
    for _, case in ipairs(cases) do
      local ok, message = pcall(case[1])
      assert.is_false(ok)
      assert.is_truthy(message:find(case[2], 1, true), message)
    end
    assert.are.equal(before, #peer:received("MakeCall") + #peer:received("CheckNodeResourcesReleased"))
  end)
end)
