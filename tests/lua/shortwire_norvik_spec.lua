-- shortwire's Server in Norvik mode, under the test host, against sessions
-- written byte by byte from the SMPP 3.4 layout (tests/smpp/raw_esme.py):
-- what a handler answers through `done` is what the session gets.
local Answers = require "smpp_answers"
local cjson = require "cjson"
local PeerProcess = require "peer_process"
local host = require "norvikhost"

host.install()
local shortwire = require "shortwire"

local ESME_ROK, ESME_RBINDFAIL, ESME_RINVPASWD, ESME_RINVSYSID = 0x00, 0x0D, 0x0E, 0x0F
local ESME_RINVDSTADR, ESME_RSUBMITFAIL, ESME_RUNKNOWNERR = 0x0B, 0x45, 0xFF

-- The completion function: the last argument of every request handler.
local function last(...) return (select(select("#", ...), ...)) end

describe("shortwire Server in Norvik mode against raw SMPP sessions", function()
  local esme, server, port

  local function order(text)
    local answer = esme:command(text)
    assert(answer == "ok", answer)
  end

  -- The status of session n's next answer; the host runs the handlers meanwhile.
  local function status(n)
    local line = PeerProcess.eventually(function()
      host.pump(20)
      local got = esme:command(("next %s 0.05"):format(n))
      return got ~= "timeout" and got
    end)
    assert(line, "session " .. n .. " got no answer")
    return cjson.decode(line).status
  end

  setup(function()
    esme = PeerProcess.start("SMPP_RAWESME")
    server = shortwire.Server()
    port = host.freeport()
    server:Start(port)
  end)
  teardown(function()
    esme:stop()
    server = nil
    collectgarbage()
  end)

  it("answers with the first answer a handler gives, and refuses one that is no result", function()
    -- answers: what the handler gives, in order (`error` raises); later: given
    -- from the test once the handler returned, not by the handler itself.
    local cases = {
      { "login accepted, then refused", "validateUser", { 0, 1 }, ESME_ROK },
      { "login refused, then accepted", "validateUser", { 1, 0 }, ESME_RINVSYSID },
      { "login refused by no number, then accepted", "validateUser", { "no", 0 }, ESME_RBINDFAIL },
      { "login accepted, then the handler fails", "validateUser", { 0, error }, ESME_ROK },
      { "login answered twice later", "validateUser", { 2, 0 }, ESME_RINVPASWD, later = true },
      { "message taken, then refused", "deliverMessage", { 0, 3 }, ESME_ROK },
      { "message refused, then taken", "deliverMessage", { 3, 0 }, ESME_RINVDSTADR },
      { "message refused by no number, then taken", "deliverMessage", { {}, 0 }, ESME_RUNKNOWNERR },
      { "message taken, then the handler fails", "deliverMessage", { 0, error }, ESME_ROK },
      { "message answered twice later", "deliverMessage", { 1, 0 }, ESME_RSUBMITFAIL, later = true },
    }
    for _, case in ipairs(Answers.cases) do
      cases[#cases + 1] = { "login answered " .. case[1], "validateUser", { case[2] }, case[3] }
      cases[#cases + 1] = { "message answered " .. case[1], "deliverMessage", { case[2] }, case[4] }
    end
    local expected, got = {}, {}
    for n, case in ipairs(cases) do
      local name, handler, answers = case[1], case[2], case[3]
      expected[name] = case[4]
      local kept
      local function answer(done)
        for _, given in ipairs(answers) do
          if given == error then error("failed after answering") end
          Answers.give(done, given)
        end
      end
      server.validateUser = function(...) last(...)(0) end
      server[handler] = function(...)
        if case.later then kept = last(...) else answer(last(...)) end
      end
      order(("connect %d %d"):format(n, port))
      order(("bind %d transceiver user%d pw -"):format(n, n))
      if handler == "deliverMessage" then
        assert.are.equal(ESME_ROK, status(n), name)
        order(("submit %d 100 200 %s -"):format(n, "6869"))
      end
      if case.later then
        assert(PeerProcess.eventually(function()
          host.pump(20)
          return kept
        end), name .. ": the handler was never called")
        answer(kept)
      end
      got[name] = status(n)
      local errors = host.errors()
      if answers[2] == error then
        assert.are.equal(1, #errors, name)
        assert.truthy(errors[1]:find("failed after answering", 1, true), errors[1])
      else
        assert.are.same({}, errors, name)
      end
    end
    assert.are.same(expected, got)
  end)
end)
