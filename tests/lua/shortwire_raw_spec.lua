-- shortwire's Server in poll mode against what a client on the network can
-- send, and its Client against what a message centre can send: sessions and a
-- centre written byte by byte from the SMPP 3.4 layout (tests/smpp/raw_esme.py,
-- tests/smpp/raw_centre.py).
local Answers = require "smpp_answers"
local CrashInputs = require "smpp_crash_inputs"
local cjson = require "cjson"
local Peer = require "smpp_peer"
local PeerProcess = require "peer_process"
local Refusals = require "smpp_refusals"
local freeport = require("norvikhost").freeport

local shortwire = require "shortwire"

local ESME_RINVMSGLEN, ESME_RINVSRCADR, ESME_RINVDSTADR, ESME_RINVDLNAME = 0x01, 0x0A, 0x0B, 0x34
local ESME_RINVCMDLEN = 0x02
local GENERIC_NACK, SUBMIT_SM_RESP, SUBMIT_MULTI_RESP, DELIVER_SM_RESP = 0x80000000, 0x80000004, 0x80000021, 0x80000005
local ENQUIRE_LINK_RESP = 0x80000015

local hex = Peer.hex

-- Optional parameters as SMPP 5.0 peers add them to a response:
-- additional_status_info_text "ok" and delivery_failure_reason 0.
local TLVS = "001d0003" .. hex("ok\0") .. "04250001" .. "00"
-- A response body that makes the PDU 80,000 bytes, over the 73,728 read.
local TOO_LONG = ("00"):rep(80000 - 16)

-- Results the call gave for each shape of answer: cases are
-- { label, command_status, body in hex ("-" none), result [, command_id
-- [, body]] }. A command_id has the peer write first a response of that
-- command, status 0 and that body (hex, none by default) with the same
-- sequence_number, then an enquire_link, and its answer only once the
-- enquire_link is answered, the first response read by then. answer(case)
-- has the peer answer so and returns what the call gave.
local function resultsByShape(cases, answer)
  local expected, got = {}, {}
  for _, case in ipairs(cases) do
    expected[case[1]] = case[4]
    got[case[1]] = answer(case)
  end
  assert.are.same(expected, got)
end

-- A case's answer in the peer's words: STATUS BODY [ID [IDBODY]].
local function answerWords(case)
  return ("%d %s %s %s"):format(case[2], case[3], case[5] and ("%x"):format(case[5]) or "", case[6] or "")
end

describe("shortwire Server against raw SMPP sessions", function()
  local esme, server, port

  local function nextTask() return Peer.nextTask(server) end

  local function order(text)
    local answer = esme:command(text)
    assert(answer == "ok", answer)
  end

  -- The next answer of session n to a request of its own, waiting up to a
  -- minute (the wait ends with the answer).
  local function answer(n)
    local line = esme:command(("next %s 60"):format(n))
    assert(line ~= "timeout", "session " .. n .. " got no answer")
    return cjson.decode(line)
  end

  -- Session n connected and bound, its login accepted by Lua.
  local function bound(n, mode, range)
    order(("connect %s %d"):format(n, port))
    order(("bind %s %s user%s pw %s"):format(n, mode or "transceiver", n, range or "-"))
    local task = nextTask()
    assert.are.equal("ValidateUser", task.name)
    server:ReplyCommand(task.ticket, 0)
    assert.are.equal(0, answer(n).status)
  end

  -- One peer for the whole file: each test opens sessions of its own.
  setup(function() esme = PeerProcess.start("SMPP_RAWESME") end)
  teardown(function() esme:stop() end)
  before_each(function()
    server = shortwire.Server()
    port = freeport()
    server:Start(port)
  end)
  after_each(function()
    server = nil
    collectgarbage()
  end)

  it("answers a bind and a submit with the result given, and refuses one that is no result", function()
    bound(1)
    local expected, got = {}, {}
    for n, case in ipairs(Answers.cases) do
      local label, given = case[1], case[2]
      local function reply(name)
        local task = nextTask()
        assert.are.equal(name, task.name, label)
        Answers.give(function(...) server:ReplyCommand(task.ticket, ...) end, given)
      end
      order(("connect b%d %d"):format(n, port))
      order(("bind b%d transmitter u%d pw -"):format(n, n))
      reply("ValidateUser")
      local bind = answer("b" .. n).status
      order("submit 1 100 200 " .. hex("x") .. " -")
      reply("DeliverMessage")
      expected[label] = { bind = case[3], submit = case[4] }
      got[label] = { bind = bind, submit = answer(1).status }
    end
    assert.are.same(expected, got)
  end)

  it("matches address ranges in linear time and refuses those it cannot", function()
    bound(1, "receiver", "(a*)*(a*)*(a*)*c")
    bound(2, "receiver", "^346.*")
    local started = PeerProcess.now()
    assert.are.equal(3, server:DeliverMessage("100", ("a"):rep(20), "x"))  -- nobody takes it
    assert.is_true(PeerProcess.now() - started < 2, "DeliverMessage hung on the range")
    assert.are.equal(0, server:DeliverMessage("100", "34600000001", "hi"))
    assert.are.same({ { from = "100", to = "34600000001", coding = 0, hex = hex("hi") } },
                    cjson.decode(esme:command("delivered 2")))
    -- Ranges only a backtracking matcher runs are refused before Lua is asked.
    for n, range in ipairs({ "(a)\\1", "(?=3)346" }) do
      order(("connect r%d %d"):format(n, port))
      order(("bind r%d receiver u pw %s"):format(n, range))
      assert.are.equal(ESME_RINVSRCADR, answer("r" .. n).status, range)
    end
    assert.are.same({}, server:PollTasks(0))
  end)

  it("hands every destination of a submit_multi to Lua and lists those that failed", function()
    bound(1)
    order("multi 1 100 201,@staff,202,203 " .. hex("hello"))
    local answers = { ["201"] = 0, ["202"] = 3, ["203"] = 1 }
    for _, to in ipairs({ "201", "202", "203" }) do
      local task = nextTask()
      assert.are.same({ name = "DeliverMessage", from = "100", to = to, content = "hello", ticket = task.ticket }, task)
      server:ReplyCommand(task.ticket, answers[to])
    end
    local reply = answer(1)
    assert.are.equal(SUBMIT_MULTI_RESP, reply.id)
    assert.are.equal(0, reply.status)
    assert.are.same({ { "staff", ESME_RINVDLNAME }, { "202", ESME_RINVDSTADR }, { "203", 0x45 } }, reply.failed)
    assert.are.same({}, server:PollTasks(0))
  end)

  it("takes long payloads whole and answers an oversized PDU on a link that stays up", function()
    bound(1)
    local payload = {}
    for i = 1, 5000 do payload[i] = string.char(i % 251) end
    payload = table.concat(payload)
    order(("submit 1 100 200 - %s"):format(hex(payload)))
    local task = nextTask()
    assert.are.equal(5000, #task.content)
    assert.are.equal(payload, task.content)
    server:ReplyCommand(task.ticket, 0)
    assert.are.equal(0, answer(1).status)
    -- A submit_sm of 80,000 bytes, sequence 77: refused, its bytes skipped.
    local length = 80000
    order(("raw 1 %08x%08x%08x%08x%s"):format(length, 4, 0, 77, ("00"):rep(length - 16)))
    assert.are.same({ id = SUBMIT_SM_RESP, status = ESME_RINVMSGLEN, sequence = 77 }, answer(1))
    order("submit 1 100 200 " .. hex("after") .. " -")
    task = nextTask()
    assert.are.same({ "DeliverMessage", "after" }, { task.name, task.content })
    server:ReplyCommand(task.ticket, 0)
    assert.are.equal(0, answer(1).status)
    assert.are.equal("false", esme:command("closed 1"))
  end)

  it("answers each PDU that once crashed the reader and serves the next bind and message", function()
    bound(1)
    for n, input in ipairs(CrashInputs) do
      order("raw 1 " .. input.hex)
      if input.refused then
        assert.are.same({ id = GENERIC_NACK, status = ESME_RINVCMDLEN, sequence = input.sequence }, answer(1),
                        input.name)
      end
      order("submit 1 100 200 " .. hex("after " .. n) .. " -")
      local task = nextTask()
      assert.are.same({ "DeliverMessage", "after " .. n }, { task.name, task.content }, input.name)
      server:ReplyCommand(task.ticket, 0)
      local reply = answer(1)
      assert.are.same({ SUBMIT_SM_RESP, 0 }, { reply.id, reply.status }, input.name)
      bound("next" .. n)
    end
    assert.are.equal("false", esme:command("closed 1"))
  end)

  it("writes every refusal as SMPP 3.4 peers expect it, byte for byte, and numbers only accepted messages", function()
    for n, case in ipairs(Refusals.server) do
      local name, mode, session = case[1], case[2], "refusal" .. n
      if mode then
        bound(session, mode)
      else
        order(("connect %s %d"):format(session, port))
      end
      for step = 3, #case do
        local request, reply, expected = case[step][1], case[step][2], case[step][3]
        order(("raw %s %s"):format(session, request))
        if reply then
          local task = nextTask()
          server:ReplyCommand(task.ticket, reply)
        end
        assert.are.equal((expected:gsub(" ", "")), esme:command(("next_bytes %s 60"):format(session)),
                         ("%s, step %d"):format(name, step - 2))
      end
      assert.are.same({}, server:PollTasks(0), name)
      assert.are.equal("false", esme:command("closed " .. session), name)
    end
  end)

  it("takes a deliver_sm_resp by its header, whatever its body holds, and no other response", function()
    bound("shapes", "receiver")
    resultsByShape({
      { "no body", 0, "-", 0 },
      { "an empty message_id", 0, "00", 0 },
      { 'message_id "abc"', 0, hex("abc\0"), 0 },
      { "optional parameters after message_id", 0, "00" .. TLVS, 0 },
      { "over 73,728 bytes", 0, TOO_LONG, 0 },
      { "ESME_RSUBMITFAIL", 0x45, "-", 1 },
      { "ESME_RINVSRCADR", 0x0A, "-", 2 },
      { "ESME_RINVDSTADR", 0x0B, "-", 3 },
      { "ESME_RINVDSTADR with a message_id", 0x0B, hex("abc\0"), 3 },
      { "ESME_RTHROTTLED", 0x58, "-", 4 },
      { "a generic_nack of status 0 first", 0, "-", 4, GENERIC_NACK },
      { "a submit_sm_resp first, then ESME_RSUBMITFAIL", 0x45, "-", 1, SUBMIT_SM_RESP },
      { "an enquire_link_resp first, then ESME_RSUBMITFAIL", 0x45, "-", 1, ENQUIRE_LINK_RESP },
    }, function(case)
      order("deliver_answer shapes " .. answerWords(case))
      return server:DeliverMessage("100", "200", "hi")
    end)
    assert.are.equal("false", esme:command("closed shapes"))
  end)

  it("drops a peer that floods and never reads, serving the others meanwhile", function()
    bound(1)
    order(("connect_mute flood %d"):format(port))
    order("flood flood 2000000")  -- 32 MB of enquire_link
    -- A loaded machine reads 32 MB slowly: the wait goes on while bytes are taken.
    local flooded = PeerProcess.whileMoving(function()
      local flood = cjson.decode(esme:command("flooded flood"))
      return flood.done, flood.sent
    end)
    assert.is_true(flooded, "the flood never ended: the centre stopped reading")
    assert.is_true(cjson.decode(esme:command("flooded flood")).sent < 32000000, "the flooding link was kept")
    order("submit 1 100 200 " .. hex("still") .. " -")
    local task = nextTask()
    assert.are.equal("still", task.content)
    server:ReplyCommand(task.ticket, 0)
    assert.are.equal(0, answer(1).status)
  end)
end)

describe("shortwire Client against a raw message centre", function()
  local centre

  setup(function() centre = PeerProcess.start("SMPP_RAWCENTRE") end)
  teardown(function() centre:stop() end)

  -- The next PDU the client sent the centre (not a bind, enquire_link or unbind).
  local function received()
    local line = centre:command("next 60")
    assert(line ~= "timeout", "the client sent nothing")
    return cjson.decode(line)
  end

  it("answers each PDU that once crashed the reader, sent right after its bind, and takes the next message", function()
    for n, input in ipairs(CrashInputs) do
      centre:order("after_bind " .. input.hex)
      local client = shortwire.Client({ serverIP = "127.0.0.1", serverPort = centre.port, systemId = "u",
                                        password = "p" })
      assert.are.equal(0, client:Bind(), input.name)
      if input.refused then
        local nack = received()
        assert.are.same({ GENERIC_NACK, ESME_RINVCMDLEN, input.sequence }, { nack.id, nack.status, nack.sequence },
                        input.name)
      end
      centre:order("deliver 100 200 next" .. n)
      assert.are.same({ from = "100", to = "200", content = "next" .. n }, client:GetMessage(60000), input.name)
      local acknowledged = received()
      assert.are.same({ DELIVER_SM_RESP, 0 }, { acknowledged.id, acknowledged.status }, input.name)
      assert.is_true(client:IsBound(), input.name)
      client:Unbind()
    end
    assert.are.equal(tostring(#CrashInputs), centre:command("binds"))
  end)

  local function boundClient()
    local client = shortwire.Client({ serverIP = "127.0.0.1", serverPort = centre.port, systemId = "u",
                                      password = "p" })
    assert.are.equal(0, client:Bind())
    return client
  end

  it("writes every refusal as SMPP 3.4 peers expect it, byte for byte", function()
    local client = boundClient()
    for _, case in ipairs(Refusals.client) do
      centre:order("raw " .. case[2])
      assert.are.equal((case[3]:gsub(" ", "")), received().bytes, case[1])
    end
    assert.is_true(client:IsBound())
    client:Unbind()
  end)

  it("takes the centre's answers by their header, whatever their body holds, and no other response", function()
    local client = boundClient()
    local function send(kind)
      return function(case)
        centre:order(("answer %s %s"):format(kind, answerWords(case)))
        return client:SendMessage("100", "200", "hi")
      end
    end
    resultsByShape({
      { "no body", 0, "-", 0 },
      { 'message_id "abc"', 0, hex("abc\0"), 0 },
      { "optional parameters after message_id", 0, hex("abc\0") .. TLVS, 0 },
      { "over 73,728 bytes", 0, TOO_LONG, 0 },
      { "ESME_RSUBMITFAIL", 0x45, "-", 1 },
      { "ESME_RINVDSTADR", 0x0B, "-", 3 },
      { "ESME_RINVDSTADR with a message_id", 0x0B, hex("9\0"), 3 },
      { "a generic_nack of status 0 first", 0, "-", 4, GENERIC_NACK },
      { "an enquire_link_resp first, then ESME_RSUBMITFAIL", 0x45, "-", 1, ENQUIRE_LINK_RESP },
      { "a deliver_sm_resp first, then ESME_RSUBMITFAIL", 0x45, "-", 1, DELIVER_SM_RESP },
      { "an enquire_link_resp over 73,728 bytes first, then ESME_RSUBMITFAIL", 0x45, "-", 1, ENQUIRE_LINK_RESP,
        TOO_LONG },
    }, send("submit"))
    -- submit_multi: its list of failures is read, and only a cut one fails.
    client.messageSettings = { enableSubmitMulti = true }
    local failure = "0101" .. hex("200\0") .. "0000000b"
    resultsByShape({
      { "no body", 0, "-", 0 },
      { "no failures, optional parameters after", 0, hex("m1\0") .. "00" .. TLVS, 0 },
      { "one failure, ESME_RINVDSTADR", 0, hex("m1\0") .. "01" .. failure .. TLVS, 3 },
      { "a list cut short", 0, hex("m1\0") .. "02" .. failure, 4 },
      { "over 73,728 bytes: its list unread", 0, TOO_LONG, 4 },
      { "ESME_RSUBMITFAIL", 0x45, "-", 1 },
    }, send("multi"))
    assert.is_true(client:IsBound())
    resultsByShape({
      { "no body", 0, "-", 0 },
      { "a system_id of 30", 0, hex(("s"):rep(30) .. "\0"), 0 },
      { "optional parameters after system_id", 0, hex("centre\0") .. "02100001" .. "50", 0 },
      { "ESME_RINVPASWD", 0x0E, "-", 2 },
      { "a generic_nack of status 0 first", 0, "-", 5, GENERIC_NACK },
      { "a submit_sm_resp first, then ESME_RINVPASWD", 0x0E, "-", 2, SUBMIT_SM_RESP },
    }, function(case)
      centre:order("answer bind " .. answerWords(case))
      local result = client:Bind()
      assert.are.equal(result == 0, client:IsBound(), case[1])
      return result
    end)
    centre:order("answer bind 0 " .. hex("centre\0"))
  end)
end)
