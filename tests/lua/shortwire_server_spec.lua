-- shortwire's Server in poll mode, with npm "smpp" sessions as its clients.
local Peer = require "smpp_peer"
local freeport = require("norvikhost").freeport

local shortwire = require "shortwire"

local hex = Peer.hex
local nextTask = Peer.nextTask

describe("shortwire Server", function()
  local clients, server, port
  before_each(function()
    clients = Peer.startClients()
    server = shortwire.Server()
    port = freeport()
    server:Start(port)
  end)
  after_each(function()
    server = nil
    collectgarbage()
    clients:stop()
  end)

  -- Session n bound and accepted; gives its ValidateUser task.
  local function accepted(n, mode, range)
    clients:order(("bind %d %d %s user%d pw %s"):format(n, port, mode or "transceiver", n, range or ""))
    local task = nextTask(server)
    server:ReplyCommand(task.ticket)
    assert.are.equal(0, clients:result(n))
    return task
  end

  it("starts on ports in range only and stops once", function()
    local other = shortwire.Server()
    for _, bad in ipairs({ 70000, -1, 65536 }) do
      assert.has_error(function() other:Start(bad) end, "Port should be a number greater than zero and less than 65535")
    end
    assert.has_error(function() other:Start(port) end, "Failed to open port")  -- taken by `server`
    other:Start(0)
    other:Stop()
    assert.has_error(function() other:Stop() end, "Server is not started")
    assert.has_error(function() other:Start("x") end)
    -- Started again on the same port, the server replaces its listener.
    server:Start(port)
    accepted(1)
  end)

  it("refuses polling and delivering without a running server", function()
    local idle = shortwire.Server()
    assert.has_error(function() idle:PollTasks(0) end, "Server is not started")
    assert.has_error(function() idle:DeliverMessage("1", "2", "x") end, "Server is not started")
    server:Stop()
    assert.has_error(function() server:PollTasks(0) end, "Server is not started")
    assert.has_error(function() idle.dataCoding = 1 end, "Invalid value")
    for _, name in ipairs({ "validateUser", "deliverMessage", "onUserDisconnected" }) do
      assert.has_error(function() idle[name] = print end, "Callbacks can only be set when running with Norvik")
    end
    idle.dataCoding = 11
    assert.are.same({ nil, nil }, { idle.dataCoding, idle.validateUser })
  end)

  it("hands logins to Lua by ticket", function()
    clients:order(("bind 1 %d transmitter alice secret ^34"):format(port))
    local task = nextTask(server)
    assert.are.same({ name = "ValidateUser", bindType = 1, systemId = "alice", password = "secret", address = "^34",
                      ticket = 1002 }, task)
    server:ReplyCommand(1002)
    assert.are.equal(0, clients:result(1))
    assert.has_error(function() server:ReplyCommand(1002) end, "Invalid ticket")
    assert.has_error(function() server:ReplyCommand(999) end, "Invalid ticket")
    clients:order(("bind 2 %d receiver bob pw"):format(port))
    assert.are.equal(1003, nextTask(server).ticket)
  end)

  it("refuses logins with the answer given, and fails closed on what is no number", function()
    local cases = {
      { { 1 }, 15 }, { { 2 }, 14 }, { { "3" }, 10 }, { { 4 }, 3 }, { { 5 }, 13 },
      { { false }, 13 }, { { nil }, 13 }, { { {} }, 13 }, { { "yes" }, 13 },
    }
    for n, case in ipairs(cases) do
      clients:order(("bind %d %d transceiver u%d pw"):format(n, port, n))
      local task = nextTask(server)
      server:ReplyCommand(task.ticket, unpack(case[1], 1, 1))
      assert.are.equal(case[2], clients:result(n), "case " .. n)
    end
  end)

  it("hands submitted messages to Lua whole", function()
    accepted(1)
    local ucs2 = "\0h\0i\0\0\216\61"
    local cases = { { {}, 0 }, { { 3 }, 11 }, { { 1 }, 69 }, { { false }, 255 } }
    for i, case in ipairs(cases) do
      clients:order(("submit 1 3460000000%d 34600000002 %s 8"):format(i, hex(ucs2)))
      local task = nextTask(server)
      assert.are.same({ name = "DeliverMessage", from = "3460000000" .. i, to = "34600000002", content = ucs2,
                        ticket = task.ticket }, task)
      server:ReplyCommand(task.ticket, unpack(case[1]))  -- {} gives no answer argument at all
      assert.are.equal(case[2], clients:result(1), "case " .. i)
    end
  end)

  -- Too early is told by the session: a refusal it shows was made no later
  -- than that, so none may show before the 10 s. Too late is told by the
  -- server itself, whatever delays the refusal on its way to the session and
  -- this spec: its 10 s count from before the task could be polled, so 12 s
  -- after the task came it has given the login up and a reply is a quiet
  -- no-op, while a server still waiting (a 13 s limit, or a wait done over
  -- again) takes the reply as the answer and accepts. Only a session thread
  -- kept off the processor for 2 s past its wake-up could fail a sound server.
  it("refuses a login nobody answers after ten seconds, serving other sessions meanwhile", function()
    local asked = Peer.now()
    clients:order(("bind 1 %d transceiver slow pw"):format(port))
    local slow = nextTask(server)
    local polled = Peer.now()
    accepted(2)
    local result = clients:command("result 1")
    assert.are.equal("pending", result)
    while result == "pending" and Peer.now() < polled + 12 do
      os.execute("sleep 0.02")
      result = clients:command("result 1")
    end
    if result ~= "pending" then
      local refusedAfter = Peer.now() - asked
      assert.is_true(refusedAfter >= 9.9, ("refused after %.2f s"):format(refusedAfter))
    end
    while Peer.now() < polled + 12 do os.execute("sleep 0.02") end
    server:ReplyCommand(slow.ticket, 0)
    assert.are.equal(13, clients:result(1, 60), "still waiting 12 s after its task was polled")
    assert.has_error(function() server:ReplyCommand(slow.ticket + 100) end, "Invalid ticket")
  end)

  it("delivers to a bound receiver with the data coding of the last Start", function()
    server.dataCoding = 8
    server:Start(port)
    accepted(1, "receiver", "^346.*")
    server.dataCoding = 3  -- not before the next Start
    assert.are.equal(0, server:DeliverMessage("100", "34600000001", "\0h\0\0"))
    assert.are.same({ { from = "100", to = "34600000001", hex = hex("\0h\0\0"), coding = 8 } }, clients:received(1))
    assert.are.equal(3, server:DeliverMessage("100", "44000000001", "x"))  -- outside its range
    assert.has_error(function() server:DeliverMessage("100", "2") end,
                     "bad argument #3 to 'DeliverMessage' (string expected, got no value)")
    accepted(2, "transmitter")
    assert.are.equal(3, server:DeliverMessage("100", "99", "x"))  -- a transmitter takes nothing
  end)

  it("reports a client that unbinds or goes away", function()
    accepted(1)
    clients:order("unbind 1")
    local task = nextTask(server)
    assert.are.same({ name = "UserDisconnected", connectionId = 1, systemId = "user1", reason = 0 }, task)
    assert.are.equal(0, clients:result(1))
  end)

  it("refuses what a session sends that it cannot read, closing no session", function()
    accepted(1)
    accepted(2)
    -- A bind_transmitter whose system_id runs past its 16 bytes: a
    -- generic_nack answers it, and session 2 stays bound.
    local long = hex(("x"):rep(30)) .. "00" .. "7077" .. "00" .. "00" .. "34" .. "00" .. "00" .. "00"
    local pdu = ("%08x"):format(16 + #long / 2) .. "00000002" .. "00000000" .. "00000007" .. long
    clients:order("raw 2 " .. pdu)
    for n, text in ipairs({ "A", "B" }) do
      clients:order(("submit %d 1 2 %s"):format(n, hex(text)))
      local task = nextTask(server)
      assert.are.same({ "DeliverMessage", text }, { task.name, task.content })
      server:ReplyCommand(task.ticket)
      assert.are.equal(0, clients:result(n))
    end
    assert.are.same({ "true", "true" }, { clients:command("open 1"), clients:command("open 2") })
    assert.are.same({}, server:PollTasks(0))
  end)
end)
