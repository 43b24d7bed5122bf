-- deskhand against the service test peer playing an agent service node.
-- One row per method: the Lua arguments, the "arguments" the peer saw, the
-- scripted reply and the Lua results.
local Peer = require "service_peer"
local class_methods = require "class_methods"
local cjson = require "cjson"

local null = cjson.null
local peer, deskhand, desk

local function pack(...) return { n = select("#", ...), ... } end

-- A function that calls the method with method syntax, so that argument
-- errors name it and count positions without the object.
local function caller(method)
  return assert(loadstring("local desk = ... return function(...) local r = desk:" .. method .. "(...) return r end"))(desk)
end

local function OK(value, more)
  local reply = { result = "OK", value = value }
  for k, v in pairs(more or {}) do reply[k] = v end
  return reply
end

local ann = {
  agent = "ann", VCC = "north", description = "desk 7", defaultCampaign = "sales", state = "IDLE",
  lastLoginTime = 1700000000.5, lastStatusChangeTime = 12,
  campaigns = { sales = true, support = false },
  addresses = { CALL = { address = "1001", resourceAddress = "sip:1001@pbx", active = true } },
  interactions = {
    { interactionID = "i1", interactionType = "CALL", assignmentTime = 5, address = "1001", campaign = "sales", inWrapup = false },
    { interactionID = "i1", interactionType = "CALL", assignmentTime = 6, address = "1002", campaign = "sales", inWrapup = true },
  },
}
local annLater = { agent = "ann", VCC = "north", state = "BUSY" }
local annTable = {
  agentID = "ann", VCC = "north", description = "", defaultCampaign = "", state = "BUSY",
  lastLoginTime = 0, lastStatusChangeTime = 0, campaigns = {}, addresses = {}, interactions = {},
}
local annFirstTable = {
  agentID = "ann", VCC = "north", description = "desk 7", defaultCampaign = "sales", state = "IDLE",
  lastLoginTime = 1700000000.5, lastStatusChangeTime = 12,
  campaigns = { sales = true, support = false },
  addresses = { CALL = { address = "1001", resourceAddress = "sip:1001@pbx", active = true } },
  interactions = { i1 = { type = "CALL", assignmentTime = 6, address = "1002", campaign = "sales", inWrapup = true } },
}

local requestArguments = {
  "any", "sales", "north", "CALL", "i1", 5, true, { "bob", "cid" }, 1, {}, nil, true, false, "inbound", true, 1000.5, "20",
}
local function requestSeen(account, level)
  return {
    agentCriteria = "any", campaign = "sales", VCC = "north", interactionType = "CALL", interactionID = "i1",
    account_id = account, priority = 5, subscribeOnFail = true, agentList = { "bob", "cid" }, onlyFromList = true,
    preferredAgents = {}, reserved0 = "", ignoreBreak = false, ignorePermissions = false, acd = true,
    forceAssignment = false, attention_level_id = level, initiative = "inbound", wrapup = true,
    overrideCreationDate = 1000.5, overrideTimestamp = 20, reserved1 = "", reserved2 = "", reserved3 = "",
  }
end
local function with(list, ...)
  local copy = { unpack(list, 1, 17) }
  for i = 1, select("#", ...) do copy[17 + i] = select(i, ...) end
  return copy
end

local ROWS = {
  { "SetClientAddress", { "10.1.1.1" }, nil, nil, {} },
  { "AgentLogin", { "s1", "ann", "north" }, { sessionId = "s1", agent = "ann", VCC = "north", clientAddress = "10.1.1.1" }, OK("token-1"), { "token-1" } },
  { "ReleaseNodeResources", { '{"node": "n1"}' }, { node = "n1" }, { result = "OK", released = true }, { { result = "OK", released = true } } },
  { "CheckNodeResourcesReleased", { '{"node": "n1"}' }, { node = "n1" }, { result = "NO", reason = "busy" }, { { result = "NO", reason = "busy" } } },
  { "GetAvailableSlots", { '{"vcc": "north"}' }, { vcc = "north" }, { result = "OK", slots = 3 }, { { result = "OK", slots = 3 } } },
  { "GetWaitingInfo", { '{"q": [1]}' }, { q = { 1 } }, { result = "OK", waiting = 2 }, { { result = "OK", waiting = 2 } } },
  { "DeleteCampaign", { "sales", "north" }, { campaign = "sales", VCC = "north" }, OK(true), { true } },
  { "StrikeAgent", { "ann", "north", "late" }, { agent = "ann", VCC = "north", message = "late" }, OK(false), { false } },
  { "ResetAgentStrikes", { "ann", "north" }, { agent = "ann", VCC = "north" }, OK(), {} },
  { "SetAgentAddress", { "ann", "north", "CALL", "1001", "sip:1001" },
    { agent = "ann", VCC = "north", interactionType = "CALL", address = "1001", resourceAddress = "sip:1001" }, OK(true), { true } },
  { "ActivateAgentAddress", { "ann", "north", "CALL" }, { agent = "ann", VCC = "north", interactionType = "CALL" }, OK(true), { true } },
  { "AssignAgentAddress", { "ann", "north", "CALL" }, { agent = "ann", VCC = "north", interactionType = "CALL" },
    OK({ status = "OK", address = "1001", reason = "x" }), { "1001" } },
  { "AssignAgentAddress", { "ann", "north", "CALL" }, nil, OK({ status = "ok", reason = "busy" }), { false, "busy" } },
  { "AssignAgentAddress", { "ann", "north", "CALL" }, nil, '{"result": "OK", "value": {}}', { false, "" } },
  { "ChangeAgentState", { "s1", "ann", "north", "BREAK" }, { sessionId = "s1", agent = "ann", VCC = "north", status = "BREAK" }, OK(true), { true } },
  { "GetAgentsToPassInteraction", { "i1", "CALL", "sales", "north", "42" },
    { interactionID = "i1", interactionType = "CALL", campaignID = "sales", VCC = "north", exclude_agent = "42" },
    OK({ { agent = "bob", available = 2 }, { agent = "cid", available = 0 } }),
    { { { agent = "bob", available = 2 }, { agent = "cid", available = 0 } } } },
  { "GetAgentsToPassInteraction", { "i1", "CALL", "sales", "north", 42 },
    { interactionID = "i1", interactionType = "CALL", campaignID = "sales", VCC = "north" }, OK(), { {} } },
  { "GetAllAgentsStatus", {}, {}, OK({ ann, { agent = "bob", VCC = "south" }, annLater }),
    { { ["ann@north"] = annTable, ["bob@south"] = { agentID = "bob", VCC = "south", description = "", defaultCampaign = "",
      state = "", lastLoginTime = 0, lastStatusChangeTime = 0, campaigns = {}, addresses = {}, interactions = {} } } } },
  { "GetAgentsStatus", { "north", { "ann", "bob" } }, { vccId = "north", agents = { "ann", "bob" } }, OK({ ann }),
    { { ["ann@north"] = annFirstTable } } },
  { "GetAgentsStatus", { "north", {} }, { vccId = "north", agents = {} }, '{"result": "OK", "value": []}', { {} } },
  { "GetAgentByAddress", { "CALL", "sip:1001", "1001" }, { interactionType = "CALL", resourceAddress = "sip:1001", address = "1001" },
    OK(nil, { found = true, agent = "ann", VCC = "north" }), { "ann", "north" } },
  { "GetAgentByAddress", { "CALL", "sip:9", "9" }, nil, OK(nil, { found = false }), {} },
  { "AddAgentToCampaign", { "ann", "sales", "north", "agent" }, { agent = "ann", campaign = "sales", VCC = "north", role = "agent" }, OK(), {} },
  { "RemoveAgentFromCampaign", { "ann", "sales", "north" }, { agent = "ann", campaign = "sales", VCC = "north" }, OK(), {} },
  { "AgentLogout", { "s1", "ann", "north", nil, "kick" }, { sessionId = "s1", agent = "ann", VCC = "north", forced = false, kickout = "kick" }, OK(true), { true } },
  { "RequestAgent", with(requestArguments, "acc", "l1"), requestSeen("acc", "l1"), OK("r-1"), { "r-1" } },
  { "RequestAgent", with(requestArguments), requestSeen("", ""), OK("r-2"), { "r-2" } },
  { "ReserveAgent", { "ann", "sales", "north", "CALL", "i1", "inbound", 1, "ignored", 10, 20, "acc", "l1" },
    { required_agent = "ann", campaign = "sales", VCC = "north", interaction_type = "CALL", interaction_id = "i1", account_id = "acc",
      attention_level_id = "l1", initiative = "inbound", wrapup = true, ignorePermissions = false, overrideCreationDate = 10,
      overrideTimestamp = 20, data = null }, OK("r-3"), { "r-3" } },
  { "GetRequestInfo", { "r-1" }, { requestId = "r-1" },
    OK(nil, { priority = 3, estimatedWaitTime = 12.5, waitTimeVariance = 1.5, queuePosition = 4 }), { 3, 12.5, 1.5, 4 } },
  { "RequestStatus", { "r-1" }, { requestId = "r-1" }, OK("ASSIGNED", { agent = "ann", address = "1001" }),
    { "ASSIGNED", "ann", "", "1001", "" }, "GetRequestStatus" },
  { "SetAssignedRequestInWrapup", { "ann", "north", "i1", "yes" },
    { agent = "ann", VCC = "north", interactionID = "i1", inWrapup = true, overrideTimestamp = 0 }, OK(true), {} },
  { "CancelRequestById", { "r-1" }, { requestId = "r-1", data = null }, OK(false), {} },
  { "CancelRequestsByInteraction", { "i1" }, { interactionID = "i1" }, OK(true), {} },
  { "CancelRequestByAssignedInteraction", { "ann", "north", "i1", "12.5" },
    { agent = "ann", VCC = "north", interactionID = "i1", overrideTimestamp = 12.5 }, OK(true), {} },
  { "FinishAssignedRequest", { "ann", "north", "i1" }, { agent = "ann", VCC = "north", interactionID = "i1", overrideTimestamp = 0 }, OK(true), {} },
  { "ChangeRequestPriority", { "r-1", "7" }, { requestId = "r-1", newPriority = 7 }, OK(), {} },
  { "FinishAssignedRequestAndStartNew", { "ann", "north", "i1", "i2", nil, 5 },
    { agent = "ann", VCC = "north", oldInteractionID = "i1", newInteractionID = "i2", overrideCreationDate = 0, overrideTimestamp = 5 },
    OK(true), { true } },
  { "IsAgentLoggedIn", { "ann", "north" }, { agent = "ann", VCC = "north" }, OK(true), { true } },
  { "AgentsLoggedInCampaign", { "sales", "north" }, { campaign = "sales", VCC = "north" }, OK({ "ann", "bob" }), { { "ann", "bob" } } },
  { "AgentsLoggedInCampaign", { "empty", "north" }, nil, '{"result": "OK", "value": []}', { {} } },
  { "GetWaitingRequestsSummary", {}, {},
    OK({ ["sales@north"] = { queued = 3, oldestRequest = 10, queuedByType = { CALL = 2, MAIL = 1 }, oldestRequestByType = { CALL = 11, CHAT = 4 } } }),
    { { ["sales@north"] = { queued = 3, oldestRequest = 10, byType = { CALL = { queued = 2, oldestRequest = 11 }, MAIL = { queued = 1, oldestRequest = 0 } } } } } },
  { "CanTakeInteraction", { "ann", "north", "CALL", "i1", "sales" },
    { agent = "ann", VCC = "north", interactionType = "CALL", interactionID = "i1", campaign = "sales", rid = "n/a" }, OK(false), { false } },
  { "UpdateAccountSkills", { "acc", { { name = "es", weight = "7", required = true }, { name = "en", weight = 1, required = false } } },
    { account_id = "acc", skills = { { name = "es", weight = 7, required = true }, { name = "en", weight = 1, required = false } } }, OK(true), { true } },
  { "DeleteAccountSkills", { "acc" }, { account_id = "acc" }, OK(true), { true } },
  { "UpdateAgentSkills", { "ann@north", {} }, { agent_at_vcc = "ann@north", skills = {} }, OK(true), { true } },
  { "DeleteAgentSkills", { "ann@north" }, { agent_at_vcc = "ann@north" }, OK(false), { false } },
  { "UpdateAttentionLevelsMembers", { "sales@north", { { id = "l1", members = { "b", "a", "b" } } } },
    { campaign_at_vcc = "sales@north", levels = { { id = "l1", members = { "a", "b" } } } }, OK(true), { true } },
  { "DeleteAttentionLevels", { "sales@north", { l1 = { "a" }, [2] = { "b", "b" } } },
    { campaign_at_vcc = "sales@north", levels = { l1 = { "a" }, ["2"] = { "b" } } }, OK(true), { true } },
  { "UpdateAccountAttentionLevels", { "sales@north", "acc", { { id = "l1", priority = 2, distribution = true } } },
    { campaign_at_vcc = "sales@north", account_id = "acc", levels = { { id = "l1", priority = 2, distribution = true } } }, OK(true), { true } },
  { "DeleteAccountAttentionLevels", { "sales@north", "acc" }, { campaign_at_vcc = "sales@north", account_id = "acc" }, OK(true), { true } },
}

local UNIMPLEMENTED = {
  "GetCapabilityAvailable", "GetCapabilityLogged", "GetCapabilityThresholdReached", "GetAgentsLogged",
  "GetAssignedRequestsFinishedOnTime",
}

setup(function()
  peer = Peer.start("agents")
  deskhand = require "deskhand"
  desk = deskhand.Deskhand("agents")
  desk:AddKnownAgentService("127.0.0.1", peer.port)
  Peer.eventually(function() return desk:GetAvailableSlots("{}").result == "OK" end, 60)
end)

teardown(function() peer:stop() end)

describe("the Deskhand class", function()
  it("has the 49 methods", function()
    assert.are.equal(49, #class_methods(deskhand.Deskhand))
  end)

  it("maps each method's arguments and replies", function()
    for i, row in ipairs(ROWS) do
      local method, arguments, seen, reply, results, command = unpack(row, 1, 6)
      command = command or method
      local label = ("row %d: %s"):format(i, method)
      if reply then peer:reply(command, reply) end
      local _, before = peer:last(command)
      local got = pack(desk[method](desk, unpack(arguments, 1, table.maxn(arguments))))
      assert.are.same(results, { unpack(got, 1, got.n) }, label)
      assert.are.equal(#results, got.n, label)
      if seen then
        local request, count = peer:last(command)
        assert.are.equal(before + 1, count, label)
        assert.are.same(seen, request.arguments, label)
      end
      peer:default(command)
    end
  end)

  it("raises Missing implementation without asking the service", function()
    for _, method in ipairs(UNIMPLEMENTED) do
      local ok, message = pcall(function() local r = desk[method](desk, "x", 1) return r end)
      assert.is_false(ok)
      assert.matches(":%d+: Missing implementation$", message)
      assert.are.equal(0, #peer:received(method))
    end
  end)
end)

describe("faults", function()
  it("refuse bad arguments before the service is asked", function()
    local long = with(requestArguments)
    local missing17 = { unpack(long, 1, 15) }
    local wide = with(requestArguments)
    wide[6] = 2 ^ 40
    local cases = {
      { "RequestAgent", missing17, "bad argument #16 to 'RequestAgent' (number expected, got no value)" },
      { "RequestAgent", wide, "bad argument #6 to 'RequestAgent' (number out of the 32-bit integer range)" },
      { "UpdateAccountSkills", { "acc", { { name = "a", weight = 1 } } },
        "bad argument #2 to 'UpdateAccountSkills' (element 1, field 'required': boolean expected, got nil)" },
      { "UpdateAgentSkills", { "ann@north", { { name = "a", score = 1 }, nil, { name = "b", score = 2 } } },
        "bad argument #2 to 'UpdateAgentSkills' (element 2: table expected, got nil)" },
      { "UpdateAccountAttentionLevels", { "c@north", "acc", { { id = "l1", priority = 2 ^ 40, distribution = true } } },
        "bad argument #3 to 'UpdateAccountAttentionLevels' (element 1, field 'priority': 32-bit integer expected, got number)" },
      { "GetAgentsStatus", { "north", "ann" }, "bad argument #2 to 'GetAgentsStatus' (table expected, got string)" },
      { "AgentLogout", { "s1", "ann", "north", true }, "bad argument #5 to 'AgentLogout' (string expected, got no value)" },
      { "ReserveAgent", { "ann", "sales", "north", "CALL", "i1", "inbound", 1, nil, 10, 20, nil, "l1" },
        "bad argument #11 to 'ReserveAgent' (string expected, got nil)" },
      { "GetAvailableSlots", { "{" }, "JSON parse error" },
    }
    for _, case in ipairs(cases) do
      local method, arguments, message = case[1], case[2], case[3]
      local _, before = peer:last(method)
      local ok, err = pcall(caller(method), unpack(arguments, 1, table.maxn(arguments)))
      assert.is_false(ok, method)
      assert.is_truthy(err:find(message, 1, true), err)
      assert.are.equal(before, select(2, peer:last(method)), method)
    end
  end)

  it("raise a service error from typed methods and pass it through JSON methods", function()
    peer:error("IsAgentLoggedIn", "NOT_FOUND", "no agent zed")
    local ok, message = pcall(desk.IsAgentLoggedIn, desk, "zed", "north")
    assert.is_false(ok)
    assert.are.equal("IsAgentLoggedIn: no agent zed", message)
    peer:error("GetAvailableSlots", "NOT_FOUND", "no vcc")
    assert.are.same({ result = "NOT_FOUND", reason = "no vcc" }, desk:GetAvailableSlots("{}"))
    peer:reply("IsAgentLoggedIn", OK("yes"))
    ok, message = pcall(desk.IsAgentLoggedIn, desk, "zed", "north")
    assert.are.equal("IsAgentLoggedIn: malformed reply", message)
    peer:default("IsAgentLoggedIn")
    peer:default("GetAvailableSlots")
  end)

  it("give CLIENT_ERROR from JSON methods for a silent service, and for a bad text to GetWaitingInfo", function()
    peer:silence("GetWaitingInfo")
    local reply = desk:GetWaitingInfo("{}")
    assert.are.same({ result = "CLIENT_ERROR", reason = "GetWaitingInfo: no reply from the service" }, reply)
    peer:default("GetWaitingInfo")
    local _, before = peer:last("GetWaitingInfo")
    reply = desk:GetWaitingInfo("not json")
    assert.are.equal("CLIENT_ERROR", reply.result)
    assert.matches("JSON parse error", reply.reason)
    assert.are.equal(before, select(2, peer:last("GetWaitingInfo")))
  end)
end)
