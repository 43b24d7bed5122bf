-- heraldry against the service test peer playing a notifications node.
local Peer = require "service_peer"
local class_methods = require "class_methods"

local peer, heraldry, herald

local function pack(...) return { n = select("#", ...), ... } end

setup(function()
  peer = Peer.start("heralds")
  heraldry = require "heraldry"
  herald = heraldry.Heraldry("heralds", "spec")
  herald:AddKnownNotificationsService("127.0.0.1", peer.port)
  Peer.eventually(function() return herald:SendAgentsNotification('{"vcc": "north"}') ~= false end, 60)
end)

teardown(function() peer:stop() end)

describe("the Heraldry class", function()
  it("has exactly its three methods and shares one client", function()
    local names = class_methods(heraldry.Heraldry)
    assert.are.same({ "AddKnownNotificationsService", "SendAgentsNotification", "SetClientAddress" }, names)
    heraldry.Heraldry("elsewhere", "other"):SendAgentsNotification('{"vcc": "north"}')
    assert.are.equal("spec", (peer:last("SendAgentsNotification")).origin)
  end)
end)

describe("SendAgentsNotification", function()
  -- request, the peer's answer (a table, or a fault verb), the Lua results
  local CASES = {
    { '{"vcc": "north", "agents": ["ann", "bob"], "notification": {"text": "hi"}}',
      { result = "OK", notifiedAgents = { "ann" } }, { { "ann" } } },
    { '{"vcc": "south", "agents": "all", "notification": "x", "async": false}',
      { result = "OK", notifiedAgents = { ann = true } }, { { ann = true } } },
    { '{"vcc": 7}', { result = "OK" }, { false, "JSONObject: a value of type integer is not a string" } },
    { '{"vcc": "north"}', { result = "OK" }, { nil }, n = 1 },
    { '{"vcc": "north"}', "error", { false, "SendAgentsNotification: nobody there" } },
    { '{"vcc": "north"}', "garbage", { false, "SendAgentsNotification: the reply is no JSON: " } },
    { '{"vcc": "north"}', "silence", { false, "SendAgentsNotification: no reply from the service" } },
  }

  it("sends the request on the calling thread and gives the answer or false and text", function()
    for i, case in ipairs(CASES) do
      local request, answer, expected = case[1], case[2], case[3]
      if type(answer) == "table" then peer:reply("SendAgentsNotification", answer)
      elseif answer == "error" then peer:error("SendAgentsNotification", "NO_AGENTS", "nobody there")
      else peer[answer](peer, "SendAgentsNotification") end
      local got = pack(herald:SendAgentsNotification(request))
      if type(expected[2]) == "string" then
        assert.are.equal(2, got.n, i)
        assert.is_false(got[1], i)
        assert.are.equal(expected[2], got[2]:sub(1, #expected[2]), i)
      else
        assert.are.same(pack(unpack(expected, 1, case.n or #expected)), got, i)
      end
      peer:default("SendAgentsNotification")
    end
    local seen
    for _, request in ipairs(peer:received("SendAgentsNotification")) do
      if request.arguments.vcc == "south" then seen = request.arguments end
    end
    assert.are.same({ vcc = "south", agents = "all", notification = "x", clientAddress = "" }, seen)
  end)

  it("with async true returns true at once, also when the service never answers", function()
    peer:silence("SendAgentsNotification")
    local _, before = peer:last("SendAgentsNotification")
    local start = Peer.now()
    assert.are.same(pack(true), pack(herald:SendAgentsNotification('{"vcc": "north", "async": true}')))
    assert.is_true(Peer.now() - start < 3) -- well inside a call's 5 s time-out
    Peer.eventually(function() return select(2, peer:last("SendAgentsNotification")) > before end, 60)
    peer:default("SendAgentsNotification")
  end)

  it("delivers every one of 1,000 async notifications to a service answering after 1 s", function()
    peer:delay("SendAgentsNotification", 1000, { result = "OK" })
    local _, before = peer:last("SendAgentsNotification")
    for i = 1, 1000 do
      assert.is_true(herald:SendAgentsNotification(
        ('{"vcc": "north", "async": true, "agents": ["a%d"], "notification": {"n": %d}}'):format(i, i)))
    end
    -- As long as they keep coming: a loaded machine takes its time over 1,000.
    Peer.whileMoving(function()
      local count = #peer:received("SendAgentsNotification")
      return count >= before + 1000, count
    end)
    local seen = {}
    for index, request in ipairs(peer:received("SendAgentsNotification")) do
      if index > before then seen[request.arguments.notification.n] = true end
    end
    for i = 1, 1000 do assert.is_true(seen[i], i) end
    peer:default("SendAgentsNotification")
  end)

  it("sends the address given to SetClientAddress", function()
    herald:SetClientAddress("10.2.2.2")
    herald:SendAgentsNotification('{"vcc": "north"}')
    assert.are.equal("10.2.2.2", (peer:last("SendAgentsNotification")).arguments.clientAddress)
    herald:SetClientAddress("")
  end)

  it("raises for a request that is not JSON, a bad async and bad arguments, asking nobody", function()
    local _, before = peer:last("SendAgentsNotification")
    local cases = {
      { '{"vcc": ', "JSON parse error at offset 8" },
      { '{"vcc": "north", "async": [1]}', "" },
      { {}, "bad argument #1 to 'SendAgentsNotification' (string expected, got table)" },
    }
    for _, case in ipairs(cases) do
      local ok, message = pcall(function() local r = herald:SendAgentsNotification(case[1]) return r end)
      assert.is_false(ok)
      assert.is_truthy(message:find(case[2], 1, true), message)
    end
    local ok, message = pcall(function() herald:AddKnownNotificationsService("127.0.0.1", "0") end)
    assert.is_false(ok)
    assert.are.equal("AddKnownNotificationsService: invalid address '127.0.0.1:0'", message)
    assert.are.equal(before, select(2, peer:last("SendAgentsNotification")))
  end)
end)
