-- shortwire's Client in poll mode against the npm "smpp" message-centre peer.
local Peer = require "smpp_peer"

local shortwire = require "shortwire"

-- A client bound to the peer with the given extra fields.
local function bound(peer, fields)
  local client = shortwire.Client({ serverIP = "127.0.0.1", serverPort = peer.port, systemId = "esme",
                                    password = "pw" })
  for k, v in pairs(fields or {}) do client[k] = v end
  assert.are.equal(0, client:Bind())
  return client
end

describe("shortwire loading", function()
  it("runs without the host under the name shortwire and refuses a broken host", function()
    assert.are.equal(shortwire, package.loaded.shortwire)
    assert.are.equal("table", type(shortwire.Client))
    local open = assert(package.loadlib(os.getenv("LUA_MODULE_DIR") .. "/shortwire.so", "luaopen_shortwire"))
    -- The module reads the thread's globals, not the spec's environment.
    local globals = getfenv(0)
    globals.process = {}
    local ok, err = pcall(open, "shortwire")
    globals.process = { module_api = {} }
    local ok2, err2 = pcall(open, "shortwire")
    globals.process = nil
    assert.is_false(ok)
    assert.are.equal("This module needs to be run by Norvik", err)
    assert.is_false(ok2)
    assert.are.equal("This module needs to be run by Norvik", err2)
    -- Still poll mode: the failed loads changed nothing.
    assert.has_error(function() shortwire.Client().onIncomingMessage = print end,
                     "Callbacks can only be set when running with Norvik")
  end)

  it("names the library's values", function()
    local cases = {
      { shortwire.strlogintype, { 2 }, "BIND_TYPE_TRANSCEIVER" },
      { shortwire.strloginresult, { 5 }, "LOGIN_RESULT_FAIL" },
      { shortwire.strloginresult, { 5, 0 }, "LOGIN_RESULT_OK" },  -- the last argument counts
      { shortwire.strloginresult, { "1" }, "LOGIN_RESULT_INVALIDUSR" },
      { shortwire.strdeliveryresult, { 3 }, "DELIVERY_INV_DEST_ADDR" },
      { shortwire.strdisconnectreason, { 2 }, "DISCONNECT_REASON_NETERROR" },
      { shortwire.strloginresult, { 6 }, nil },
      { shortwire.strdeliveryresult, { -1 }, nil },
      -- no int holds these: no code, not one cut to a code's low bits
      { shortwire.strloginresult, { 2 ^ 32 + 5 }, nil },
      { shortwire.strlogintype, { 2 ^ 64 + 2 }, nil },
      { shortwire.strloginresult, { 0 / 0 }, nil },
    }
    for i, case in ipairs(cases) do
      assert.are.equal(case[3], case[1](unpack(case[2])), "case " .. i)
    end
    assert.has_error(function() shortwire.strloginresult({}) end,
                     "bad argument #1 to 'strloginresult' (number expected, got table)")
  end)

  it("sets the client threads", function()
    assert.are.same({ false, "You must set at least one thread" }, { shortwire.setClientThreads(0) })
    assert.are.same({ false, "You must set at least one thread" }, { shortwire.setClientThreads(-3) })
    assert.are.same({ false, "You must set at least one thread" }, { shortwire.setClientThreads(-math.huge) })
    assert.are.same({ true }, { shortwire.setClientThreads(2) })
  end)

  it("refuses more client threads than it keeps, making none", function()
    local function threads()
      local f = assert(io.open("/proc/self/status"))
      local count = tonumber(f:read("*a"):match("Threads:%s*(%d+)"))
      f:close()
      return count
    end
    shortwire.setClientThreads(2)
    local before = threads()
    for _, count in ipairs({ 2 ^ 31, 1025, 2 ^ 32 + 1, 2 ^ 40, 2 ^ 63, 1e300, math.huge }) do
      assert.are.same({ false, "You can set at most 1024 threads" }, { shortwire.setClientThreads(count) },
                      "count " .. count)
      assert.are.equal(before, threads(), "count " .. count)
    end
  end)
end)

describe("shortwire Client", function()
  local peer
  before_each(function() peer = Peer.start() end)
  after_each(function()
    collectgarbage()
    peer:stop()
  end)

  it("has no library client until a property or Bind needs one", function()
    local client = shortwire.Client()
    assert.are.same({ -1, "Client not bound" }, { client:SendMessage("1", "2", "x") })
    assert.are.same({ -1, "Client not bound" }, { client:SendMessage() })  -- before any argument check
    assert.is_false(client:IsBound())
    local started = Peer.now()
    assert.is_nil(client:GetMessages())
    assert.is_nil(client:GetMessage(0))
    assert.is_true(Peer.now() - started < 0.5)
    client.serverIP = "127.0.0.1"
    -- Now the library answers, unbound as it is.
    assert.are.equal(4, client:SendMessage("1", "2", "x"))
    assert.has_error(function() client:SendMessage("1", "2") end,
                     "bad argument #3 to 'SendMessage' (string expected, got no value)")
  end)

  it("binds in each mode with the properties it was given", function()
    for mode, command in pairs({ [0] = "bind_receiver", [1] = "bind_transmitter", [2] = "bind_transceiver" }) do
      local client = shortwire.Client({ serverIP = "127.0.0.1", serverPort = peer.port, bindMode = mode,
                                        systemId = "esme" .. mode, password = "secret", systemType = "VMA",
                                        addressRange = "^34" })
      assert.are.equal(0, client:Bind())
      assert.is_true(client:IsBound())
      local last = peer:binds()[#peer:binds()]
      assert.are.same({ command = command, system_id = "esme" .. mode, password = "secret", system_type = "VMA",
                        address_range = "^34" }, last)
      assert.are.same({ "127.0.0.1", peer.port, mode, "esme" .. mode, "VMA", "secret", "^34" },
                      { client.serverIP, client.serverPort, client.bindMode, client.systemId, client.systemType,
                        client.password, client.addressRange })
      client:Unbind()
      assert.is_false(client:IsBound())
    end
    assert.is_true(Peer.eventually(function() return peer:sessions() == 0 end))
  end)

  it("gives the login result of a refused bind", function()
    local cases = { { 15, 1 }, { 14, 2 }, { 10, 3 }, { 3, 4 }, { 13, 5 }, { 8, 5 } }
    for _, case in ipairs(cases) do
      peer:order("bindstatus " .. case[1])
      local client = shortwire.Client({ serverIP = "127.0.0.1", serverPort = peer.port })
      assert.are.equal(case[2], client:Bind(), "status " .. case[1])
      assert.is_false(client:IsBound())
    end
    -- Nobody listening, and fields SMPP cannot carry.
    local unreachable = shortwire.Client({ serverIP = "127.0.0.1", serverPort = 1 })
    assert.are.equal(5, unreachable:Bind())
    peer:order("bindstatus 0")
    assert.are.equal(1, shortwire.Client({ serverIP = "127.0.0.1", serverPort = peer.port,
                                           systemId = ("x"):rep(16) }):Bind())
  end)

  it("carries exact bytes both ways, zero bytes included", function()
    local client = bound(peer, { messageSettings = { deliverDataCoding = 8 } })
    local ucs2 = "\0h\0i\0\0\216\61\222\0"
    assert.are.equal(0, client:SendMessage("34600000001", "34600000002", ucs2))
    local sent = peer:submits()[1]
    assert.are.same({ "34600000001", "34600000002", Peer.hex(ucs2), 8 }, { sent.from, sent.to, sent.hex, sent.coding })

    assert.are.equal(0, peer:deliver("111", "222", ucs2, 8))
    assert.are.same({ from = "111", to = "222", content = ucs2 }, client:GetMessage(60000))
    assert.are.equal(0, peer:deliver("111", "222", "\0\0", 8))
    assert.are.equal(0, peer:deliver("333", "444", "plain"))
    local all = client:GetMessages(60000)
    assert.are.same({ { from = "111", to = "222", content = "\0\0" }, { from = "333", to = "444", content = "plain" } }, all)
  end)

  it("waits no longer than asked and keeps order", function()
    local client = bound(peer)
    -- Each call is timed on its own against half the 5 s default wait: a loaded
    -- machine is not that late, and a call that waits the default is caught.
    local calls = {
      { "GetMessage(0)", function() return client:GetMessage(0) end },
      { "GetMessages(0)", function() return client:GetMessages(0) end },
      { "GetMessage(150)", function() return client:GetMessage(150) end },
    }
    for _, call in ipairs(calls) do
      local started = Peer.now()
      assert.is_nil(call[2](), call[1])
      local took = Peer.now() - started
      assert.is_true(took < 2.5, ("%s took %.2f s"):format(call[1], took))
    end
    peer:order("flood 20 9 8")
    local got = {}
    assert.is_true(Peer.eventually(function()
      for _, m in ipairs(client:GetMessages(100) or {}) do got[#got + 1] = m.content end
      return #got == 20
    end))
    for i = 1, 20 do assert.are.equal("m" .. (i - 1), got[i]) end
  end)

  it("waits the longest wait for a wait beyond every integer, and refuses NaN", function()
    local client = bound(peer)
    -- The message comes from outside while the call waits: a second writer on
    -- the peer's control FIFO, half a second on. A wait that ended at once
    -- returned nil before it; a wait in progress ends with it however late.
    local calls = { { "GetMessage", math.huge }, { "GetMessage", 1e300 }, { "GetMessage", 2 ^ 32 },
                    { "GetMessage", -math.huge }, { "GetMessages", 2 ^ 63 } }
    for i, call in ipairs(calls) do
      local name, wait = call[1], call[2]
      assert(os.execute(("(sleep 0.5; echo 'deliver 1 2 %s 0' > %s) &"):format(Peer.hex("w" .. i), peer.fifo)) == 0)
      local message = client[name](client, wait)
      if name == "GetMessages" then message = message and message[1] end
      assert.are.equal("status 0", peer.out:read("*l"))
      -- A call that ended early leaves the message to come: taken here, so the next row starts clean.
      if not message then client:GetMessages(60000) end
      assert.are.equal("w" .. i, message and message.content, ("%s(%s)"):format(name, tostring(wait)))
    end
    assert.has_error(function() client:GetMessage(0 / 0) end,
      "bad argument #1 to 'GetMessage' (number from -9223372036854775808 to 9223372036854775807 expected, got nan)")
  end)

  it("reads and writes messageSettings field by field", function()
    local client = shortwire.Client()
    local defaults = client.messageSettings
    assert.are.same({ deliverDataCoding = 0, serverDefaultEncoding = 0, enableGSM7bitPacking = false,
                      maxMessageLength = 254, enableMessageConcatenation = false, enablePayload = false,
                      enableSubmitMulti = false }, defaults)
    local refused = {
      { { maxMessageLength = "10" }, "Invalid type for field maxMessageLength: Expected number but got string." },
      { { enablePayload = 1, deliverDataCoding = 8 }, "Invalid type for field enablePayload: Expected boolean but got number." },
      { { deliverDataCoding = true }, "Invalid type for field deliverDataCoding: Expected number but got boolean." },
      -- never cut to another coding: 2^32 + 8 is no UCS-2
      { { deliverDataCoding = 2 ^ 32 + 8 },
        "Invalid value for field deliverDataCoding: number from 0 to 4294967295 expected, got 4294967304" },
      { { serverDefaultEncoding = -1 },
        "Invalid value for field serverDefaultEncoding: number from 0 to 4294967295 expected, got -1" },
      { { enablePayload = true, maxMessageLength = 0 / 0 },
        "Invalid value for field maxMessageLength: number from 0 to 4294967295 expected, got nan" },
    }
    for _, case in ipairs(refused) do
      assert.has_error(function() client.messageSettings = case[1] end, case[2])
      assert.are.same(defaults, client.messageSettings)
    end
    assert.has_error(function() client.messageSettings = 5 end, "messageSettings: Parameter must be a table")
    client.messageSettings = { enablePayload = true }
    local expected = {}
    for k, v in pairs(defaults) do expected[k] = v end
    expected.enablePayload = true
    assert.are.same(expected, client.messageSettings)
    -- Any length beyond 254 counts as 254: one beyond the range is its end, not its low bits.
    for _, case in ipairs({ { math.huge, 4294967295 }, { 2 ^ 32 + 100, 4294967295 }, { -math.huge, 0 } }) do
      client.messageSettings = { maxMessageLength = case[1] }
      assert.are.equal(case[2], client.messageSettings.maxMessageLength, tostring(case[1]))
    end
    client.messageSettings = { maxMessageLength = 100.7, enableSubmitMulti = true }
    assert.are.equal(100, client.messageSettings.maxMessageLength)
    assert.is_true(client.messageSettings.enablePayload)
  end)

  it("sends long texts as the settings say", function()
    local long = ("0123456789"):rep(30)
    local client = bound(peer)
    assert.are.equal(1, client:SendMessage("1", "2", long))  -- too long, nothing enabled
    client.messageSettings = { maxMessageLength = 160, enableMessageConcatenation = true }
    assert.are.equal(0, client:SendMessage("1", "2", long))
    local parts = peer:submits()
    assert.are.equal(2, #parts)
    assert.are.equal(64, parts[1].esm)
    assert.are.equal(Peer.hex(long:sub(1, 154)), parts[1].hex:sub(13))
    client.messageSettings = { enablePayload = true }
    assert.are.equal(0, client:SendMessage("1", "2", long))
    assert.are.equal(Peer.hex(long), peer:submits()[3].payload)
    client.messageSettings = { enablePayload = false, enableMessageConcatenation = false, enableSubmitMulti = true }
    assert.are.equal(0, client:SendMessage("1", "2", "multi"))
    local multi = peer:submits()[4]
    assert.are.same({ "submit_multi", Peer.hex("multi") }, { multi.command, multi.hex })
  end)

  it("gives the delivery result of a refused submit", function()
    local client = bound(peer)
    for _, case in ipairs({ { 69, 1 }, { 10, 2 }, { 11, 3 }, { 255, 4 }, { 88, 4 } }) do
      peer:order("submitstatus " .. case[1])
      assert.are.equal(case[2], client:SendMessage("1", "2", "x"), "status " .. case[1])
    end
    assert.are.equal(2, client:SendMessage(("1"):rep(21), "2", "x"))
    assert.are.equal(3, client:SendMessage("1", ("2"):rep(21), "x"))
  end)

  it("refuses ports and bind modes out of range", function()
    local client = shortwire.Client()
    for _, port in ipairs({ 70000, -1, 65536 }) do
      assert.has_error(function() client.serverPort = port end, "Port should be a number between 0 and 65535")
    end
    client.serverPort = 65535
    assert.are.equal(65535, client.serverPort)
    for _, mode in ipairs({ 3, -1 }) do
      assert.has_error(function() client.bindMode = mode end, "Invalid value")
    end
    assert.are.equal(2, client.bindMode)
    assert.has_error(function() client.serverPort = "x" end)
    assert.has_error(function() client.systemId = {} end)
    assert.has_error(function() client.onConnectionLost = print end, "Callbacks can only be set when running with Norvik")
    assert.is_nil(client.onConnectionLost)
  end)

  it("binds again over a bound link", function()
    local client = bound(peer)
    assert.are.equal(0, client:Bind())
    assert.is_true(client:IsBound())
    assert.are.equal(2, #peer:binds())
    assert.is_true(Peer.eventually(function() return peer:sessions() == 1 end))
    assert.are.equal(0, client:SendMessage("1", "2", "after"))
  end)

  it("nacks unknown commands, skips PDUs too long to read and drops the link on one it cannot frame", function()
    local client = bound(peer)
    peer:order("raw 0000001000000044000000000000002a")
    assert.is_true(Peer.eventually(function() return #peer:nacks() == 1 end))
    assert.are.same({ 3 }, peer:nacks())
    assert.is_true(client:IsBound())
    assert.are.equal(0, peer:deliver("1", "2", "kept"))
    peer:order("raw 0000000800000015")
    assert.is_true(Peer.eventually(function() return not client:IsBound() end))
    assert.are.same({ { from = "1", to = "2", content = "kept" } }, client:GetMessages(0))
    -- One longer than any PDU read is refused and skipped whole; the link stays.
    client = bound(peer)
    peer:order(("raw %08x%08x%08x%08x%s"):format(80000, 0x44, 0, 43, ("00"):rep(80000 - 16)))
    assert.is_true(Peer.eventually(function() return #peer:nacks() == 2 end))
    assert.are.same({ 3, 3 }, peer:nacks())
    assert.are.equal(0, peer:deliver("1", "2", "after"))
    assert.are.same({ { from = "1", to = "2", content = "after" } }, client:GetMessages(0))
    assert.is_true(client:IsBound())
  end)

  it("loses the link when the centre unbinds or goes away", function()
    local client = bound(peer)
    peer:order("unbind")
    assert.is_true(Peer.eventually(function() return not client:IsBound() end))
    assert.are.equal(0, client:Bind())
    peer:order("drop")
    assert.is_true(Peer.eventually(function() return not client:IsBound() end))
    assert.are.equal(4, client:SendMessage("1", "2", "x"))
  end)
end)
