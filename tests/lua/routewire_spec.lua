-- The proxy link seen from Lua, under the test host, against a router node
-- test peer that greets the proxy and sends it commands.
local Peer = require "irrouter_peer"
local PeerProcess = require "peer_process"
local host = require "norvikhost"
local wire -- the module, once loaded by the first block

local function load(how)
  host.install(how)
  package.loaded["routewire.core"] = nil
  return pcall(require, "routewire.core")
end

-- Pumps the host until check() is true or `ms` (default: long enough for a
-- loaded machine) passed by the clock: a pump ends early once it has run
-- what was posted, so a count of pumps is no time.
local function pumpUntil(check, ms)
  return PeerProcess.eventually(check, (ms or 30000) / 1000, function() host.pump(10) end) and true or false
end

local function newLink(type, cluster)
  local port = host.freeport()
  return wire.IRLink("127.0.0.1", port, type or "MAIL", cluster or "rw"), port
end

describe("loading routewire.core", function()
  it("checks the host in order and refuses a broken one with its message", function()
    local needs = "This module needs to be run by Norvik"
    local version = "Incompatible Norvik interface. This module requires version 1."
    for _, case in ipairs({
      { { norvik = false }, needs },
      { { api = "missing" }, needs },
      { { api = "light" }, needs },
      { { api = "short" }, needs },
      { { version = 2 }, version },
      { { version = 0, api = "light" }, needs },
      { { version = 0 }, version },
    }) do
      local ok, err = load(case[1])
      assert.is_false(ok)
      assert.are.equal(case[2], err)
    end
    -- the test host never passes 2^32 + 1 off as version 1
    assert.has_error(function() host.install({ version = 2 ^ 32 + 1 }) end,
      "bad argument #1 to 'install' (field 'version': number from -2147483648 to 2147483647 expected, got 4294967297)")
    local ok, module = load({})
    assert.is_true(ok)
    assert.are.equal(module, package.loaded["routewire.core"])
    assert.are.equal("function", type(module.CallbackFunction))
    assert.are.equal("function", type(module.CommandCallback))
    assert.are.equal("table", type(module.IRLink))
    wire = module
  end)
end)

describe("IRLink", function()
  local peer

  setup(function() peer = Peer.start("rw") end)
  teardown(function() peer:stop() end)
  after_each(function()
    collectgarbage()
    host.pump(0)
    assert.are.same({}, host.errors())
  end)

  it("refuses bad arguments with Lua's argument errors", function()
    local link = newLink()
    for _, case in ipairs({
      { function() wire.IRLink("127.0.0.1", 70000, "MAIL", "rw") end, "bad argument #2 to '.-' %(port out of range%)" },
      { function() wire.IRLink("127.0.0.1", -1, "MAIL", "rw") end, "bad argument #2 to '.-' %(port out of range%)" },
      { function() wire.IRLink("127.0.0.1", "x", "MAIL", "rw") end, "bad argument #2 to '.-' %(number expected, got string%)" },
      { function() wire.IRLink("127.0.0.1", 1, "MAIL") end, "bad argument #4 to '.-' %(string expected, got no value%)" },
      { function() link:Connect("127.0.0.1", 65536) end, "bad argument #2 to 'Connect' %(port out of range%)" },
      { function() link:Connect("127.0.0.1", 1, 5) end, "bad argument #3 to 'Connect' %(function expected, got number%)" },
      { function() link:RawSendCommand("{}", nil, 1) end, "bad argument #2 to 'RawSendCommand' %(function expected, got nil%)" },
      { function() link:RawSendCommand("{}", print) end, "bad argument #3 to 'RawSendCommand' %(number expected, got no value%)" },
      { function() link:SetCapability("X", {}) end, "bad argument #2 to 'SetCapability' %(number expected, got table%)" },
      -- never cut to -1 (without limit) or to a ticket that was handed out
      { function() link:SetCapability("X", 2 ^ 32 - 1) end,
        "bad argument #2 to 'SetCapability' %(number from %-2147483648 to 2147483647 expected, got 4294967295%)" },
      { function() link:ReturnCapability("X", 2 ^ 32 + 1) end,
        "bad argument #2 to 'ReturnCapability' %(number from %-2147483648 to 2147483647 expected, got 4294967297%)" },
      { function() link:GetIRs() end, "bad argument #1 to 'GetIRs' %(string expected, got no value%)" },
    }) do
      local ok, err = pcall(case[1])
      assert.is_false(ok)
      assert.matches(case[2], err)
    end
  end)

  it("says when its port cannot be opened", function()
    local _, port = newLink()
    local ok, err = pcall(wire.IRLink, "127.0.0.1", port, "MAIL", "rw")
    assert.is_false(ok)
    assert.matches("^Unable to start network server, .+", err)
  end)

  it("counts ids from 1 for each link", function()
    local a, b = newLink(), newLink()
    assert.are.same({ 1, 2, 3, 1 }, { a:NextId(), a:NextId(), a:NextId(), b:NextId() })
  end)

  it("lists no siblings and no routers before it knows any", function()
    local link = newLink()
    assert.are.same({}, link:GetSiblings(""))
    assert.are.same({}, link:GetIRs("x"))
  end)

  describe("with a router node that greeted it", function()
    local link, port

    before_each(function()
      link, port = newLink()
      assert.is_true(peer:greet("127.0.0.1:" .. port))
      peer:forget()
    end)
    after_each(function()
      link = nil -- the outer after_each collects it, so the node sends to the next link only
    end)

    -- The answers to the node's posts, once there are `count` of them.
    local function answered(count)
      local answers
      assert.is_true(pumpUntil(function()
        answers = peer:answers()
        return #answers >= count
      end))
      return answers
    end

    -- Posts to a capability until a post is handled: the node learns what
    -- the link offers a moment after it changes (a post before that fails at
    -- once). Gives all answers so far.
    local function postUntilHandled(capability)
      local answers = peer:answers()
      local handled = PeerProcess.eventually(function()
        peer:post("{}", 60, capability)
        answers = answered(#answers + 1)
        return answers[#answers].success
      end, 60, function() end)
      assert(handled, "no post to " .. capability .. " was handled")
      return answers
    end

    it("lists the node among its routers once connected", function()
      assert.is_true(pumpUntil(function()
        local rows = link:GetIRs("ir.")
        return #rows == 1 and rows[1]["ir.IRStatus"] == "CONNECTED"
      end))
      assert.are.same({ ["ir.IRIndex"] = 1, ["ir.IRIP"] = "127.0.0.1", ["ir.IRPort"] = tostring(peer.port),
        ["ir.IRStatus"] = "CONNECTED" }, link:GetIRs("ir.")[1])
    end)

    it("hands commands to _handle_callbacks and sends the first reply only", function()
      local got
      link._handle_callbacks = function(command, reply)
        got = command
        reply('{"result":"OK","n":1}')
        reply('{"result":"OK","n":2}')
      end
      peer:post('{"command":"Do","x":1}')
      assert.is_true(pumpUntil(function() return got end))
      assert.are.equal('{"command":"Do","x":1}', got)
      assert.are.same({ { success = true, response = '{"result":"OK","n":1}' } }, peer:answers(1))
      -- a second command, answered after any stray reply to the first
      peer:post('{"command":"Do","x":2}')
      assert.are.same({ { success = true, response = '{"result":"OK","n":1}' },
        { success = true, response = '{"result":"OK","n":1}' } }, answered(2))
    end)

    it("keeps a command answerable after a reply of the wrong type", function()
      local replyTo
      link._handle_callbacks = function(_, reply) replyTo = reply end
      peer:post('{"command":"Do"}')
      assert.is_true(pumpUntil(function() return replyTo end))
      local ok, err = pcall(replyTo, {})
      assert.is_false(ok)
      assert.matches("bad argument #1 to '.-' %(string expected, got table%)", err)
      replyTo("late but fine")
      assert.are.same({ { success = true, response = "late but fine" } }, peer:answers(1))
      -- answered: later calls do nothing, whatever they are given
      for _, again in ipairs({ {}, 5, "again" }) do
        assert.is_true(pcall(replyTo, again))
      end
      assert.is_true(pcall(replyTo))
      -- a second command, answered after any stray reply to the first
      link._handle_callbacks = function(_, reply) reply("second") end
      peer:post('{"command":"Do"}')
      assert.are.same({ { success = true, response = "late but fine" }, { success = true, response = "second" } },
        answered(2))
    end)

    it("leaves a command without handler unanswered, and reports handler errors to the host", function()
      peer:post('{"command":"Nobody"}', 1)
      assert.are.same({ { success = false, response = "" } }, answered(1))
      link._handle_callbacks = function() error("handler failed") end
      peer:post('{"command":"Boom"}', 1)
      local errors = {}
      assert.is_true(pumpUntil(function()
        errors = host.errors()
        return #errors > 0
      end))
      assert.matches("handler failed", errors[1])
    end)

    it("sends raw commands to the node and hands the reply to the callback", function()
      assert.is_true(pumpUntil(function() local irs = link:GetIRs("") return irs[1] ~= nil and irs[1].IRStatus == "CONNECTED" end))
      peer:reply("Ping", '{"result":"OK","pong":true}')
      local results
      link:RawSendCommand('{"command":"Ping"}', function(...) results = { ... } end, 42)
      assert.is_true(pumpUntil(function() return results end))
      assert.are.same({ true, 42, '{"result":"OK","pong":true}' }, results)
      assert.are.equal('{"command":"Ping"}', peer:received("Ping", 1)[1].text)
      peer:default("Ping")
    end)

    it("routes a node's sends by the capabilities it offers", function()
      local got = 0
      link._handle_callbacks = function(_, reply) got = got + 1 reply("yes") end
      link:SetCapability("MAIL.out", -1)
      local answers = postUntilHandled("MAIL.out")
      assert.are.same({ success = true, response = "yes" }, answers[#answers])
      assert.are.equal(1, got)
      link:RenameCapability("MAIL.out", "MAIL.in")
      answers = postUntilHandled("MAIL.in")
      assert.are.same({ success = true, response = "yes" }, answers[#answers])
      -- the node learnt the new name and forgot the old one in one update
      peer:post("{}", 2, "MAIL.out")
      answers = answered(#answers + 1)
      assert.are.same({ success = false, response = "" }, answers[#answers])
      assert.are.equal(2, got)
    end)
  end)

  it("reserves and returns capability tickets", function()
    local link = newLink()
    link:SetCapability("SEAT", 1)
    local ticket = link:ReserveCapability("SEAT")
    assert.is_true(ticket > 0)
    assert.are.equal(0, link:ReserveCapability("SEAT"))
    link:ReturnCapability("SEAT", ticket)
    assert.is_true(link:ReserveCapability("SEAT") > 0)
  end)

  it("calls a raw command's callback with false when no router answers", function()
    local link = newLink()
    local results
    link:RawSendCommand("{}", function(...) results = { ... } end, 7)
    assert.is_true(pumpUntil(function() return results end))
    assert.are.same({ false, 7, "" }, results)
  end)

  it("keeps Connect's function with the link and reaches the router it names", function()
    local link = newLink()
    assert.is_true(link:Connect("127.0.0.1", peer.port, function() end))
    assert.is_true(pumpUntil(function() local irs = link:GetIRs("") return irs[1] ~= nil and irs[1].IRStatus == "CONNECTED" end))
    local weak = setmetatable({ link }, { __mode = "v" })
    link = nil
    collectgarbage()
    collectgarbage()
    assert.is_nil(weak[1])
  end)
end)
