-- The agent link seen from Lua, end to end against router node test peers.
-- Cluster clients and known endpoints are process-wide and only grow, so the
-- blocks run in order: tenantA and tenantB each have a router peer, tenantC
-- never has one (its client is refused by both).
local Peer = require "irrouter_peer"
local routeseat = require "routeseat.core"

local a, b

setup(function()
  a = Peer.start("tenantA")
  b = Peer.start("tenantB")
end)
teardown(function()
  a:stop()
  b:stop()
end)

local connected = Peer.connected

local function only(requests)
  assert.are.equal(1, #requests)
  return requests[1]
end

describe("routeseat module", function()
  it("opens the table routeseat with the class IRAgentLink and the load sentinel", function()
    assert.are.equal(routeseat, package.loaded.routeseat)
    assert.are.equal("table", type(routeseat.IRAgentLink))
    assert.are.equal("userdata", type(routeseat.__dummy_userdata))
    local keys = {}
    for key in pairs(routeseat) do keys[#keys + 1] = key end
    table.sort(keys)
    assert.are.same({ "IRAgentLink", "__dummy_userdata" }, keys)
  end)

  it("creates links from a cluster id text only", function()
    assert.matches("IRAgentLink %(0x", tostring(routeseat.IRAgentLink:new("tenantX")))
    for _, case in ipairs({ { nil, "nil" }, { {}, "table" } }) do
      local ok, err = pcall(routeseat.IRAgentLink, case[1])
      assert.is_false(ok)
      assert.matches("bad argument #1 to '.-' %(string expected, got " .. case[2] .. "%)", err)
    end
  end)
end)

describe("DiscoverIRs", function()
  local a1, a2, bLink

  it("keeps endpoints announced before any object of a cluster for its first object", function()
    local other = routeseat.IRAgentLink("tenantC")
    assert.is_true(other:DiscoverIRs({ a.address }))
    a1 = routeseat.IRAgentLink("tenantA")
    assert.is_true(connected(a1))
  end)

  it("shares one client per cluster id: one greeting for two objects, two for two clusters", function()
    a2 = routeseat.IRAgentLink("tenantA")
    assert.is_true(connected(a2))
    bLink = routeseat.IRAgentLink("tenantB")
    assert.is_true(bLink:DiscoverIRs({ b.address }))
    assert.is_true(connected(bLink))
    Peer.sleep(0.2) -- room for a second greeting that must not come
    assert.are.same({ "" }, a:greetings())
    assert.are.same({ "" }, b:greetings())
  end)

  it("takes {} and the same address twice without a second connection", function()
    assert.is_true(a1:DiscoverIRs({}))
    assert.is_true(a2:DiscoverIRs({ a.address, a.address, b.address }))
    Peer.sleep(0.2)
    assert.are.equal(1, #a:greetings())
    assert.are.equal(1, #b:greetings())
  end)

  it("answers false and the reason for an element that is not a text", function()
    local ok, reason = a1:DiscoverIRs({ a.address, 7 })
    assert.is_false(ok)
    assert.matches("not a string", reason)
    ok, reason = a1:DiscoverIRs({ x = "127.0.0.1:1" })
    assert.is_false(ok)
    assert.is_string(reason)
  end)

  it("never lets a command cross tenants: a client of another cluster is refused", function()
    local c = routeseat.IRAgentLink("tenantC") -- knows both routers' endpoints
    assert.is_nil(c:SendCommand({ command = "Cross", proxyType = "AGENT" }))
    assert.are.same({}, a:received("Cross"))
    assert.are.same({}, b:received("Cross"))
    assert.are.equal(1, #a:greetings())
  end)
end)

describe("SendCommand", function()
  local link

  setup(function()
    link = routeseat.IRAgentLink("tenantA")
    assert.is_true(connected(link))
  end)
  before_each(function() a:forget() end)

  it("sends the table unchanged, with nothing added or required, and returns the reply", function()
    a:replyWith("-", { result = "OK", echo = { 1, 2 } })
    local command = { proxyType = "MAIL", n = 2.5, flag = false, list = { "x", "y" }, nested = { k = "v" } }
    assert.are.same({ result = "OK", echo = { 1, 2 } }, link:SendCommand(command))
    local request = only(a:received("-"))
    assert.are.same(command, request.sent)
    assert.are.equal(-1, request.timeout)
    a:default("-")
  end)

  it("hands back a reply of any result as it came", function()
    a:replyWith("Refused", { result = "FAIL", reason = "no" })
    assert.are.same({ result = "FAIL", reason = "no" }, link:SendCommand({ command = "Refused" }))
  end)

  it("returns {result = 'OK'} at once for async commands, with or without a router, and sends async along", function()
    a:silence("Later")
    assert.are.same({ result = "OK" }, link:SendCommand({ command = "Later", async = true, RID = "r1" }))
    local request = only(a:received("Later", 1))
    assert.are.same({ command = "Later", async = true, RID = "r1" }, request.sent)
    local nowhere = routeseat.IRAgentLink("tenantC")
    assert.are.same({ result = "OK" }, nowhere:SendCommand({ command = "Later", async = true }))
  end)

  it("waits for the connection to a router announced just before, and sends once", function()
    local d = Peer.start("tenantD")
    d:replyWith("First", { result = "OK", first = true })
    local fresh = routeseat.IRAgentLink("tenantD") -- also handed the other tenants' routers, which refuse it
    assert.is_true(fresh:DiscoverIRs({ d.address }))
    local reply = fresh:SendCommand({ command = "First" })
    local received = d:received("First")
    d:stop()
    assert.are.same({ result = "OK", first = true }, reply)
    assert.are.equal(1, #received)
  end)

  it("returns nil when the send fails", function()
    assert.is_nil(routeseat.IRAgentLink("tenantC"):SendCommand({ command = "X" }))
  end)

  it("returns the INTERNAL_ERROR table for a reply that is not JSON", function()
    a:reply("Garbled", "this is { not json")
    local reply = link:SendCommand({ command = "Garbled" })
    assert.are.equal("INTERNAL_ERROR", reply.result)
    assert.are.equal("Internal Error", reply.description)
    assert.is_string(reply.reason)
    assert.are.same({ "description", "reason", "result" }, (function()
      local keys = {}
      for key in pairs(reply) do keys[#keys + 1] = key end
      table.sort(keys)
      return keys
    end)())
  end)

  -- SendCommand decodes the reply straight from its text; OnProxyDown
  -- parses it into a JSON value first. Both must report the same failure.
  it("gives as the reason of a reply that is not JSON the parser's own message", function()
    local texts = { "this is { not json", '{"a":1,}', "[1, 2", '{"a":1} x', "", "1e999",
      string.rep("[", 600) .. string.rep("]", 600), '{"a":"\1"}' }
    for _, text in ipairs(texts) do
      a:reply("Garbled", text)
      a:reply("OnProxyDown", text)
      local reply = link:SendCommand({ command = "Garbled" })
      local ok, reason = link:OnProxyDown("CALL", "10.1.1.1", 80)
      assert.is_false(ok)
      assert.are.same({ result = "INTERNAL_ERROR", description = "Internal Error", reason = reason }, reply, text)
    end
    a:default("OnProxyDown")
  end)

  it("raises a Lua error for a table that contains itself and sends nothing", function()
    local cyclic = { command = "Cyclic" }
    cyclic.self = cyclic
    assert.has_error(function() link:SendCommand(cyclic) end,
      "LuaTable2JSON: the table contains itself, a cycle has no JSON form")
    assert.are.same({}, a:received("Cyclic"))
  end)

  it("checks its object", function()
    assert.has_error(function() link.SendCommand({}, {}) end)
    assert.has_error(function() link.SendCommand() end)
  end)
end)

describe("OnProxyDown", function()
  local link, nowhere

  setup(function()
    link = routeseat.IRAgentLink("tenantA")
    nowhere = routeseat.IRAgentLink("tenantC")
    assert.is_true(connected(link))
  end)
  before_each(function() a:forget() end)

  local failed = "timeout waiting in OnProxyDown"
  -- The time-outs given are a minute and more: every reply comes, and only a
  -- hang should miss it.
  local cases = {
    { port = 8080.9, reply = { result = "OK" }, ok = true, sentPort = 8080, timeout = -1 },
    { port = 8080, timeoutArg = 65, reply = { result = "FAIL" }, ok = false, reason = failed, sentPort = 8080, timeout = 65 },
    { port = -3.7, timeoutArg = "70", reply = { result = "OK" }, ok = true, sentPort = -3, timeout = 70 },
    { port = "9000", timeoutArg = "x", reply = { result = "OK", extra = 1 }, ok = true, sentPort = 9000, timeout = -1 },
    { port = 1, timeoutArg = 62.9, reply = { reason = "no result" }, ok = false, reason = failed, sentPort = 1, timeout = 62 },
    { port = 8080, noRouter = true, ok = false, reason = failed },
  }
  for i, case in ipairs(cases) do
    it(("case %d: port %s, time-out %s"):format(i, tostring(case.port), tostring(case.timeoutArg)), function()
      if case.reply then a:replyWith("OnProxyDown", case.reply) end
      local target = case.noRouter and nowhere or link
      local ok, reason = target:OnProxyDown("CALL", "10.1.1.1", case.port, case.timeoutArg)
      assert.are.equal(case.ok, ok)
      assert.are.equal(case.reason, reason)
      if case.noRouter then
        assert.are.same({}, a:received("OnProxyDown"))
        return
      end
      local request = only(a:received("OnProxyDown"))
      assert.are.same({ command = "OnProxyDown", proxyType = "CALL", proxyIP = "10.1.1.1", proxyPort = case.sentPort },
        request.sent)
      assert.are.equal(case.timeout, request.timeout)
    end)
  end

  it("gives false and the parse failure for a reply that is not JSON", function()
    a:reply("OnProxyDown", "<html>")
    local ok, reason = link:OnProxyDown("CALL", "10.1.1.1", 80)
    assert.is_false(ok)
    assert.is_string(reason)
    assert.are_not.equal(failed, reason)
  end)

  it("raises Lua's argument errors and sends nothing for bad arguments", function()
    local errors = {
      { { {}, "ip", 80 }, "bad argument #1 to 'OnProxyDown' (string expected, got table)" },
      { { "CALL", nil, 80 }, "bad argument #2 to 'OnProxyDown' (string expected, got nil)" },
      { { "CALL", "ip", "x" }, "bad argument #3 to 'OnProxyDown' (number expected, got string)" },
      { { "CALL", "ip" }, "bad argument #3 to 'OnProxyDown' (number expected, got nil)" },
      { { "CALL", "ip", 1 / 0 }, "bad argument #3 to 'OnProxyDown' (number out of range)" },
      { { "CALL", "ip", 0 / 0 }, "bad argument #3 to 'OnProxyDown' (number out of range)" },
      { { "CALL", "ip", 2 ^ 31 }, "bad argument #3 to 'OnProxyDown' (number out of range)" },
      { { "CALL", "ip", 80, 2 ^ 40 }, "bad argument #4 to 'OnProxyDown' (number out of range)" },
      { { "CALL", "ip", 80, -1 / 0 }, "bad argument #4 to 'OnProxyDown' (number out of range)" },
    }
    for _, case in ipairs(errors) do
      local args = case[1]
      assert.has_error(function() link:OnProxyDown(args[1], args[2], args[3], args[4]) end, case[2])
    end
    assert.are.same({}, a:received("OnProxyDown"))
  end)
end)
