-- marketrelay against the service test peer playing a Brevant proxy node.
local Peer = require "service_peer"
local class_methods = require "class_methods"

local peer, marketrelay, relay

local function pack(...) return { n = select("#", ...), ... } end

setup(function()
  peer = Peer.start("brevant")
  marketrelay = require "marketrelay"
  relay = marketrelay.Marketrelay("brevant", "spec")
  relay:AddKnownBrevantProxy("127.0.0.1", peer.port) -- a number: passed as its text
  Peer.eventually(function() return select(2, relay:GetAsteriskIp("north")) == nil end, 60)
end)

teardown(function() peer:stop() end)

-- method, Lua arguments, the arguments the peer saw, the reply's "value", the
-- Lua results, and whether a failure is "false and text" (else bare false).
local CASES = {
  { "IsEnabled", { "north" }, { vcc = "north" }, true, { true }, false },
  { "GetSupervisorData", { "north" }, { vcc = "north" }, { supervisors = { "ann", "bob" } },
    { { supervisors = { "ann", "bob" } } }, true },
  { "GetWebhandlerInfo", { "north" }, { vcc = "north" }, { url = "https://wh" }, { { url = "https://wh" } }, true },
  { "GetAsteriskIp", { "north" }, { vcc = "north" }, "10.0.0.9", { "10.0.0.9" }, true },
  { "GetLoginDate", { "north", "ann" }, { vcc = "north", agentId = "ann" }, 1700000000.5, { 1700000000.5 }, true },
  { "ChangeAgentState", { "north", "ann", 3 }, { vcc = "north", agentId = "ann", stateId = "3" }, 1700000001,
    { 1700000001 }, true },
  { "LogoutAgent", { "north", "ann" }, { vcc = "north", agentId = "ann" }, 1700000002, { 1700000002 }, true },
  { "AreSameState", { "north", "busy", "away" }, { vcc = "north", stateOne = "busy", stateTwo = "away" }, false,
    { false }, true },
  { "LoginAgentFromToken", { "north", "ann", "tok" },
    { vcc = "north", agentId = "ann", token = "tok", clientAddress = "" }, nil, { true }, true },
  { "AuthenticateUser", { "north", "ann", "s3cret" },
    { vcc = "north", userId = "ann", password = "s3cret", clientAddress = "" }, { name = "Ann" },
    { { name = "Ann" } }, true },
  { "DoPost", { "north", "/x", "{}", "application/json", "key-1" },
    { vcc = "north", path = "/x", body = "{}", contentType = "application/json", serverRequestKey = "key-1" },
    "posted", { "posted" }, true },
  { "DoGet", { "north", "/y", "key-2" }, { vcc = "north", path = "/y", serverRequestKey = "key-2" }, "got",
    { "got" }, true },
  { "AddTimelineEvent", { "t1", "ann", "north", "login" }, { timeline = "t1", agent = "ann", vcc = "north",
    event = "login" }, true, { true }, false },
  { "NewIncomingFromPackage", { "i1", "p1", "k1", "555", "sales", "north", "666", "Zoe", "tr1", "91", "34", "call",
    "2026-01-01" }, { interactionId = "i1", processId = "p1", packageId = "k1", dnis = "555", campaign = "sales",
    vcc = "north", callerId = "666", contactName = "Zoe", trunkId = "tr1", trunkAreaCode = "91",
    trunkCountryCode = "34", type = "call", startTime = "2026-01-01" }, true, { true }, false },
  { "UpdateInteraction", { "i1", "sales", "north", "closed", "17", "ann" }, { interactionId = "i1",
    campaign = "sales", vcc = "north", state = "closed", timeStamp = "17", agent = "ann" }, true, { true }, false },
}

describe("the Marketrelay class", function()
  it("has exactly the 17 methods", function()
    local names = class_methods(marketrelay.Marketrelay)
    local expected = { "SetClientAddress", "AddKnownBrevantProxy" }
    for _, case in ipairs(CASES) do expected[#expected + 1] = case[1] end
    table.sort(expected)
    assert.are.same(expected, names)
  end)

  it("shares one client among its objects, whatever later ones are given", function()
    local other = marketrelay.Marketrelay("elsewhere", "other origin")
    assert.is_true(other:IsEnabled("north") ~= nil)
    assert.are.equal("spec", (peer:last("IsEnabled")).origin)
  end)
end)

describe("typed methods", function()
  it("send their texts in order and give the typed answer", function()
    for _, case in ipairs(CASES) do
      local name, arguments, seen, value, results = case[1], case[2], case[3], case[4], case[5]
      peer:reply(name, { result = "OK", value = value })
      assert.are.same(pack(unpack(results)), pack(relay[name](relay, unpack(arguments))), name)
      local request = peer:last(name)
      assert.are.same({ command = name, origin = "spec", arguments = seen }, request, name)
      peer:default(name)
    end
  end)

  it("answer a refusal, a reply that is no object and a malformed answer by their failure form", function()
    local faults = {
      { function(name) peer:error(name, "DENIED", "not for you") end, ": not for you" },
      { function(name) peer:reply(name, "[1, 2]") end, ": the reply is no JSON object" },
      { function(name) peer:reply(name, { result = "OK", value = { 1 } }) end, ": malformed reply", typedOnly = true },
    }
    for _, case in ipairs(CASES) do
      local name, arguments, value, textual = case[1], case[2], case[4], case[6]
      local typed = value ~= nil and type(value) ~= "table" -- JSON answers take any value
      for _, fault in ipairs(faults) do
        if typed or not fault.typedOnly then
          fault[1](name)
          local expected = textual and pack(false, name .. fault[2]) or pack(false)
          assert.are.same(expected, pack(relay[name](relay, unpack(arguments))), name)
          peer:default(name)
        end
      end
    end
  end)

  it("answer a silent proxy: false and text, or bare false", function()
    peer:silence("GetLoginDate")
    peer:silence("UpdateInteraction")
    assert.are.same(pack(false, "GetLoginDate: no reply from the service"), pack(relay:GetLoginDate("north", "ann")))
    assert.are.same(pack(false), pack(relay:UpdateInteraction("i1", "sales", "north", "closed", "17", "ann")))
    peer:default("GetLoginDate")
    peer:default("UpdateInteraction")
  end)

  it("DoGet and DoPost send an empty serverRequestKey when it is absent or nil, and refuse a table", function()
    assert.are.equal("", relay:DoGet("north", "/a") and (peer:last("DoGet")).arguments.serverRequestKey)
    assert.are.equal("", relay:DoGet("north", "/a", nil) and (peer:last("DoGet")).arguments.serverRequestKey)
    assert.are.equal("", relay:DoPost("north", "/a", "b", "text/plain") and
      (peer:last("DoPost")).arguments.serverRequestKey)
    local _, count = peer:last("DoGet")
    local ok, message = pcall(function() local r = relay:DoGet("north", "/a", {}) return r end)
    assert.is_false(ok)
    assert.matches("bad argument #3 to 'DoGet' (string expected, got table)", message, 1, true)
    assert.are.equal(count, select(2, peer:last("DoGet")))
  end)

  it("keep every byte of a body and of a text answer", function()
    peer:reply("DoPost", '{"result": "OK", "value": "x\\u0000y"}')
    assert.are.equal("x\0y", relay:DoPost("north", "/p", "a\0b", "application/octet-stream"))
    assert.are.equal("a\0b", (peer:last("DoPost")).arguments.body)
    peer:default("DoPost")
  end)

  it("never show the password of AuthenticateUser in a failure", function()
    peer:error("AuthenticateUser", "DENIED", "wrong password s3cret for ann")
    assert.are.same(pack(false, "AuthenticateUser: wrong password *** for ann"),
      pack(relay:AuthenticateUser("north", "ann", "s3cret")))
    peer:default("AuthenticateUser")
  end)

  it("send the address given to SetClientAddress with logins", function()
    relay:SetClientAddress("10.1.1.1")
    assert.is_true(relay:LoginAgentFromToken("north", "ann", "tok"))
    assert.are.equal("10.1.1.1", (peer:last("LoginAgentFromToken")).arguments.clientAddress)
    relay:SetClientAddress("")
  end)
end)

describe("bad input", function()
  it("raises Lua's argument errors before the proxy is asked", function()
    local _, before = peer:last("NewIncomingFromPackage")
    local cases = {
      { function() local r = relay:NewIncomingFromPackage("1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12") return r end,
        "bad argument #13 to 'NewIncomingFromPackage' (string expected, got no value)" },
      { function() local r = relay:IsEnabled({}) return r end, "bad argument #1 to 'IsEnabled' (string expected, got table)" },
      { function() local r = relay:AddKnownBrevantProxy("127.0.0.1", "http") return r end,
        "AddKnownBrevantProxy: invalid address '127.0.0.1:http'" },
      { function() local r = relay.IsEnabled(nil, "north") return r end, "Marketrelay expected, got nil" },
      { function() local r = marketrelay.Marketrelay("brevant") return r end,
        "bad argument #2 to 'Marketrelay' (string expected, got no value)" },
    }
    for _, case in ipairs(cases) do
      local ok, message = pcall(case[1])
      assert.is_false(ok)
      assert.is_truthy(message:find(case[2], 1, true), message)
    end
    assert.are.equal(before, select(2, peer:last("NewIncomingFromPackage")))
  end)
end)
