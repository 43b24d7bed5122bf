-- The router test harness, driving a real proxy: a child lua5.1 running a
-- routewire link under the test host (tests/lua/routelet_proxy.lua).
local routelet = require "routelet"
local host = require "norvikhost"
local ChildHost = require "child_host"

local function startProxy(port, cluster, nodePorts)
  local command = string.format("lua5.1 tests/lua/routelet_proxy.lua %d %s %s >/dev/null 2>&1 &", port, cluster,
    table.concat(nodePorts, " "))
  assert(os.execute(command) == 0)
end

-- Runs one test against a proxy greeting the given number of nodes; the test
-- function gets the harness and records what it saw in `got`, which is
-- returned with StartTest's own results. got.done is set when the test
-- function ran to its end (a failure there is logged and ends the test; the
-- waits cannot run under pcall, which Lua 5.1 does not let yield).
local function runWithProxy(nodes, test, extra)
  local cluster = "rl" .. host.freeport()
  local harness = routelet.CRoutelet(cluster)
  local proxyPort, servers, nodePorts = host.freeport(), {}, {}
  for i = 1, nodes do
    nodePorts[i] = host.freeport()
    servers[i] = { type = "IR", IP = "127.0.0.1", port = nodePorts[i] }
  end
  local configuration = { ProxyType = "MAIL", Servers = servers }
  for k, v in pairs(extra or {}) do configuration[k] = v end
  local got = {}
  startProxy(proxyPort, cluster, nodePorts)
  local results = { harness:StartTest(configuration, function()
    test(harness, got)
    got.done = true
    harness:SendCommand({ command = "Quit" })
  end) }
  return got, results, harness
end

describe("routelet", function()
  it("refuses wrong arguments and configurations with their messages", function()
    local harness = routelet.CRoutelet("rl")
    local fn = function() end
    local configurationError = "Error: You must specify a table with fields ProxyType (string), Servers (array of "
      .. "{type (strings), IP (string), port (int)}, optional) | (MyIP (string), MyPort (int)), IP (string, "
      .. "optional), Port (int, optional)"
    for _, case in ipairs({
      { "StartTest", { 1, fn }, "Error, parameter 1 must be a table" },
      { "StartTest", { {}, 1 }, "Error, parameter 2 must be a function" },
      { "StartTest", { {}, fn }, configurationError },
      { "StartTest", { { ProxyType = "MAIL", MyIP = "127.0.0.1" }, fn }, configurationError },
      { "StartTest", { { ProxyType = "MAIL", MyIP = "127.0.0.1", MyPort = 70000 }, fn }, configurationError },
      { "StartTest", { { ProxyType = "MAIL", MyIP = "127.0.0.1", MyPort = 0 }, fn }, configurationError },
      { "StartTest", { { ProxyType = "MAIL", Servers = { { type = "IR", IP = "127.0.0.1", port = -5 } } }, fn },
        configurationError },
      { "StartTest", { { ProxyType = "MAIL", MyIP = "127.0.0.1", MyPort = 7000, Port = 65536 }, fn },
        configurationError },
      { "StartTest", { { ProxyType = "MAIL", Servers = {} }, fn }, "Error: Servers cannot be defined empty." },
      { "SendCommand", { {} }, "Must be connected to a node to send command" },
      { "ReplyCommand", { {} }, "Must be connected to a node to send command" },
      { "AddCapability", { "X", 1 }, "Must be connected to a node to send command" },
      { "FinishTest", {}, "Error, test not started" },
      { "Sleep", { "x" }, "Error, parameter 1 must be a number" },
      { "Sleep", { 0 }, "Error, number must be greater than 0" },
      { "WaitNodeConnected", { "x" }, "Error, parameter 1 must be a number" },
      { "WaitNodeConnected", { -1 }, "Error, parameter 1 must be greater or equal than 0" },
      { "WaitRequest", {}, "Error, parameter 1 (timeout) must be a number" },
      { "WaitRequest", { -1 }, "Error, parameter 1 (timeout) must be greater or equal than 0" },
      { "WaitAsyncCommandReply", { 0, "x" }, "Error, parameter 2 (command id) must be a number" },
      { "WaitAsyncCommandReply", { 0, -1 }, "Error, parameter 2 (command id) can't be -1" },
      -- no command has such a number: not one cut to -1 or to 5
      { "WaitAsyncCommandReply", { 0, 2 ^ 32 - 1 }, "Error, parameter 2 (command id) must be from -2147483648 to 2147483647" },
      { "WaitAsyncCommandReply", { 0, 2 ^ 32 + 5 }, "Error, parameter 2 (command id) must be from -2147483648 to 2147483647" },
      { "WaitAsyncCommandReply", { 0, 0 / 0 }, "Error, parameter 2 (command id) must be from -2147483648 to 2147483647" },
      { "SetGlobalTimerPort", { "x" }, "Error, parameter 1 (port) must be an integer" },
      { "SetGlobalTimerPort", { 65536 }, "Error, parameter 1 (port) must be an integer" },
      { "SetGlobalTimerOffset", { "x" }, "Error, parameter 1 (offset) must be an integer" },
      -- waits outside the test function arm nothing
      { "Sleep", { 10 }, "Error, must be called inside the test function" },
      { "WaitRequest", { 0 }, "Error, must be called inside the test function" },
      { "SetGlobalTimerOffset", { 1 }, "Error, must be called inside the test function" },
    }) do
      local results = { harness[case[1]](harness, unpack(case[2])) }
      assert.are.same({ false, case[3] }, results, case[1])
    end
    assert.are.equal("a 1", harness:LogInfo("a %d", 1))
    assert.has_error(function() harness:LogWarning("%d", "x") end)
  end)

  it("ends the test when the test function fails or calls FinishTest", function()
    local harness = routelet.CRoutelet("rl")
    local port = host.freeport()
    assert.is_true(harness:StartTest({ ProxyType = "MAIL", MyIP = "127.0.0.1", MyPort = port }, function()
      error("test failed")
    end))
    assert.are.same({ false, "Error, test already started" }, { harness:StartTest({}, function() end) })
    local second, after = routelet.CRoutelet("rl"), nil
    assert.is_true(second:StartTest({ ProxyType = "MAIL", MyIP = "127.0.0.1", MyPort = host.freeport() }, function()
      assert(second:FinishTest())
      second:Sleep(10)
      after = true -- never resumed once StartTest has returned
    end))
    os.execute("sleep 0.1")
    assert.is_nil(after)
  end)

  it("lets a wait that cannot yield arm nothing that wakes a later wait", function()
    -- Lua 5.1 cannot yield across pcall: there each wait raises and leaves
    -- nothing armed; LuaJIT yields across it, and the waits work. Nobody
    -- greets or asks, so each later wait ends at its own time-out, after
    -- every time-out of 1 ms a wait that could not yield might have left.
    local luajit = type(jit) == "table"
    local harness = routelet.CRoutelet("rl")
    local got = {}
    assert.is_true(harness:StartTest({ ProxyType = "MAIL", MyIP = "127.0.0.1", MyPort = host.freeport() }, function()
      got.request = { pcall(harness.WaitRequest, harness, 1) }
      got.reply = { pcall(harness.WaitAsyncCommandReply, harness, 1, 7) }
      got.sleep = { pcall(harness.Sleep, harness, 1) }
      got.afterThree = { harness:WaitNodeConnected(100) }
      got.node = { pcall(harness.WaitNodeConnected, harness, 1) }
      got.afterNode = { harness:WaitRequest(100) }
      got.done = true
    end))
    assert.is_true(got.done)
    local refused = { false, "attempt to yield across metamethod/C-call boundary" }
    assert.are.same(luajit and { true, true } or refused, got.request)
    assert.are.same(luajit and { true, true } or refused, got.reply)
    assert.are.same(luajit and { true, true } or refused, got.sleep)
    assert.are.same(luajit and { true, false, "Error, timeout waiting node connection" } or refused, got.node)
    assert.are.same({ false, "Error, timeout waiting node connection" }, got.afterThree)
    assert.are.same({ true }, got.afterNode)
  end)

  it("ends a test whose function yields outside the harness's waits", function()
    -- Nothing would ever resume it: the test ends, with an error logged, and
    -- the code after the yield never runs. A harness that waits for a resume
    -- leaves the child to be killed.
    local lua = assert(os.getenv("BUSTED_LUA"), "BUSTED_LUA is not set: run the specs through ctest")
    local out, status, err = ChildHost.run(lua, string.format([[
      local routelet = require "routelet"
      local harness = routelet.CRoutelet("rl")
      local after
      local ok = harness:StartTest({ ProxyType = "MAIL", MyIP = "127.0.0.1", MyPort = %d }, function()
        coroutine.yield("mine")
        after = true
      end)
      print(ok, after)
    ]], host.freeport()))
    assert.are.equal(0, status, err)
    assert.are.equal("true\tnil\n", out)
    assert.truthy(err:find("Error: the test function yielded outside a harness wait, and nothing would resume it\n"
      .. "Stack trace:\n0: line ", 1, true), err)
  end)

  it("waits for the greetings of every node, then answers at once", function()
    local got = runWithProxy(2, function(harness, got)
      got.first = { harness:WaitNodeConnected(60000) }
      -- From what it has: with every node greeted, 1 ms is never waited.
      got.again = { harness:WaitNodeConnected(1) }
    end)
    assert.is_true(got.done)
    assert.is_true(got.first[1])
    assert.are.equal("MAIL", got.first[2].nodeType)
    assert.are.same(got.first, got.again)
  end)

  it("sends commands to the three targets and collects asynchronous replies", function()
    local got = runWithProxy(1, function(harness, got)
      assert(harness:WaitNodeConnected(60000))
      -- A command right after the greeting waits for the node's connection to the proxy.
      got.endpoint = { harness:SendCommand({ command = "Echo", x = 1 }) }
      got.noNode = { harness:SendCommand({ command = "Echo" }, 2) }
      got.zeroNode = { harness:SendCommand({ command = "Echo" }, 0) }
      got.keyed = { harness:SendCommand({ command = "Echo" }, 1, { a = "b" }) } -- not a capability list
      got.hugePort = { pcall(function() harness:SendCommand({ command = "Echo" }, 1, nil, "127.0.0.1", math.huge) end) }
      -- The proxy's capability update travels before its answer, on the same connection.
      assert(harness:SendCommand({ command = "Offer", name = "MAIL.in" }))
      got.capability = { harness:SendCommand({ command = "Echo", y = 2 }, 1, "MAIL.in") }
      got.capabilities = { harness:SendCommand({ command = "Echo", z = 3 }, 1, { "none", "MAIL.in" }) }
      got.nobody = { harness:SendCommand({ command = "Echo" }, 1, "none") }
      got.numbers = { select(2, harness:SendAsyncCommand({ command = "Echo", n = 0 })),
        select(2, harness:SendAsyncCommand({ command = "Garbage" })) }
      -- Answered in order: the replies before this one have reached the node.
      assert(harness:SendCommand({ command = "Echo" }))
      harness:Sleep(100) -- and the node's worker has stored them
      got.early = { harness:WaitAsyncCommandReply(60000, 0) } -- already here: no ip and port
      got.garbage = { harness:WaitAsyncCommandReply(60000, 1) }
      -- Answered a second later, so that the reply comes while the test waits.
      local n = select(2, harness:SendAsyncCommand({ command = "Later", n = 2 }))
      got.waited = { harness:WaitAsyncCommandReply(60000, n) }
      local silent = select(2, harness:SendAsyncCommand({ command = "Silent" }))
      got.timedOut = { harness:WaitAsyncCommandReply(100, silent) }
    end)
    assert.is_true(got.done)
    assert.are.same({ true, { result = "OK", echo = { command = "Echo", x = 1 } } }, got.endpoint)
    assert.are.same({ false, "Server does not exist" }, got.noNode)
    assert.are.same({ false, "Server does not exist" }, got.zeroNode)
    assert.are.equal("OK", got.keyed[2].result)
    assert.is_false(got.hugePort[1])
    assert.matches("bad argument #5 to 'SendCommand' (number from -9223372036854775808 to 9223372036854775807 expected, got inf)",
      got.hugePort[2], 1, true)
    assert.are.same({ true, { result = "OK", echo = { command = "Echo", y = 2 } } }, got.capability)
    assert.are.same({ true, { result = "OK", echo = { command = "Echo", z = 3 } } }, got.capabilities)
    assert.are.same({ true, { result = "CONNECTION TIMEOUT", reason = "Connection timed out" } }, got.nobody)
    assert.are.same({ 0, 1 }, got.numbers)
    assert.are.same({ true, { result = "OK", echo = { command = "Echo", n = 0 } } }, got.early)
    assert.are.same({ true, { result = "FAIL", reason = "Error parsing json reply" } }, got.garbage)
    assert.are.same({ true, { result = "OK", echo = { command = "Later", n = 2 } }, "127.0.0.1" }, { unpack(got.waited, 1, 3) })
    assert.are.same({ true }, got.timedOut)
  end)

  it("hands requests to WaitRequest and sends one reply", function()
    local got = runWithProxy(1, function(harness, got)
      assert(harness:WaitNodeConnected(60000))
      got.idle = { harness:WaitRequest(100) }
      local ask = select(2, harness:SendAsyncCommand({ command = "Ask" }))
      local ok, request, node = harness:WaitRequest(0) -- waits without limit
      got.request = { ok, request.command, node }
      got.reply = { harness:ReplyCommand({ result = "OK", answer = 42 }) }
      got.second = { harness:ReplyCommand({ result = "OK" }) }
      got.ask = { harness:WaitAsyncCommandReply(60000, ask) }
      -- a request that arrives while nobody waits is queued
      harness:SendAsyncCommand({ command = "Ask" })
      harness:Sleep(500)
      got.queued = { harness:WaitRequest(60000) }
      harness:ReplyCommand({ result = "OK" })
      -- a late time-out after the request came does nothing
      ask = select(2, harness:SendAsyncCommand({ command = "Ask" }))
      got.late = { select(3, harness:WaitRequest(300)) }
      harness:ReplyCommand({ result = "OK" })
      harness:Sleep(500)
      got.afterLate = "ran"
    end)
    assert.is_true(got.done)
    assert.are.same({ true }, got.idle)
    assert.are.same({ true, "FromProxy", 1 }, got.request)
    assert.are.same({ true }, got.reply)
    assert.are.same({ false, "Error: Must call to reply command only in response to a command" }, got.second)
    assert.are.same({ true, { result = "OK", answer = 42 } }, { unpack(got.ask, 1, 2) })
    assert.are.same({ true, "table", 1 }, { got.queued[1], type(got.queued[2]), got.queued[3] })
    assert.are.same({ 1 }, got.late)
    assert.are.equal("ran", got.afterLate)
  end)

  it("survives being collected while a peer keeps greeting its node", function()
    -- The node's greeting handler holds the harness's node while it works;
    -- a harness collected meanwhile lets go of its last reference on the
    -- node's own worker thread.
    local LinePeer = require "line_peer"
    local cluster, port = "rl-gc", host.freeport()
    -- Started, without the sanitizer runtimes a sanitizer build preloads,
    -- before round 1: the first round's wait times the greeting alone.
    local greeter = LinePeer.start(string.format("env -u LD_PRELOAD python3 tests/lua/greeting_peer.py %d %s", port,
      cluster))
    local function configuration()
      return { ProxyType = "MAIL", Servers = { { type = "IR", IP = "127.0.0.1", port = port } } }
    end
    for round = 1, 300 do
      local harness = routelet.CRoutelet(cluster)
      local greeted
      -- Every node is greeted before its harness goes, and the peer greets on.
      local function test() greeted = harness:WaitNodeConnected(60000) end
      local started, failure = harness:StartTest(configuration(), test)
      -- The port, free when picked, may have been taken by another program
      -- since; a few tries, so that a harness that can never open one fails.
      for _ = 1, 5 do
        if started or not tostring(failure):find("Address already in use", 1, true) then break end
        port = host.freeport()
        greeter:command("port " .. port)
        started, failure = harness:StartTest(configuration(), test)
      end
      assert.is_true(started, failure)
      assert.is_true(greeted, "round " .. round)
      harness = nil
      collectgarbage()
    end
    assert.is_true(tonumber(greeter:command("count")) >= 300)
    greeter:stop()
  end)

  it("plays a time server at an offset", function()
    local harness = routelet.CRoutelet("rl")
    assert.is_true(harness:SetGlobalTimerPort(host.freeport()))
    assert.is_true(harness:SetGlobalTimerOffset(3600, true))
    local ok, t = harness:GetGlobalTime()
    assert.is_true(ok)
    assert.is_true(math.abs(t - os.time() - 3600) <= 2)
  end)
end)
