-- dialforth against the service test peer playing an outbound engine node.
local Peer = require "service_peer"
local class_methods = require "class_methods"
local cjson = require "cjson"

local METHODS = {
  "AddKnownOutboundEngine",
  "ConfigureCassandra",
  "ReleaseNodeResources",
  "CheckNodeResourcesReleased",
  "GetVccCampaignProcesses",
  "GetCampaignProcessId",
  "GetProcessCampaignId",
  "GetCampaignBatches",
  "GetCampaignBatch",
  "StartProcess",
  "AreNodesReady",
  "IsProcessReady",
  "AreAllVccProcessesReady",
  "StopProcess",
  "GetStatusCause",
  "SearchContacts",
  "GetContactResults",
  "GetContacts",
  "GetContact",
  "GetContactByName",
  "GetContactResult",
  "SearchInteractions",
  "GetInteraction",
  "GetContactByAddress",
  "SummaryContacts",
  "SummaryInteractions",
  "CreateBatch",
  "UpdateBatch",
  "DestroyBatch",
  "GetBatchActionStatus",
  "CancelBatchAction",
  "GetRunningBatchActions",
  "StoreContacts",
  "AddContacts",
  "PauseContacts",
  "ResumeContacts",
  "CancelContacts",
  "FinishContacts",
  "RemoveContacts",
  "RecycleContacts",
  "ScheduleContacts",
  "ChangePriorityContacts",
  "SetEngineTypeContacts",
  "SetContactsAgent",
  "ReloadContacts",
  "RescheduleContact",
  "SetContactValues",
  "SetContactSkills",
  "SetContactAddresses",
  "RemoveContactAddress",
  "EnableContactAddress",
  "DisableContactAddress",
  "GetProcessTotalIndicators",
  "GetBatchTotalIndicators",
  "AnalyticsCampaignsList",
  "AnalyticsCampaignDetails",
  "AnalyticsBatchesList",
  "AnalyticsBatchDetails",
  "AnalyticsSkillsList",
  "AnalyticsSkillDetails",
  "AnalyticsTrunkDetails",
  "AnalyticsAccountDidDetails",
  "AnalyticsCapabilitiesDetails",
  "GetAvailableChannels",
  "SetManualRateAvailableAgents",
}

-- Every method but the address, table and lookup methods sends its JSON request.
local NOT_JSON = {
  AddKnownOutboundEngine = true, ConfigureCassandra = true, GetVccCampaignProcesses = true,
  GetCampaignProcessId = true, GetProcessCampaignId = true, GetCampaignBatches = true,
  GetCampaignBatch = true, AreNodesReady = true,
}

local peer, dialforth, engine

-- Zero bytes made visible, for messages.
local function shown(text) return (text:gsub("%z", "\\0")) end

setup(function()
  peer = Peer.start("dialers")
  dialforth = require "dialforth"
  engine = dialforth.Dialforth("dialers", "spec")
  engine:AddKnownOutboundEngine("127.0.0.1", peer.port)  -- a number: passed as its text
  Peer.eventually(function() return engine:AreNodesReady().result == "OK" end, 60)
end)

teardown(function() peer:stop() end)

describe("the Dialforth class", function()
  it("has exactly the 65 methods", function()
    local names = class_methods(dialforth.Dialforth)
    local expected = { unpack(METHODS) }
    table.sort(expected)
    assert.are.same(expected, names)
    assert.are.equal(65, #METHODS)
  end)

  it("shares one client among its objects, whatever later ones are given", function()
    local other = dialforth.Dialforth("elsewhere", "other origin")
    assert.are.equal("OK", other:StartProcess("{}").result)
    assert.are.equal("spec", (peer:last("StartProcess")).origin)
  end)
end)

describe("JSON methods", function()
  it("send the request as the command of their name and give the reply as a table", function()
    for i, name in ipairs(METHODS) do
      if not NOT_JSON[name] then
        local request = { method = name, n = i, list = { 1, 2.5, "three" }, nested = { flag = true } }
        local reply = { result = "OK", answer = { name = name, rows = { { id = i } } } }
        peer:reply(name, reply)
        assert.are.same(reply, engine[name](engine, cjson.encode(request)), name)
        local seen = peer:last(name)
        assert.are.same({ command = name, origin = "spec", arguments = request }, seen, name)
        peer:default(name)
      end
    end
  end)

  it("AreNodesReady sends no request and ignores its arguments", function()
    peer:reply("AreNodesReady", { result = "OK", ready = true })
    assert.are.same({ result = "OK", ready = true }, engine:AreNodesReady("{not json", 5))
    assert.are.same({}, (peer:last("AreNodesReady")).arguments)
    peer:default("AreNodesReady")
  end)

  it("pass a service error reply through as it came", function()
    peer:error("StopProcess", "NOT_FOUND", "no process p-9")
    assert.are.same({ result = "NOT_FOUND", reason = "no process p-9" }, engine:StopProcess('{"processId": "p-9"}'))
    peer:default("StopProcess")
  end)

  it("give CLIENT_ERROR when the engine garbles, answers no object or stays silent", function()
    local cases = {
      { "garbage", "SearchContacts: the reply is no JSON: " },
      { "reply", "SearchContacts: the reply is no JSON object", "[1, 2]" },
      { "silence", "SearchContacts: no reply from the service" },
    }
    for _, case in ipairs(cases) do
      local verb, reason, text = case[1], case[2], case[3]
      if verb == "reply" then peer:reply("SearchContacts", text) else peer[verb](peer, "SearchContacts") end
      local reply = engine:SearchContacts('{"vcc": "north"}')
      assert.are.equal("CLIENT_ERROR", reply.result, verb)
      assert.are.equal(reason, reply.reason:sub(1, #reason), verb)
      local members = 0
      for _ in pairs(reply) do members = members + 1 end
      assert.are.equal(2, members)
    end
    peer:default("SearchContacts")
  end)

  it("keep texts whole both ways and refuse a text with a zero byte", function()
    peer:reply("GetContact", '{"result": "OK", "name": "a\\u0000b"}')
    local reply = engine:GetContact('{"id": "x\\u0000y"}')
    assert.are.equal("a\0b", reply.name)
    assert.are.equal("x\0y", (peer:last("GetContact")).arguments.id)
    local _, count = peer:last("GetContact")
    local ok, message = pcall(engine.GetContact, engine, '{"id": 1}\0{"id": 2}')
    assert.is_false(ok)
    assert.matches("zero byte outside a string", message)
    assert.are.equal(count, select(2, peer:last("GetContact")))
    peer:default("GetContact")
  end)
end)

describe("the lookups", function()
  it("give the engine's answer and send their texts as arguments", function()
    peer:reply("GetCampaignProcessId", { result = "OK", processId = "p\0-7" })
    peer:reply("GetProcessCampaignId", { result = "OK", campaignId = "sales@north" })
    peer:reply("GetVccCampaignProcesses", { result = "OK", processes = { { id = "p-7" } } })
    peer:reply("GetCampaignBatches", { result = "OK", batches = { { id = "b1" }, { id = "b2" } } })
    peer:reply("GetCampaignBatch", { result = "OK", batch = { id = "b1", size = 20 } })
    assert.are.equal("p\0-7", engine:GetCampaignProcessId("north\0x", "sales@north"))
    assert.are.same({ vcc = "north\0x", campaign = "sales@north" }, (peer:last("GetCampaignProcessId")).arguments)
    assert.are.equal("sales@north", engine:GetProcessCampaignId("north", "p-7"))
    assert.are.same({ vcc = "north", processId = "p-7" }, (peer:last("GetProcessCampaignId")).arguments)
    assert.are.same({ { id = "p-7" } }, engine:GetVccCampaignProcesses("north"))
    assert.are.same({ { id = "b1" }, { id = "b2" } }, engine:GetCampaignBatches("north", "sales@north"))
    assert.are.same({ id = "b1", size = 20 }, engine:GetCampaignBatch("north", "sales@north", 1))
    assert.are.same({ vcc = "north", campaign = "sales@north", batchId = "1" },
      (peer:last("GetCampaignBatch")).arguments)
  end)

  it("give their defaults when the engine refuses or garbles", function()
    for _, fault in ipairs({ "error", "garbage" }) do
      for _, name in ipairs({ "GetCampaignProcessId", "GetProcessCampaignId", "GetVccCampaignProcesses",
                              "GetCampaignBatches", "GetCampaignBatch" }) do
        if fault == "error" then peer:error(name, "NOT_FOUND", "unknown campaign") else peer:garbage(name) end
      end
      assert.are.equal("", engine:GetCampaignProcessId("north", "gone@north"), fault)
      assert.are.equal("", engine:GetProcessCampaignId("north", "p-0"), fault)
      assert.is_nil(engine:GetVccCampaignProcesses("north"), fault)
      assert.are.same({}, engine:GetCampaignBatches("north", "gone@north"), fault)
      assert.is_nil(engine:GetCampaignBatch("north", "gone@north", "b1"), fault)
    end
  end)
end)

describe("settings", function()
  it("ConfigureCassandra takes a list of nodes and raises the client's refusal", function()
    engine:ConfigureCassandra({ { host = "10.0.0.5", port = 9160 } })
    engine:ConfigureCassandra({})
    local ok, message = pcall(engine.ConfigureCassandra, engine, { { host = "10.0.0.5" } })
    assert.is_false(ok)
    assert.matches('ConfigureCassandra: a node needs a "host" text and a "port" number', message, 1, true)
  end)

  it("AddKnownOutboundEngine raises the client's refusal of a bad port", function()
    local ok, message = pcall(engine.AddKnownOutboundEngine, engine, "127.0.0.1", "http")
    assert.is_false(ok)
    assert.are.equal("AddKnownOutboundEngine: invalid address '127.0.0.1:http'", message)
  end)
end)

describe("bad input", function()
  it("raises Lua's argument errors and the parser's message before the engine is asked", function()
    local before = #peer:received("StartProcess") + #peer:received("GetCampaignBatch")
    local cases = {
      { function() local r = engine:StartProcess() return r end, "bad argument #1 to 'StartProcess' (string expected, got no value)" },
      { function() local r = engine:StartProcess({}) return r end, "bad argument #1 to 'StartProcess' (string expected, got table)" },
      { function() local r = engine:GetCampaignBatch("north", "c") return r end, "bad argument #3 to 'GetCampaignBatch' (string expected, got no value)" },
      { function() local r = engine:ConfigureCassandra("nodes") return r end, "bad argument #1 to 'ConfigureCassandra' (table expected, got string)" },
      { function() local r = engine:AddKnownOutboundEngine("127.0.0.1") return r end, "bad argument #2 to 'AddKnownOutboundEngine' (string expected, got no value)" },
      { function() local r = engine:StartProcess('{"vcc": ') return r end, "JSON parse error at offset 8" },
      { function() local r = engine.StartProcess(nil, "{}") return r end, "Dialforth expected, got nil" },
      { function() local r = dialforth.Dialforth("dialers") return r end, "bad argument #2 to 'Dialforth' (string expected, got no value)" },
    }
    for _, case in ipairs(cases) do
      local ok, message = pcall(case[1])
      assert.is_false(ok)
      assert.is_truthy(shown(message):find(case[2], 1, true), shown(message))
    end
    assert.are.equal(before, #peer:received("StartProcess") + #peer:received("GetCampaignBatch"))
  end)
end)
